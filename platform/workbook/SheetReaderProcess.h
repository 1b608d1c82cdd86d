#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Grid.h"
#include "WorkbookError.h"

namespace workbook {

// How a workbook is read in a child process.
struct IsolatedRead {
    // The reader program; empty: $TAVOLA_SHEET_READER, else
    // "tavola-sheet-reader" beside the running executable.
    std::string program;
    // Address space the reader may use, and the wall-clock time it may take.
    std::uint64_t memoryBytes = std::uint64_t(4) << 30;
    unsigned seconds = 300;
    ReadLimits limits;
    // Told about ten times a second how many bytes of the file the reader has
    // read so far, and the file's size. Answering false ends the reader at
    // once and the read with ReadStopped.
    std::function<bool(std::uint64_t read, std::uint64_t size)> progress;
    // Test seam, for the tests of the containment only: makes the reader
    // "abort", "hang" or "allocate" without bound instead of reading.
    std::string testFault;
};

// Reads a sheet as readSheet() does, in a separate reader program run under
// a memory and a time limit, and hands the grid back through a pipe. A
// crash, a limit or a hang of the reader becomes a WorkbookError
// ("無法讀取活頁簿 …") here, and the calling program goes on; a stop asked
// for through `progress` becomes ReadStopped, a missing sheet NoSuchSheet
// with the names of the sheets the workbook has. The reader is started with
// posix_spawn (a fork without exec is unsafe in a threaded program), with
// the default disposition of every signal, and dies with the thread that
// started it: a reader never outlives a program that was killed.
Grid readSheetIsolated(const std::string& path, const std::string& sheetName,
                       const IsolatedRead& how = {});

// The same read in two steps: started here, the reader works while the
// caller does something else (loads the product list), and take() waits for
// its grid. Dropped untaken, the reader is ended. The thread that takes
// must be the one that started it.
class IsolatedReading {
  public:
    // Throws WorkbookError when the file is no regular file or the reader
    // cannot start.
    IsolatedReading(const std::string& path, const std::string& sheetName,
                    const IsolatedRead& how = {});
    ~IsolatedReading();
    IsolatedReading(const IsolatedReading&) = delete;
    IsolatedReading& operator=(const IsolatedReading&) = delete;
    // As readSheetIsolated(); `progress`, when given, replaces the one the
    // read was started with. Once only.
    Grid take(std::function<bool(std::uint64_t read, std::uint64_t size)> progress = {});

  private:
    struct Started;
    std::unique_ptr<Started> started_;
};

// The reader program's side: reads the sheet named in argv and writes the
// grid to standard output (exit 0) or the error text to standard error
// (exit 1; exit 3 when the sheet is missing, the workbook's sheets listed a
// line each after the message); exit 2 for a usage error.
int sheetReaderMain(int argc, char** argv);

} // namespace workbook
