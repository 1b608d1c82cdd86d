/*
 * Builds the batch program's command line with CLI::App and parses argv into an Options value. The
 * command line has a global --upgrade flag and five subcommands: export, import, check, list and
 * upgrade. A misspelled command word is caught before parsing, so the message can name the
 * commands there are. The exit argument carries the status for the caller: 2 for a usage error,
 * the help's own status for --help, and 0 when Options comes back. Descriptions pass through
 * say(), and the help footer is chosen by locale.
 */
#include "CommandLine.h"

#include "Language.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>

namespace batch {

namespace {

// The English help footer; kHelpFooterZh says the same for a Chinese locale, and both must change
// together.
const char* const kHelpFooter = R"(
The application folder is the folder of this program, or the one the
environment variable TAVOLA_HOME names. It holds:
  dbconfig.txt  connection parameters, one name=value per line (Database=,
                user_name=, password=, ...); one in $XDG_CONFIG_HOME/tavola
                (else ~/.config/tavola) comes first; without any, the
                suite's defaults
  lumara.txt    marker file: when present, full mode (import upserts every row
                of a workbook of the full-mode layout); its first line is the
                owner stamp of the saves

Exit status: 0 done (check, import --dry-run: every row would save); 1 an
operation failed, rows did not save, or (check, import --dry-run) some rows
would not save (the problems on standard output, the summary on standard
error); 2 usage error; 130 stopped by Ctrl+C or a termination signal (what was
whole is kept).

Examples:
  TAVOLA_HOME=/srv/tavola tavola-batch export /tmp/products.xlsx
  tavola-batch check new.xlsx                 # every problem; "*": category not on file
  tavola-batch check book.xlsx --sheet 工作表1
  tavola-batch import new.xlsx --errors failed.xlsx
  tavola-batch import prices.xlsx --update --preview   # see every change first
  tavola-batch import prices.xlsx --update             # then write them (undo workbook beside)
  tavola-batch upgrade --plan > upgrade.sql
)";

const char* const kHelpFooterZh = R"(
應用程式資料夾是本程式所在的資料夾，或環境變數 TAVOLA_HOME 指定的資料夾。其中：
  dbconfig.txt  連線設定，每行一個 名稱=值（Database=、user_name=、password=…）；
                $XDG_CONFIG_HOME/tavola（或 ~/.config/tavola）裡的優先；都沒有時
                使用系統預設
  lumara.txt    標記檔：存在時為完整模式（匯入時新增或更新完整模式格式活頁簿的
                每一列）；第一行是回存的擁有者戳記

結束狀態：0 完成（check、import --dry-run：每一列都能存入）；1 作業失敗、有列未
存入，或（check、import --dry-run）有列無法存入（問題列在標準輸出，摘要在標準錯誤）；
2 用法錯誤；130 因 Ctrl+C 或終止訊號而停止（完整的部分已保留）。

範例：
  TAVOLA_HOME=/srv/tavola tavola-batch export /tmp/products.xlsx
  tavola-batch check new.xlsx                 # 列出每個問題；"*"：分類代號未建檔
  tavola-batch check book.xlsx --sheet 工作表1
  tavola-batch import new.xlsx --errors failed.xlsx
  tavola-batch import prices.xlsx --update --preview   # 先看每個變更
  tavola-batch import prices.xlsx --update             # 再寫入（旁邊留下還原檔）
  tavola-batch upgrade --plan > upgrade.sql
)";

// Whether two names are one file: the same file through links, or the same
// place once links in its folders are followed.
bool sameFile(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code ea, eb;
    // equivalent succeeds only when both names exist; an errors workbook not yet written fails it
    // and falls through to the path comparison.
    if (fs::equivalent(a, b, ea))
        return true;
    // weakly_canonical resolves links in the existing part of each path and normalizes the rest,
    // so "dir/../failed.xlsx" and "failed.xlsx" compare equal; any error means not the same file.
    fs::path ca = fs::weakly_canonical(a, ea), cb = fs::weakly_canonical(b, eb);
    return !ea && !eb && ca == cb;
}

// The first word that is no option names the command: a misspelled one is
// named, with the commands there are. False when it was.
bool commandKnown(CLI::App& app, int argc, char** argv) {
    // Only the first word without a leading dash is examined; flags before it, such as --upgrade,
    // are passed over.
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word.rfind("-", 0) == 0)
            continue;
        std::string names;
        bool known = false;
        for (const CLI::App* sub : app.get_subcommands({})) {
            // The names are joined with "、" for the message.
            names += (names.empty() ? "" : "、") + sub->get_name();
            known = known || sub->get_name() == word;
        }
        if (!known)
            std::fprintf(
                stderr,
                "tavola-batch：沒有 \"%s\" 這個指令；可用的指令：%s（說明：tavola-batch --help）\n",
                word.c_str(), names.c_str());
        return known;
    }
    // With no command word at all, the missing command is left to require_subcommand during
    // parsing.
    return true;
}

} // namespace

std::optional<Options> parseCommandLine(int argc, char** argv, int& exit) {
    Options o;
    CLI::App app{say("tavola-batch: list, export, check and import product workbooks")};
    app.footer(chineseLocale() ? kHelpFooterZh : kHelpFooter);
    // Exactly one subcommand is required, so one of the subcommands below is always set after a
    // successful parse.
    app.require_subcommand(1);
    app.add_flag("--upgrade", o.upgradeMode,
                 say("open the connection in upgrade mode (brings the schema up to date)"));
    auto* exportCmd =
        app.add_subcommand("export", say("write the product list to a product workbook"));
    exportCmd
        ->add_option("FILE", o.file,
                     say("workbook to write (\".xls\" is appended unless the name holds it)"))
        ->required();
    exportCmd->add_option("--sql", o.sql, say("statement to list instead of all products"));
    auto* importCmd =
        app.add_subcommand("import", say("import \"Sheet1\", check and save new products (full "
                                         "mode: insert or update every row)"));
    importCmd->add_option("FILE", o.file, say("workbook to read"))
        ->required()
        ->check(CLI::ExistingFile);
    importCmd->add_flag(
        "--dry-run", o.dryRun,
        say("read, validate and check as import does, print every problem, save nothing"));
    auto* update = importCmd->add_flag(
        "--update", o.update,
        say("also update the products already on file with the workbook's values (only where they "
            "differ); their values before are written first to an undo workbook beside FILE"));
    importCmd->add_flag("--preview", o.preview,
                        say("with --update, or in full mode: print and write (beside FILE) every "
                            "change, change nothing"));
    // --empty-clears without --update is a parse error.
    importCmd
        ->add_flag("--empty-clears", o.emptyClears,
                   say("with --update: an empty cell clears its field (default: leaves it)"))
        ->needs(update);
    importCmd->add_option("--errors", o.errors,
                          say("write the rows that did not save to this workbook, with the reason "
                              "in the last column (corrected, it imports back)"));
    auto* checkCmd =
        app.add_subcommand("check", say("dry run: read, validate and check without saving; prints "
                                        "every problem of the file's rows and their marks"));
    checkCmd->add_option("FILE", o.file, say("workbook to read"))
        ->required()
        ->check(CLI::ExistingFile);
    checkCmd->add_flag("--all", o.all, say("also print the products already on file (\"#\")"));
    // --sheet is shared by import and check, which both write o.sheet.
    for (CLI::App* cmd : {importCmd, checkCmd})
        cmd->add_option("--sheet", o.sheet,
                        say("the sheet to read (default Sheet1, in any letter case; a workbook "
                            "with one sheet is read whatever its name)"));
    auto* listCmd = app.add_subcommand("list", say("print the product list as tab-separated text"));
    listCmd->add_option("--sql", o.sql, say("statement to list instead of all products"));
    auto* upgradeCmd = app.add_subcommand(
        "upgrade", say("bring the database's tables, columns, triggers and seed rows up to date"));
    upgradeCmd->add_flag(
        "--plan", o.plan,
        say("print the statements the upgrade would run, in order, changing nothing"));

    // Set to 2 first, so every early return below reports a usage error unless it changes the
    // status.
    exit = 2;
    if (!commandKnown(app, argc, argv))
        return std::nullopt;
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // Help is not an error: app.exit prints it and returns its status.
        exit = app.exit(e);
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        // app.exit prints the parse error, and exit stays 2.
        app.exit(e);
        return std::nullopt;
    }
    // List is the remaining case: with exactly one subcommand required, it is the only one left
    // when none of the others parsed.
    o.command = *exportCmd    ? Options::Command::Export
                : *importCmd  ? Options::Command::Import
                : *checkCmd   ? Options::Command::Check
                : *upgradeCmd ? Options::Command::Upgrade
                              : Options::Command::List;
    // Only a name other than the default counts as given, so --sheet Sheet1 behaves like no
    // --sheet and still allows the single-sheet fallback.
    o.sheetGiven = o.sheet != "Sheet1";
    // The errors workbook may not be the workbook being imported, since writing it would replace
    // the input; this returns with exit 2.
    if (o.command == Options::Command::Import && !o.errors.empty() && sameFile(o.file, o.errors)) {
        std::fprintf(stderr, "--errors 不能是正在匯入的活頁簿 %s：請另選一個檔名\n",
                     o.file.c_str());
        return std::nullopt;
    }
    exit = 0;
    return o;
}

} // namespace batch
