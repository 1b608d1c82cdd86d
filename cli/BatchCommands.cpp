/*
 * Runs the batch commands (list, export, import, check, update and schema upgrade) over the data
 * module's connection and a product list record set. Each command tallies what it did in a
 * Summary, which summaryText turns into the closing report. Imports read the workbook through an
 * isolated reader process and map and validate its columns. They then append to the list and save
 * new products, plan and apply an update, or plan and upsert in full mode. Problems print to out
 * once. grid_, map_ and sheetRowOf_ are kept from the import so a workbook of the rows that did
 * not save can be written afterwards.
 */
#include "BatchCommands.h"

#include "Language.h"

#include "exchange/FullModePlan.h"
#include "exchange/FullModeSave.h"
#include "exchange/ImportCheck.h"
#include "exchange/ProductList.h"
#include "exchange/ProductSave.h"
#include "exchange/ProductWorkbook.h"
#include "exchange/WorkbookImport.h"
#include "platform/OnScopeExit.h"
#include "platform/text/Text.h"
#include "platform/workbook/SheetReaderProcess.h"
#include "schema/Upgrade.h"

namespace batch {

Commands::Commands(TSimpleDataMod& module, std::FILE* out, exchange::Progress progress,
                   std::function<void(const char*)> phase)
    : module_(module), out_(out), progress_(std::move(progress)), phase_(std::move(phase)) {
    // The list's columns are fixed here, before any load, so load, column mapping and validation
    // all see the same product fields.
    list_.setFields(exchange::productListFields());
    list_.setConnection(&module_.SQLConnection1);
}

bool Commands::fullMode() const {
    return exchange::fullModeMarkerPresent(module_.appFolder());
}

void Commands::load(const std::optional<std::string>& sql) {
    if (sql) {
        // The list only reads: anything else is refused before it runs.
        db::Query q(&module_.SQLConnection1);
        q.setSql(*sql);
        // The statement is checked only for its kind; the list is not touched until it passes, so
        // a refused statement leaves the rows loaded before.
        if (!q.isSelect())
            throw BadUsage("只能執行 SELECT 查詢");
        list_.close();
        list_.setCommandText(*sql);
        list_.open();
    } else {
        exchange::loadAll(list_);
    }
}

void Commands::exportList(const std::string& file, const std::optional<std::string>& sql) {
    // The name comes from the export's name rule; an empty result means no usable file name, and
    // then nothing is loaded or written.
    auto name = exchange::exportFileName(file);
    if (!name)
        throw std::runtime_error("沒有檔名");
    load(sql);
    exchange::writeProductWorkbook(list_, *name);
    // Kept so the caller can report the name actually written, which may differ from the file
    // argument.
    written_ = *name;
    summary_.command = Summary::Command::Export;
    summary_.rowsRead = list_.rowCount();
}

std::optional<workbook::Grid> Commands::takeSheet(workbook::IsolatedReading& reading) {
    // The bar shows the bytes of the file the reader has read; a stop
    // request ends the reader at once.
    auto progress = [this](std::uint64_t read, std::uint64_t size) {
        // Sizes are narrowed to size_t for the report; its answer goes back to the reader, which
        // stops when it is false.
        return exchange::report(progress_, std::size_t(read), std::size_t(size));
    };
    try {
        return reading.take(progress);
    } catch (const workbook::ReadStopped&) {
        // A stop is not an error: the caller gets nullopt, and the summary says the command ended
        // on request.
        summary_.stopped = true;
        return std::nullopt;
    }
}

void Commands::startPhase(const char* name) {
    if (phase_)
        phase_(name);
}

std::optional<workbook::Grid> Commands::readSheet(const std::string& file,
                                                  const workbook::IsolatedRead& how,
                                                  const std::function<void()>& meanwhile) {
    // The reader starts first and reads the workbook while `meanwhile` runs.
    std::string sheet = sheet_;
    for (;;) {
        workbook::IsolatedReading reading(file, sheet, how);
        // meanwhile runs only on the first pass, so a retry with another sheet does not load the
        // list again.
        if (meanwhile && sheet == sheet_)
            meanwhile();
        startPhase("讀取活頁簿");
        try {
            return takeSheet(reading);
        } catch (const workbook::NoSuchSheet& e) {
            // The fallback is taken only when the user named no sheet, the workbook has exactly
            // one sheet and this is the first pass. For example, default "Sheet1" against a
            // workbook holding only "工作表1" retries with that sheet, while a two-sheet workbook
            // fails with the --sheet hint.
            if (sheetGiven_ || e.sheets().size() != 1 || sheet != sheet_)
                throw workbook::WorkbookError(std::string(e.what()) + "（用 --sheet 指定工作表）");
            sheet = e.sheets().front();
            summary_.notices.push_back("活頁簿沒有工作表 \"" + sheet_ +
                                       "\"，讀取它唯一的工作表 \"" + sheet + "\"");
        }
    }
}

void Commands::importIntoList(const std::string& file) {
    // The product list loads while the reader process works through the file, so the two waits
    // overlap.
    std::optional<workbook::Grid> read = readSheet(file, exchange::listSheetRead(list_), [this] {
        startPhase("讀取商品清單");
        load(std::nullopt);
    });
    // Nothing read means a stop was asked for; summary_.stopped is already set.
    if (!read)
        return;
    grid_ = std::move(read);
    const workbook::Grid& grid = *grid_;
    startPhase("驗證");
    // Written into map_ so writeProblemRows can lay out the rows that did not save with the same
    // column mapping.
    exchange::ColumnMap& map = map_;
    map = exchange::mapColumns(grid, list_.fields());
    if (!map.notice.empty())
        summary_.notices.push_back(map.notice);
    db::Connection& conn = module_.SQLConnection1;
    // Problems are gathered for every row before anything is imported, so all of them can be
    // listed even when the import stops at the first.
    summary_.problems = exchange::validateListSheet(
        grid, map, list_.fields(), exchange::normalSaveRules(conn), &conn, progress_, true);
    startPhase("匯入");
    // Rows at or after this index are the ones the import appends: a list of 120 products that
    // gains 5 has rows 120 to 124 from the file.
    firstNew_ = list_.rowCount();
    exchange::ImportResult r;
    std::vector<exchange::ImportedRow> imported;
    // Runs on return and on throw alike. It records the sheet row of each imported product for
    // later error workbooks, and frees the grid unless an errors workbook may still need it.
    platform::OnScopeExit remember([&] {
        for (const auto& row : imported)
            sheetRowOf_[row.key] = row.sheetRow;
        if (!keepSheet_)
            grid_.reset();
    });
    {
        // Copies the counts into the summary even when the import throws, so the report shows how
        // far it got.
        platform::OnScopeExit keep([&] {
            summary_.rowsRead = r.rowsRead;
            summary_.appended = r.appended;
            summary_.skipped = r.skipped;
        });
        try {
            exchange::importIntoList(grid, list_, r, progress_, &imported, &map);
        } catch (const std::exception&) {
            // The first problem stops the import, as it always has; the
            // others are listed all the same.
            printProblems();
            exchange::rethrowWithOtherProblems(summary_.problems.blocking());
        }
    }
    // The assignment inside the test both records a cancellation and skips the check phase when
    // there was one.
    if ((summary_.stopped = r.cancelled))
        return;
    startPhase("檢測");
    // The check marks rows whose category is not on file or whose product already is; its counts
    // and cancellation overwrite the summary's.
    auto c = exchange::checkList(list_, conn, progress_);
    summary_.categoryUnknown = c.categoryUnknown;
    summary_.onFile = c.onFile;
    summary_.stopped = c.cancelled;
    // Every row carrying one of the two marks is listed with its product number; fromFile is true
    // only for rows the import appended.
    std::size_t id = list_.fieldIndex("PROD_ID"), mark = list_.fieldIndex(exchange::kMarkField);
    for (std::size_t i = 0; i < list_.rowCount(); ++i) {
        std::string m = db::toText(list_.row(i)[mark]);
        if (m == exchange::kMarkOnFile || m == exchange::kMarkCategoryUnknown)
            summary_.marked.push_back({db::toText(list_.row(i)[id]), m, i >= firstNew_});
    }
}

// Every problem, one a line: "錯誤" for one that keeps its row from saving,
// "注意" for one to know about. Printed once.
void Commands::printProblems() {
    // Indexed by p.blocking, a bool: false picks the notice word, true the error word.
    static const char* const kinds[] = {"注意", "錯誤"};
    for (const auto& p : summary_.problems.list)
        std::fprintf(out_, "%s\t%s\n", kinds[p.blocking], p.describe().c_str());
    std::fflush(out_);
    // importFile and checkFile test this flag, so the list printed on the import's error path is
    // not printed again.
    problemsPrinted_ = true;
}

void Commands::importFullMode(const std::string& file, const std::string& errors, bool dryRun,
                              bool preview) {
    std::string owner = exchange::ownerStamp(module_.appFolder());
    db::Connection& conn = module_.SQLConnection1;
    summary_.command = Summary::Command::FullImport;
    workbook::IsolatedRead how;
    // Full-mode sheets are read with full-mode limits instead of the list's read settings.
    how.limits = exchange::fullModeSheetLimits();
    std::optional<workbook::Grid> read = readSheet(file, how);
    if (!read)
        return;
    const workbook::Grid& grid = *read;
    summary_.rowsRead = grid.rowCount();
    // Opened before validation, since the full-mode save rules and the plan both use this
    // connection.
    conn.open();
    startPhase("驗證");
    if (exchange::fullModeHeaderRow(grid))
        summary_.notices.push_back("第 1 列是欄位標題，不當作商品");
    summary_.problems = exchange::validateFullModeSheet(grid, exchange::fullModeSaveRules(conn));
    printProblems();
    // A dry run stops once the problems are printed: no plan, preview or save follows.
    if (dryRun)
        return;
    startPhase("比對");
    exchange::FullModePlan plan = exchange::planFullMode(grid, conn);
    summary_.newProducts = plan.newProducts.size();
    summary_.changed = plan.changed.size();
    summary_.unchanged = plan.unchanged;
    summary_.fieldChanges = plan.fieldChanges();
    // Every planned change is printed before any workbook is written or anything is saved, in
    // preview and real runs alike.
    std::fputs(exchange::fullModePreviewText(plan).c_str(), out_);
    std::fflush(out_);
    if (preview) {
        summary_.dryRun = true;
        summary_.previewWorkbook = exchange::previewFileName(file);
        exchange::writeFullModePreview(plan, summary_.previewWorkbook);
        return;
    }
    // The undo workbook is written only when some product on file changes; a run that only inserts
    // writes none.
    if (!plan.changed.empty()) {
        summary_.undoWorkbook = exchange::undoFileName(file);
        exchange::writeFullModeUndo(plan, summary_.undoWorkbook);
    }
    startPhase("回存");
    exchange::UpsertResult r;
    // Shared by the success and throw paths, so the counts, failures and unsaved-rows workbook
    // reflect a partial upsert too.
    auto keep = [&] {
        summary_.inserted = r.inserted;
        summary_.updated = r.updated;
        summary_.saved = r.inserted + r.updated;
        summary_.failed = r.failed;
        summary_.stopped = r.cancelled;
        summary_.warning = r.refreshWarning;
        // Rows go to errors only when some failed or the run was cancelled; unsavedSheetRows picks
        // the sheet rows the result did not save.
        if (!errors.empty() && (!r.failed.empty() || r.cancelled)) {
            exchange::writeFailedSheetRows(grid, exchange::unsavedSheetRows(grid, r), errors);
            summary_.unsavedWorkbook = errors;
        }
    };
    try {
        exchange::upsertFullMode(grid, conn, owner, r, progress_);
    } catch (const std::exception&) {
        keep();
        throw;
    }
    keep();
}

void Commands::importFile(const std::string& file, const std::string& errors, bool dryRun,
                          bool preview) {
    // Set before the full-mode dispatch, so both paths report the dry run.
    summary_.dryRun = dryRun;
    if (fullMode())
        return importFullMode(file, errors, dryRun, preview);
    // In normal mode a preview belongs to --update.
    if (preview)
        throw BadUsage("--preview 需與 --update 一起使用（完整模式除外）");
    std::string owner = exchange::ownerStamp(module_.appFolder());
    db::Connection& conn = module_.SQLConnection1;
    summary_.command = dryRun ? Summary::Command::Check : Summary::Command::Import;
    // The sheet is kept only when an errors workbook was asked for; otherwise importIntoList frees
    // it as it returns.
    keepSheet_ = !errors.empty();
    try {
        importIntoList(file);
    } catch (const std::exception&) {
        // A failed import still writes the rows with blocking problems, if any, before the error
        // goes to the caller.
        if (!errors.empty())
            writeProblemRows(errors, {});
        throw;
    }
    if (!problemsPrinted_)
        printProblems();
    // A stop or a dry run saves nothing, but the errors workbook still lists every row that would
    // not save.
    if (summary_.stopped || dryRun) {
        if (!errors.empty())
            writeProblemRows(errors, {});
        return;
    }
    startPhase("回存");
    exchange::SaveResult r;
    // failure is the database message of a failed save and is empty on success; the lambda runs on
    // both paths.
    auto keep = [&](const std::string& failure) {
        summary_.saved = r.saved;
        summary_.skippedOnFile = r.skipped;
        summary_.stopped = r.cancelled;
        summary_.warning = r.refreshWarning;
        if (errors.empty())
            return;
        exchange::UnsavedRows unsaved;
        // Unsaved rows exist only after a failed row or a cancellation; the predicate limits them
        // to rows the import appended.
        if (r.failedRow || r.cancelled)
            unsaved = exchange::unsavedRows(list_, r, failure,
                                            [this](std::size_t row) { return row >= firstNew_; });
        // With blocking problems, the save failures join their rows in one sheet-based workbook;
        // only without them are the unsaved products written from the list.
        if (writeProblemRows(errors, unsaved) || unsaved.empty())
            return;
        exchange::writeFailedProducts(list_, unsaved, errors);
        summary_.unsavedWorkbook = errors;
    };
    try {
        exchange::saveNewProducts(list_, conn, module_.wuid(), owner, r, progress_);
    } catch (const db::DatabaseError& e) {
        std::string failure = db::messageLine(e.what());
        // The stop message names the product of the failing list row, read from its PROD_ID
        // column.
        if (r.failedRow)
            summary_.stopMessage =
                "商品編號 " + db::toText(list_.row(*r.failedRow)[list_.fieldIndex("PROD_ID")]) +
                "：" + failure;
        keep(failure);
        throw;
    }
    keep({});
}

bool Commands::writeProblemRows(const std::string& errors,
                                const exchange::UnsavedRows& saveFailures) {
    // Reasons are keyed by sheet row. With no blocking problem, or with the grid already freed,
    // nothing is written and false lets the caller write its own workbook.
    exchange::RowReasons reasons = exchange::blockingReasons(summary_.problems);
    if (reasons.empty() || !grid_)
        return false;
    std::size_t id = list_.fieldIndex("PROD_ID");
    // Each save failure is traced from its list row to its product number to the sheet row it came
    // from; a product not in sheetRowOf_ adds no reason.
    for (const auto& [listRow, reason] : saveFailures) {
        auto at = sheetRowOf_.find(db::toText(list_.row(listRow)[id]));
        if (at != sheetRowOf_.end())
            reasons[at->second].push_back(reason);
    }
    exchange::writeProblemRows(*grid_, map_, list_.fields(), reasons, errors);
    summary_.unsavedWorkbook = errors;
    return true;
}

void Commands::updateFile(const std::string& file, bool preview, bool emptyClears) {
    if (fullMode())
        throw Refused("完整模式的匯入本來就更新每一列，不需 --update");
    summary_.command = Summary::Command::Update;
    summary_.dryRun = preview;
    db::Connection& conn = module_.SQLConnection1;
    std::optional<workbook::Grid> read = readSheet(file, exchange::listSheetRead(list_));
    if (!read)
        return;
    const workbook::Grid& grid = *read;
    startPhase("驗證");
    // A product on file needs no owner stamp: only a new one does.
    std::vector<dataset::FieldDef> fields = list_.fields(), check = fields;
    for (auto& f : check)
        f.required = f.name == "PROD_ID";
    exchange::ColumnMap map = exchange::mapColumns(grid, check);
    if (!map.notice.empty())
        summary_.notices.push_back(map.notice);
    // An undo sheet must restore emptied fields, so its blank cells clear whatever the flag says.
    if (exchange::isUndoSheet(grid)) {
        emptyClears = true;
        summary_.notices.push_back("這是還原檔：空白儲存格即清除該欄");
    }
    summary_.problems = exchange::validateListSheet(
        grid, map, check, exchange::normalSaveRules(conn), &conn, progress_);
    startPhase("比對");
    exchange::UpdatePlan plan =
        exchange::planUpdate(exchange::sheetProducts(grid, map, check, summary_.problems), fields,
                             conn, emptyClears, progress_);
    // Rows that would become new products but lack fields the list requires are refused here,
    // adding to the problems before they print.
    exchange::refuseIncompleteNew(plan, fields, map, summary_.problems);
    printProblems();
    // The first grid row is the header, so 11 grid rows report 10 read; an empty grid reports 0
    // instead of wrapping around.
    summary_.rowsRead = grid.rowCount() > 0 ? grid.rowCount() - 1 : 0;
    summary_.newProducts = plan.newProducts.size();
    summary_.changed = plan.changed.size();
    summary_.unchanged = plan.unchanged;
    summary_.fieldChanges = plan.fieldChanges();
    summary_.notices.push_back(emptyClears ? "空白儲存格：清除該欄"
                                           : "空白儲存格：不變更（--empty-clears 則清除）");
    std::fputs(exchange::previewText(plan, fields).c_str(), out_);
    std::fflush(out_);
    if (preview) {
        summary_.previewWorkbook = exchange::previewFileName(file);
        exchange::writePreview(plan, fields, summary_.previewWorkbook);
        return;
    }
    // Values from before the change are written to the undo workbook before applyUpdate touches
    // the database.
    if (!plan.changed.empty()) {
        summary_.undoWorkbook = exchange::undoFileName(file);
        exchange::writeUndo(plan, fields, summary_.undoWorkbook);
    }
    startPhase("回存");
    exchange::UpdateResult r;
    // Runs after success and before a database error is rethrown, so partial counts and the
    // failing product reach the summary.
    auto keep = [&] {
        summary_.updated = r.updated;
        summary_.inserted = r.inserted;
        summary_.saved = r.updated + r.inserted;
        summary_.conflicts = r.conflicts;
        summary_.stopped = r.cancelled;
        summary_.warning = r.refreshWarning;
        if (r.failedKey)
            summary_.stopMessage = "商品編號 " + *r.failedKey;
    };
    try {
        exchange::applyUpdate(plan, fields, conn, module_.wuid(),
                              exchange::ownerStamp(module_.appFolder()), r, progress_);
    } catch (const db::DatabaseError& e) {
        keep();
        // The database message follows the product named by keep.
        summary_.stopMessage += "：" + db::messageLine(e.what());
        throw;
    }
    keep();
}

void Commands::checkFile(const std::string& file, bool all) {
    if (fullMode())
        throw Refused("完整模式不需執行此功能.!");
    summary_.command = Summary::Command::Check;
    summary_.dryRun = true;
    importIntoList(file);
    if (!problemsPrinted_)
        printProblems();
    // Without all, only rows the file brought are printed; with it, rows already in the list are
    // printed as well.
    for (const auto& m : summary_.marked)
        if (all || m.fromFile)
            std::fprintf(out_, "%s\t%s\n", m.mark.c_str(), m.key.c_str());
}

// Tabs and line breaks inside a value become spaces, so each row stays one tab-separated line.
static std::string oneLine(std::string s) {
    for (char& c : s)
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    return s;
}

void Commands::list(const std::optional<std::string>& sql) {
    load(sql);
    std::string line;
    // The header line comes first: field names separated by tabs, in the list's column order.
    for (const auto& f : list_.fields())
        line += (line.empty() ? "" : "\t") + f.name;
    std::fprintf(out_, "%s\n", line.c_str());
    for (std::size_t r = 0; r < list_.rowCount(); ++r) {
        line.clear();
        const auto& row = list_.row(r);
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i)
                line += '\t';
            line += oneLine(db::toText(row[i]));
        }
        std::fprintf(out_, "%s\n", line.c_str());
    }
    summary_.command = Summary::Command::List;
    summary_.rowsRead = list_.rowCount();
}

void Commands::upgrade() {
    // Opening the connection is what runs the upgrade, and only a module in upgrade mode does
    // that.
    if (!module_.upgradeMode())
        throw std::logic_error("the data module is not in upgrade mode");
    // The progress callback is handed to the module before the connection opens, so the upgrade
    // reports through it.
    module_.setUpgradeProgress(progress_);
    startPhase("升級資料庫");
    module_.SQLConnection1.open();
}

void Commands::planUpgrade() {
    // A connection of its own: the module's would run its connect handler
    // (settings load and clean-up), and the plan changes nothing.
    db::Connection c;
    // Only the parameters are copied, so this connection reaches the same database without the
    // module's handler.
    c.params() = module_.SQLConnection1.params();
    db::Query statements(&c), catalogue(&c);
    schema::LiveSchema live(statements, catalogue);
    // PlanSchema sits between the upgrader and the live schema: it reads from the database and
    // collects the statements into the report.
    schema::PlanSchema plan(live);
    schema::UpgradeReport report;
    // The editions found in the application folder decide what the upgrader brings up to date.
    schema::Upgrader(plan, report).upgrade(schema::editionsOf(module_.appFolder()));
    for (const std::string& s : report.statements)
        std::fprintf(out_, "%s;\n\n", s.c_str());
    std::fprintf(out_, "-- %zu statements\n", report.statements.size());
}

std::string Commands::upgradeText() const {
    const schema::UpgradeReport& r = module_.upgradeReport();
    auto list = [](const char* label, const std::vector<std::string>& names) {
        std::string t = std::string(label) + ": " + std::to_string(names.size());
        // Names are spelled out only when there are 1 to 100. For example, 3 tables give "tables
        // created: 3 (a, b, c)", while 150 give the count alone.
        if (!names.empty() && names.size() <= 100) {
            t += " (";
            for (std::size_t i = 0; i < names.size(); ++i)
                t += (i ? ", " : "") + names[i];
            t += ")";
        }
        return t + "\n";
    };
    std::string t;
    t += list("tables created", r.tablesCreated);
    t += list("indices created", r.indicesCreated);
    t += list("columns added", r.columnsAdded);
    t += list("triggers created", r.triggersCreated);
    t += list("triggers redefined", r.triggersRedefined);
    t += list("seed rows inserted", r.seedRows);
    t += "statements run: " + std::to_string(r.statements.size()) + "\n";
    t += "column additions failed: " + std::to_string(r.adderFailures.size()) + "\n";
    // Each failure's text is cut to its non-blank lines, which are trimmed and joined with "；" so
    // they fit on one indented line.
    for (const auto& [what, why] : r.adderFailures) {
        std::string message;
        for (const std::string& line : text::splitLines(why))
            if (!text::trim(line).empty())
                message += (message.empty() ? "" : "；") + text::trim(line);
        t += "  " + what + ": " + message + "\n";
    }
    char seconds[32];
    // Elapsed seconds with two decimals, e.g. 1.5 prints as "1.50".
    std::snprintf(seconds, sizeof seconds, "%.2f", r.seconds);
    t += std::string("elapsed: ") + seconds + " s\n";
    return t;
}

std::string Commands::summaryText() const {
    const Summary& s = summary_;
    std::string t;
    auto line = [&t](const char* label, std::size_t n) {
        t += say(label) + ": " + std::to_string(n) + "\n";
    };
    // What the plan of an update or upsert found; true after a preview,
    // which wrote nothing more to tell.
    auto planned = [&] {
        line("rows read", s.rowsRead);
        line("new products", s.newProducts);
        line("products changed", s.changed);
        line("  fields changed", s.fieldChanges);
        line("products unchanged", s.unchanged);
        if (s.previewWorkbook.empty())
            return false;
        t += say("preview (nothing written): ") + s.previewWorkbook + "\n";
        return true;
    };
    using C = Summary::Command;
    // Notices come first, before any counts.
    for (const std::string& n : s.notices)
        t += n + "\n";
    // Problem counts appear only for the commands that read a workbook.
    if (s.command == C::Check || s.command == C::Import || s.command == C::FullImport ||
        s.command == C::Update) {
        line("problems", s.problems.list.size());
        line("  keeping rows from saving", s.problems.blocking());
    }
    switch (s.command) {
    case C::None:
        // A summary with no command is empty, even if notices were collected.
        return {};
    case C::List:
    case C::Export:
        line("rows", s.rowsRead);
        break;
    case C::Check:
    case C::Import:
        line("rows read", s.rowsRead);
        line("appended", s.appended);
        line("skipped (already listed)", s.skipped);
        line("marked * (category not on file)", s.categoryUnknown);
        line("marked # (product on file)", s.onFile);
        // A check stops after the marks; the save lines belong to an import.
        if (s.command == C::Check)
            break;
        line("saved", s.saved);
        line("skipped (product on file)", s.skippedOnFile);
        if (!s.stopMessage.empty())
            t += say("stopped at ") + s.stopMessage + "\n";
        break;
    case C::Update:
        // After a preview only the plan is reported, since nothing was saved.
        if (planned())
            break;
        line("updated", s.updated);
        line("inserted", s.inserted);
        line("conflicts (not saved)", s.conflicts.size());
        for (const auto& c : s.conflicts)
            t += "  第 " + std::to_string(c.sheetRow) + " 列，商品編號 " + c.key + "：" + c.reason +
                 "\n";
        if (!s.stopMessage.empty())
            t += say("stopped at ") + s.stopMessage + "\n";
        if (!s.undoWorkbook.empty())
            t += say("undo workbook (import it with --update to put the products back): ") +
                 s.undoWorkbook + "\n";
        break;
    case C::FullImport:
        if (planned())
            break;
        if (!s.undoWorkbook.empty())
            t += say("undo workbook (import it in full mode to put the products back): ") +
                 s.undoWorkbook + "\n";
        line("inserted", s.inserted);
        line("updated", s.updated);
        line("failed", s.failed.size());
        for (const auto& f : s.failed)
            t += "  " + exchange::failureText(f) + "\n";
        break;
    }
    // The warning and the stop note close every report of a command.
    if (!s.warning.empty())
        t += say("warning: ") + s.warning + "\n";
    if (s.stopped)
        t += say("stopped on request: what was whole is saved\n");
    return t;
}

} // namespace batch
