#pragma once
// The main window's operations as batch commands over the same data module.

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "datamodule/TSimpleDataMod.h"
#include "exchange/FullModeSave.h"
#include "exchange/ProductSave.h"
#include "exchange/ProductUpdate.h"
#include "exchange/Progress.h"
#include "exchange/SheetProblems.h"
#include "platform/workbook/SheetReaderProcess.h"

namespace batch {

// An operation the mode does not allow (its message says so).
class Refused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A command asked for something it cannot do as given (a statement that is
// not a SELECT): a usage error.
class BadUsage : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What a command did, for its summary.
struct Summary {
    enum class Command {
        None,
        List,
        Export,
        Import,
        FullImport,
        Check,
        Update
    } command = Command::None;
    std::size_t rowsRead = 0, appended = 0, skipped = 0, categoryUnknown = 0, onFile = 0, saved = 0,
                skippedOnFile = 0, inserted = 0, updated = 0;
    std::vector<exchange::RowFailure> failed;
    bool stopped = false; // ended early on request (a signal)
    // Marked rows (product number, mark), and whether each came from the file.
    struct Marked {
        std::string key, mark;
        bool fromFile;
    };
    std::vector<Marked> marked;
    // Normal-mode import: the message of the product that stopped the save.
    std::string stopMessage;
    // What the saves could not finish although the products saved (the name
    // refreshes, held up by another clerk's save).
    std::string warning;
    // The workbook of the rows that did not save, when one was written.
    std::string unsavedWorkbook;
    // Every problem of the file's rows, and what the reading said (the sheet
    // it took, how its columns were mapped, a header row left out).
    exchange::SheetProblems problems;
    std::vector<std::string> notices;
    bool dryRun = false; // nothing was to be saved
    // Update: what the plan found, the conflicts, and the undo workbook.
    std::size_t newProducts = 0, changed = 0, unchanged = 0, fieldChanges = 0;
    std::vector<exchange::UpdateConflict> conflicts;
    std::string undoWorkbook, previewWorkbook;
    double seconds = 0;
};

class Commands {
  public:
    // out: where list and check write their rows; progress: optional, and
    // answering false stops an operation at a whole unit; phase: told the
    // name of each phase as it starts (optional).
    Commands(TSimpleDataMod& module, std::FILE* out, exchange::Progress progress = {},
             std::function<void(const char*)> phase = {});

    // Each throws on failure (the caller reports the error and exits 1).
    void exportList(const std::string& file, const std::optional<std::string>& sql);
    // errors: where to write the rows that did not save as a workbook (none
    // when empty): corrected, it imports back.
    // dryRun: reads, validates and checks as the import does, prints every
    // problem, saves nothing.
    // preview (full mode): prints every change the upsert would make and
    // writes them beside the file, changing nothing; otherwise the full-mode
    // upsert first writes the undo workbook beside the file.
    void importFile(const std::string& file, const std::string& errors = {}, bool dryRun = false,
                    bool preview = false);
    // Updates the products on file with the workbook's values, inserts the
    // new ones; first prints every change (on standard output) and writes
    // the undo workbook beside the file. preview: prints the changes and
    // writes them as a workbook beside the file, changing nothing.
    void updateFile(const std::string& file, bool preview, bool emptyClears);
    // The dry run: prints every problem of the file's rows, then the marks of
    // the rows the file brought; all marked rows with `all` (those on file,
    // "#", too). Refused in full mode.
    void checkFile(const std::string& file, bool all = false);
    // The sheet import and check read; `given`: the user named it, so no
    // other is taken in its place.
    void setSheet(std::string name, bool given) {
        sheet_ = std::move(name);
        sheetGiven_ = given;
    }
    // Whether every row of the file would save (no problem keeps one back).
    bool everyRowWouldSave() const { return summary_.problems.blocking() == 0; }
    void list(const std::optional<std::string>& sql);
    // Opens the connection, which runs the upgrade (the module must be in
    // upgrade mode); upgradeText() tells what it did, also after a failure.
    void upgrade();
    // Writes to out the statements an upgrade would run on this database, in
    // order, one per paragraph, changing nothing.
    void planUpgrade();
    std::string upgradeText() const;

    const Summary& summary() const { return summary_; }
    // The summary as printed after a command.
    std::string summaryText() const;
    bool fullMode() const;
    // The file name export writes (the window's name rule applied).
    const std::string& writtenFile() const { return written_; }

  private:
    void startPhase(const char* name);
    // The sheet through the reader program; nothing when a stop was asked
    // for while it was read (summary().stopped).
    std::optional<workbook::Grid> takeSheet(workbook::IsolatedReading& reading);
    void load(const std::optional<std::string>& sql);
    void importIntoList(const std::string& file);
    // Reads the sheet meant: the one set, or the only sheet of a workbook
    // without it (said in the notices).
    std::optional<workbook::Grid> readSheet(const std::string& file,
                                            const workbook::IsolatedRead& how,
                                            const std::function<void()>& meanwhile = {});
    void printProblems();
    // With problems that keep rows from saving: writes to `errors` every
    // such sheet row with all its reasons, and the rows the save left
    // (`saveFailures`, list rows) with theirs. True when it wrote.
    bool writeProblemRows(const std::string& errors, const exchange::UnsavedRows& saveFailures);
    void importFullMode(const std::string& file, const std::string& errors, bool dryRun,
                        bool preview);

    TSimpleDataMod& module_;
    std::FILE* out_;
    exchange::Progress progress_;
    std::function<void(const char*)> phase_;
    dataset::RecordSet list_;
    std::size_t firstNew_ = 0; // the first list row the import brought
    Summary summary_;
    std::string written_;
    std::string sheet_ = "Sheet1";
    bool sheetGiven_ = false;
    bool problemsPrinted_ = false;
    // The sheet of the import and how its columns were read, kept while a
    // workbook of the rows that did not save may be asked for.
    std::optional<workbook::Grid> grid_;
    exchange::ColumnMap map_;
    bool keepSheet_ = false;
    std::map<std::string, std::size_t> sheetRowOf_; // product number → sheet row
};

} // namespace batch
