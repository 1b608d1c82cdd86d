#pragma once

#include "platform/NamedError.h"

namespace workbook {

// A workbook that cannot be read: no such sheet, an unknown, damaged or
// oversized file, or a reader that failed.
class WorkbookError : public platform::NamedError {
  public:
    using platform::NamedError::NamedError;
    const char* className() const noexcept override { return "WorkbookError"; }
};

// A read ended on request (the user's cancel, a stop signal) before it was done.
class ReadStopped : public WorkbookError {
  public:
    using WorkbookError::WorkbookError;
};

} // namespace workbook
