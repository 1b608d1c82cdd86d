// Benchmark of the exchange operations (not a test). See --help.
//
// Every figure is printed beside what limits it: the save's statements run
// by the engine alone over staged rows (the engine's own time for the same
// work), the plainest client program, the engine's script tool. Inputs come
// from a fixed seed; databases and workbooks live in a temporary folder.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <malloc.h>
#include <set>
#include <stdexcept>
#include <string>

#include "Baselines.h"
#include "DelayProxy.h"
#include "Inputs.h"
#include "Report.h"
#include "exchange/FullModeSave.h"
#include "exchange/ImportCheck.h"
#include "exchange/ProductList.h"
#include "exchange/ProductSave.h"
#include "exchange/ProductUpdate.h"
#include "exchange/ProductWorkbook.h"
#include "exchange/SaveBatch.h"
#include "exchange/SheetProblems.h"
#include "exchange/WorkbookImport.h"
#include "platform/db/Query.h"
#include "platform/text/Text.h"
#include "platform/workbook/SheetReader.h"
#include "platform/workbook/SheetReaderProcess.h"
#include "schema/BaseSchema.h"
#include "schema/Upgrade.h"
#include "support/Process.h"

namespace {

using namespace bench;
namespace fs = std::filesystem;

// Where a run's databases live, and how to reach them.
struct Backend {
    std::string where;    // "embedded", "server"
    std::string folder;   // files of this backend
    std::string prefix;   // before a file name in a connection string
    std::string password; // SYSDBA's

    std::string database(const std::string& name) const { return prefix + folder + name; }
    // A new database with the upgraded schema and category 01 on file.
    std::string fresh(const std::string& name) const {
        fs::remove(folder + name);
        std::string db = database(name);
        schema::createUpgradedDatabase(paramsFor(db, password));
        db::Connection conn;
        conn.params() = paramsFor(db, password);
        db::Query item(&conn);
        item.setSql("INSERT INTO PROD_ITEM (PD_ITEMID, PD_ITEMNAME) VALUES ('01', '文具用品')");
        item.exec();
        return db;
    }
};

struct Options {
    std::size_t rows = 100000;
    std::string serverPassword;
    std::set<std::string> sections;
    // A full sheet: its header and 1,048,575 products.
    std::size_t millionRows = workbook::kMaxSheetRows - 1;
    int repeat = 2;
    std::size_t networkRows = 10000;
    int delayMicroseconds = 1000;
};

std::string sibling(const std::string& program) {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? program : (exe.parent_path().parent_path() / "app" / program).string();
}

// --- reading -------------------------------------------------------------

// Best of three: reading is short, and this machine's noise is not.
std::pair<std::size_t, double> bestOfThree(const std::function<std::size_t()>& read) {
    double secs = 1e9;
    std::size_t rows = 0;
    for (int i = 0; i < 3; ++i) {
        auto t = Clock::now();
        rows = read();
        secs = std::min(secs, since(t));
    }
    return {rows, secs};
}

// A program started from this one counts this one's resident peak as its
// own (the system notes it when the program replaces this one's copy): the
// peak is brought down to what this one holds now before each start.
void forgetOwnPeak() {
    malloc_trim(0);
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// A sheet of `rows` products in each format: read in this process, read by
// the reader program alone (its output thrown away), and read through it
// into this process, which adds starting it and taking its grid over.
void readSection(const std::string& folder, std::size_t rows) {
    struct Book {
        const char* what;
        std::string path;
    } books[] = {{"read xlsx (shared)", folder + "read.xlsx"},
                 {"read xlsx (inline)", folder + "read-inline.xlsx"},
                 {"read ods", folder + "read.ods"},
                 {"read csv", folder + "read.csv"}};
    writeNewProductsWorkbook(books[0].path, rows);
    writeNewProductsWorkbook(books[1].path, rows, workbook::SheetWriter::Strings::Inline);
    writeNewProductsOds(books[2].path, rows);
    writeNewProductsCsv(books[3].path, rows);
    std::string reader = std::getenv("TAVOLA_SHEET_READER");
    for (const auto& b : books) {
        auto [n, inProc] =
            bestOfThree([&] { return workbook::readSheet(b.path, "Sheet1").rowCount() - 1; });
        figure(b.what, "in-proc", n, inProc);
        double alone = bestOfThree([&] {
                           testdata::runMeasured({reader, "--", b.path, "Sheet1"}, {});
                           return n;
                       }).second;
        auto [n2, child] = bestOfThree(
            [&] { return workbook::readSheetIsolated(b.path, "Sheet1").rowCount() - 1; });
        figure("  reader program alone", "child", n, alone);
        figure("  through the reader", "child", n2, child, std::nullopt,
               "start and hand-over " + text::formatGeneral(std::round((child - alone) * 1000)) +
                   " ms");
        forgetOwnPeak();
        auto peak = testdata::runMeasured({reader, "--", b.path, "Sheet1"}, {}).peakMegabytes;
        note("  reader peak", "child", std::to_string(peak) + " MB");
    }
}

// --- the schema upgrade ----------------------------------------------------

void upgradeSection(const Backend& b) {
    db::ConnectionParams p = paramsFor(b.database("upgrade.fdb"), b.password);
    schema::createBaseDatabase(p);
    auto t = Clock::now();
    auto first = schema::upgradeDatabase(p);
    double firstSecs = since(t);
    schema::upgradeDatabase(p); // adds the invoice amounts of tables the first run made late
    t = Clock::now();
    auto upToDate = schema::upgradeDatabase(p);
    double upToDateSecs = since(t);
    note("upgrade, first run", b.where,
         std::to_string(first.statements.size()) + " statements in " +
             text::formatGeneral(std::round(firstSecs * 100) / 100) + " s");
    note("upgrade, up to date", b.where,
         std::to_string(upToDate.statements.size()) + " statements in " +
             text::formatGeneral(std::round(upToDateSecs * 100) / 100) + " s");
}

// --- list and export ---------------------------------------------------------

void listSection(const Backend& b, const std::string& folder, std::size_t rows) {
    db::Connection conn;
    conn.params() = paramsFor(b.fresh("list.fdb"), b.password);
    seedProducts(conn, rows);
    dataset::RecordSet list;
    list.setFields(exchange::productListFields());
    list.setConnection(&conn);
    auto t = Clock::now();
    exchange::loadAll(list);
    figure("load-all", b.where, list.rowCount(), since(t));
    t = Clock::now();
    exchange::writeProductWorkbook(list, folder + "export.xlsx");
    figure("export", b.where, list.rowCount(), since(t));
}

// Updating products on file from their exported workbook with a tenth of
// the prices changed: the read, the preview (validation and the plan), and
// the update (undo workbook, writes, refreshes).
void updateSection(const Backend& b, const std::string& folder, std::size_t rows) {
    db::Connection conn;
    conn.params() = paramsFor(b.fresh("update.fdb"), b.password);
    seedProducts(conn, rows);
    // The names as the saves leave them.
    exchange::refreshProducts(conn,
                              {exchange::Refresh::CategoryNames, exchange::Refresh::SupplierNames});
    dataset::RecordSet list;
    list.setFields(exchange::productListFields());
    list.setConnection(&conn);
    exchange::loadAll(list);
    std::string book = folder + "update.xlsx";
    {
        // The export with every tenth market price raised by one.
        std::size_t price = list.fieldIndex("SALE_PRICE");
        for (std::size_t r = 0; r < list.rowCount(); r += 10) {
            list.moveTo(r);
            list.setValue(price, db::toDouble(list.value(price)) + 1);
            list.post();
        }
        exchange::writeProductWorkbook(list, book);
    }
    std::vector<dataset::FieldDef> fields = list.fields(), check = fields;
    for (auto& f : check)
        f.required = f.name == "PROD_ID";
    auto t = Clock::now();
    workbook::Grid grid =
        workbook::readSheetIsolated(book, "Sheet1", exchange::listSheetRead(list));
    double read = since(t);
    t = Clock::now();
    auto before = conn.requests();
    exchange::ColumnMap map = exchange::mapColumns(grid, check);
    auto problems =
        exchange::validateListSheet(grid, map, check, exchange::normalSaveRules(conn), &conn);
    exchange::UpdatePlan plan = exchange::planUpdate(
        exchange::sheetProducts(grid, map, check, problems), fields, conn, false);
    double preview = since(t);
    roundTrips("update preview", b.where, rows, before, conn.requests());
    t = Clock::now();
    before = conn.requests();
    exchange::writeUndo(plan, fields, folder + "update.undo.xlsx");
    exchange::UpdateResult r;
    exchange::applyUpdate(plan, fields, conn, "bench@example.com", "bench", r);
    double update = since(t);
    roundTrips("update", b.where, rows, before, conn.requests());
    figure("update: read", b.where, rows, read);
    figure("update: preview", b.where, rows, preview, std::nullopt,
           std::to_string(plan.changed.size()) + " of them changed");
    figure("update: write", b.where, rows, update, std::nullopt,
           std::to_string(r.updated) + " updated, undo workbook, refreshes");
    note("  preview + write", b.where,
         text::formatGeneral(std::round((preview + update) * 100) / 100) +
             " s (target: embedded <= 5 s, server <= 10 s)");
}

// --- the batch tool, as a user runs it ---------------------------------------

struct BatchRun {
    double seconds = 0, read = 0;
    long peakMegabytes = 0;
};

// Runs tavola-batch on a folder whose settings name `database`, timing its
// phases by the lines it prints as each begins.
BatchRun runBatch(const std::string& home, const std::string& database, const std::string& password,
                  std::vector<std::string> args) {
    fs::create_directories(home);
    text::writeFile(home + "/dbconfig.txt",
                    "Database=" + database + "\nuser_name=SYSDBA\npassword=" + password +
                        "\nservercharset=UTF8\nsqldialect=3\nisolationlevel=ReadCommitted\n");
    args.insert(args.begin(), sibling("tavola-batch"));
    forgetOwnPeak();
    auto t = Clock::now();
    // English phase lines, which the read phase is timed by.
    testdata::Child child = testdata::spawn(args, {"TAVOLA_HOME=" + home, "LC_ALL=C.UTF-8"});
    BatchRun run;
    double readStart = -1;
    char line[4096];
    while (std::fgets(line, sizeof line, child.err)) {
        child.errText += line;
        std::string l = line;
        if (l.find("reading the workbook") == 0)
            readStart = since(t);
        else if (readStart >= 0 && run.read == 0 && l.find("…") != std::string::npos)
            run.read = since(t) - readStart;
    }
    int status = child.finish();
    run.seconds = since(t);
    run.peakMegabytes = child.peakMegabytes;
    if (status != 0)
        throw std::runtime_error("tavola-batch ended with " + std::to_string(status) + ":\n" +
                                 child.errText);
    return run;
}

// --- the normal save ---------------------------------------------------------

// The fastest of a figure's runs: on a noisy machine, the one least disturbed.
struct Best {
    double seconds = 0;
    void add(double s) { seconds = seconds == 0 ? s : std::min(seconds, s); }
};

struct SaveFigures {
    Best read, validate, import, check, save, refresh, total, engineSave, engineRefresh, engine,
        batch, batchRead, prepared, again;
    long batchPeak = 0;
};

// The engine alone over the products of the workbook as the save sends
// them: the save's statements in a loop inside the database, then the
// refreshes.
void engineRun(const Backend& b, const std::vector<exchange::SaveUnit>& units, SaveFigures& f) {
    std::vector<db::Value> shared = {text::nowStamp(), std::string("bench@example.com"),
                                     std::string("bench")};
    db::Connection engine;
    engine.params() = paramsFor(b.fresh("engine.fdb"), b.password);
    double save = engineSave(engine, exchange::normalSaveWrites(), units, shared).seconds;
    double refresh = refreshSeconds(engine, false);
    f.engineSave.add(save);
    f.engineRefresh.add(refresh);
    f.engine.add(save + refresh);
}

// Our import end to end in this process: read, import, check, save, names.
// Gives the products as the save sends them.
std::vector<exchange::SaveUnit> ourRun(const Backend& b, const std::string& book, SaveFigures& f,
                                       bool first) {
    db::Connection conn;
    conn.params() = paramsFor(b.fresh("save.fdb"), b.password);
    dataset::RecordSet list;
    list.setFields(exchange::productListFields());
    list.setConnection(&conn);
    exchange::loadAll(list);
    auto t = Clock::now();
    workbook::Grid grid =
        workbook::readSheetIsolated(book, "Sheet1", exchange::listSheetRead(list));
    double read = since(t);
    t = Clock::now();
    exchange::ColumnMap map = exchange::mapColumns(grid, list.fields());
    exchange::SheetProblems problems = exchange::validateListSheet(
        grid, map, list.fields(), exchange::normalSaveRules(conn), &conn, {}, true);
    double validate = since(t);
    t = Clock::now();
    exchange::ImportResult ir;
    exchange::importIntoList(grid, list, ir, {}, nullptr, &map);
    double import = since(t);
    grid = {};
    t = Clock::now();
    auto before = conn.requests();
    auto cr = exchange::checkList(list, conn);
    double check = since(t);
    if (first)
        roundTrips("check", b.where, cr.rows, before, conn.requests());

    t = Clock::now();
    before = conn.requests();
    exchange::SaveResult sr;
    exchange::saveNewProducts(list, conn, "bench@example.com", "bench", sr);
    double save = since(t) - sr.refreshSeconds;
    if (first)
        roundTrips("normal save", b.where, sr.saved, before, conn.requests());
    f.read.add(read);
    f.validate.add(validate);
    f.import.add(import);
    f.check.add(check);
    f.save.add(save);
    f.refresh.add(sr.refreshSeconds);
    f.total.add(read + validate + import + check + save + sr.refreshSeconds);

    t = Clock::now();
    exchange::SaveResult again;
    exchange::saveNewProducts(list, conn, "bench@example.com", "bench", again);
    f.again.add(since(t));

    std::vector<std::size_t> appended;
    for (std::size_t r = list.rowCount() - ir.appended; r < list.rowCount(); ++r)
        appended.push_back(r);
    return exchange::normalSaveUnits(list, appended);
}

// The import of a workbook of new products, `repeat` times over, each time
// the engine alone, our import in this process, the batch tool as a user
// runs it, and the plainest client program, one after the other: each
// figure the fastest of its runs, every ratio between figures of one run.
SaveFigures importSection(const Backend& b, const std::string& folder, std::size_t rows,
                          int repeat) {
    std::string book = folder + "new-products.xlsx", tsv = folder + "new-products.tsv";
    if (!fs::exists(book))
        writeNewProductsWorkbook(book, rows);
    writeNewProductsTsv(tsv, rows);
    SaveFigures f;
    for (int i = 0; i < repeat; ++i) {
        std::vector<exchange::SaveUnit> units = ourRun(b, book, f, i == 0);
        engineRun(b, units, f);
        units = {};
        BatchRun run =
            runBatch(folder + "home-import", b.fresh("batch.fdb"), b.password, {"import", book});
        f.batch.add(run.seconds);
        f.batchRead.add(run.read);
        f.batchPeak = std::max(f.batchPeak, run.peakMegabytes);
        db::Connection plain;
        plain.params() = paramsFor(b.fresh("prepared.fdb"), b.password);
        f.prepared.add(preparedInsertSeconds(plain, tsv));
    }
    figure("read", b.where, rows, f.read.seconds);
    figure("validation", b.where, rows, f.validate.seconds, std::nullopt,
           "every problem of the sheet, references looked up");
    figure("import into the list", b.where, rows, f.import.seconds);
    figure("check", b.where, rows, f.check.seconds);
    figure("normal save", b.where, rows, f.save.seconds, f.engineSave.seconds);
    figure("  name refresh", b.where, rows, f.refresh.seconds, f.engineRefresh.seconds);
    figure("import end to end", b.where, rows, f.total.seconds, f.engine.seconds,
           "in this process: read, validation, import, check, save, refresh");
    figure("tavola-batch import", b.where, rows, f.batch.seconds, f.engine.seconds,
           "read phase " + text::formatGeneral(std::round(f.batchRead.seconds * 100) / 100) +
               " s; peak " + std::to_string(f.batchPeak) + " MB");
    ratio("  batch / engine limit", b.where, f.batch.seconds / f.engine.seconds, "<= 1.4");
    figure("prepared-insert program", b.where, rows, f.prepared.seconds, std::nullopt,
           "3 prepared INSERTs a row, commit every 1,000, refreshes");
    ratio("  its time / batch import", b.where, f.prepared.seconds / f.batch.seconds, ">= 0.8");
    figure("second save (all on file)", b.where, rows, f.again.seconds);
    double script = scriptToolSeconds(b.fresh("script.fdb"), b.password, folder, rows);
    if (script > 0)
        figure("script tool load", b.where, rows, script);
    return f;
}

// --- the full-mode save ------------------------------------------------------

double fullModeSection(const Backend& b, std::size_t rows) {
    workbook::Grid grid = fullModeGrid(rows);
    std::vector<db::Value> shared = {text::nowStamp(), std::string("bench")};
    auto seed = [&](const std::string& name) {
        std::string db = b.fresh(name);
        db::Connection conn;
        conn.params() = paramsFor(db, b.password);
        db::Query q(&conn);
        q.setSql("INSERT INTO SUPPLIER (CORP_ID, CORP_NAME) VALUES ('S001', '供應商')");
        q.exec();
        return db;
    };
    double engine = 0;
    {
        std::vector<exchange::SaveUnit> units;
        for (std::size_t r = 0; r < grid.rowCount(); ++r)
            units.push_back(exchange::fullModeSaveUnit(exchange::deriveFullModeRow(grid, r)));
        db::Connection conn;
        conn.params() = paramsFor(seed("full-engine.fdb"), b.password);
        engine = engineSave(conn, exchange::fullModeSaveWrites(), units, shared).seconds;
        engine += refreshSeconds(conn, true);
    }
    db::Connection conn;
    conn.params() = paramsFor(seed("full.fdb"), b.password);
    auto t = Clock::now();
    auto before = conn.requests();
    exchange::UpsertResult ur;
    exchange::upsertFullMode(grid, conn, "bench", ur);
    double secs = since(t);
    figure("full-mode upsert (new)", b.where, ur.inserted, secs, engine, "save + refresh");
    roundTrips("full-mode upsert", b.where, ur.rows, before, conn.requests());
    t = Clock::now();
    exchange::upsertFullMode(grid, conn, "bench", ur);
    figure("full-mode upsert (on file)", b.where, ur.updated, since(t));
    // One row in a hundred fails: its block is halved down to it.
    grid = fullModeGrid(rows, 100);
    db::Connection failing;
    failing.params() = paramsFor(seed("full-failing.fdb"), b.password);
    t = Clock::now();
    before = failing.requests();
    exchange::upsertFullMode(grid, failing, "bench", ur);
    figure("full-mode, 1 % failing", b.where, ur.inserted, since(t), std::nullopt,
           std::to_string(ur.failed.size()) + " rows listed as failed");
    roundTrips("full-mode, 1 % failing", b.where, ur.rows, before, failing.requests());
    return secs;
}

// --- a network with a delay ------------------------------------------------

void networkSection(const Backend& server, const std::string& folder, const Options& o) {
    std::string book = folder + "network.xlsx";
    writeNewProductsWorkbook(book, o.networkRows);
    auto saveOver = [&](const std::string& prefix, const std::string& name) {
        std::string file = server.folder + name;
        schema::createUpgradedDatabase(paramsFor(server.prefix + file, server.password));
        db::Connection conn;
        conn.params() = paramsFor(prefix + file, server.password);
        dataset::RecordSet list;
        list.setFields(exchange::productListFields());
        list.setConnection(&conn);
        auto t = Clock::now();
        exchange::loadAll(list);
        workbook::Grid grid =
            workbook::readSheetIsolated(book, "Sheet1", exchange::listSheetRead(list));
        exchange::ImportResult ir;
        exchange::importIntoList(grid, list, ir);
        exchange::checkList(list, conn);
        exchange::SaveResult sr;
        exchange::saveNewProducts(list, conn, "bench@example.com", "bench", sr);
        return since(t);
    };
    double direct = saveOver(server.prefix, "net-direct.fdb");
    figure("import over the server", "server", o.networkRows, direct);
    DelayProxy proxy(3050, std::chrono::microseconds(o.delayMicroseconds));
    double delayed = saveOver("localhost/" + std::to_string(proxy.port()) + ":", "net-delay.fdb");
    figure("  with a delay each way", "server", o.networkRows, delayed, std::nullopt,
           std::to_string(o.delayMicroseconds) + " us each way; " + std::to_string(proxy.sent()) +
               " sends, " + std::to_string(proxy.received()) + " answers");
    ratio("  delayed / direct", "server", delayed / direct, "<= 1.5");
}

// --- a full sheet ------------------------------------------------------------

// Export and import of the largest sheet a spreadsheet program holds, by the
// batch tool as a user runs it: time per row against the same work at
// `rows`, and peak memory.
void millionSection(const Backend& b, const std::string& folder, const Options& o) {
    auto exportRun = [&](std::size_t n, const std::string& name) {
        std::string db = b.fresh(name + ".fdb");
        {
            db::Connection conn;
            conn.params() = paramsFor(db, b.password);
            seedProducts(conn, n);
        }
        return runBatch(folder + "home-" + name, db, b.password,
                        {"export", folder + name + ".xlsx"});
    };
    auto importRun = [&](std::size_t n, const std::string& name) {
        std::string book = folder + name + "-in.xlsx";
        writeNewProductsWorkbook(book, n);
        return runBatch(folder + "home-" + name + "-in", b.fresh(name + "-in.fdb"), b.password,
                        {"import", book});
    };
    for (auto [what, run] :
         {std::pair<const char*, std::function<BatchRun(std::size_t, const std::string&)>>{
              "tavola-batch export", exportRun},
          {"tavola-batch import", importRun}}) {
        BatchRun small = run(o.rows, "small");
        BatchRun full = run(o.millionRows, "full");
        figure(what, b.where, o.rows, small.seconds, std::nullopt,
               "peak " + std::to_string(small.peakMegabytes) + " MB");
        figure(what, b.where, o.millionRows, full.seconds, std::nullopt,
               "peak " + std::to_string(full.peakMegabytes) + " MB");
        ratio("  per row, full / small", b.where,
              (full.seconds / double(o.millionRows)) / (small.seconds / double(o.rows)),
              "0.85 to 1.15");
    }
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    std::string only;
    bool million = false;
    CLI::App app{"tavola-bench: speed of the exchange operations beside the engine's own"};
    app.add_option("--rows", o.rows, "products in each figure")->check(CLI::Range(1, 1048575));
    app.add_option("--server-password", o.serverPassword,
                   "SYSDBA's password of a loopback server: the figures over it too");
    app.add_option("--only", only,
                   "comma-separated sections: upgrade, read, list, import, full, update, network");
    app.add_option("--repeat", o.repeat, "runs of each import figure; the fastest counts")
        ->check(CLI::Range(1, 10));
    app.add_flag("--million", million,
                 "also export and import a sheet of 1,048,576 rows with the batch tool");
    app.add_option("--network-rows", o.networkRows, "products saved over the delayed network");
    app.add_option("--delay-us", o.delayMicroseconds, "delay each way of the delayed network");
    CLI11_PARSE(app, argc, argv);
    for (std::size_t from = 0; from < only.size();) {
        std::size_t comma = std::min(only.find(',', from), only.size());
        o.sections.insert(only.substr(from, comma - from));
        from = comma + 1;
    }
    auto wanted = [&](const char* s) { return o.sections.empty() || o.sections.count(s) > 0; };

    setenv("TAVOLA_SHEET_READER", sibling("tavola-sheet-reader").c_str(), 0);
    std::string folder = (fs::temp_directory_path() / "tavola-bench").string() + "/";
    fs::remove_all(folder);
    fs::create_directories(folder + "server/");
    // The server runs as a user of its own: it must be able to write here.
    fs::permissions(folder, fs::perms::all);
    fs::permissions(folder + "server/", fs::perms::all);
    std::vector<Backend> backends = {{"embedded", folder, "", "masterkey"}};
    if (!o.serverPassword.empty())
        backends.push_back({"server", folder + "server/", "localhost:", o.serverPassword});
    try {
        if (wanted("read"))
            readSection(folder, o.rows);
        std::vector<double> full;
        std::vector<SaveFigures> saves;
        for (const Backend& b : backends) {
            if (wanted("upgrade"))
                upgradeSection(b);
            if (wanted("list"))
                listSection(b, folder, o.rows);
            if (wanted("import"))
                saves.push_back(importSection(b, folder, o.rows, o.repeat));
            if (wanted("full"))
                full.push_back(fullModeSection(b, o.rows));
            if (wanted("update"))
                updateSection(b, folder, o.rows);
        }
        if (saves.size() == 2)
            ratio("import, server / embedded", "", saves[1].batch.seconds / saves[0].batch.seconds,
                  "<= 1.3");
        if (full.size() == 2)
            ratio("full mode, server / embedded", "", full[1] / full[0], "<= 1.3");
        if (wanted("network") && backends.size() == 2)
            networkSection(backends[1], folder, o);
        if (million)
            millionSection(backends[0], folder, o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavola-bench: %s\n", e.what());
        return 1;
    }
    fs::remove_all(folder);
    return 0;
}
