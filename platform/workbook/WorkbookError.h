#pragma once

#include <string>
#include <vector>

#include "platform/NamedError.h"

namespace workbook {

// A workbook that cannot be read: no such sheet, an unknown, damaged or
// oversized file, or a reader that failed.
class WorkbookError : public platform::NamedError {
  public:
    using platform::NamedError::NamedError;
    const char* className() const noexcept override { return "WorkbookError"; }
};

// The workbook has no sheet of the name asked for; it names the sheets it
// has: "找不到工作表 "Sheet1"：<path>（這個活頁簿的工作表：工作表1、Data）".
class NoSuchSheet : public WorkbookError {
  public:
    NoSuchSheet(const std::string& path, const std::string& sheet, std::vector<std::string> sheets);
    const std::vector<std::string>& sheets() const { return sheets_; }

  private:
    std::vector<std::string> sheets_;
};

// A read ended on request (the user's cancel, a stop signal) before it was done.
class ReadStopped : public WorkbookError {
  public:
    using WorkbookError::WorkbookError;
};

} // namespace workbook
