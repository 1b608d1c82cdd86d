// tavola-batch: the exchange tool's operations for scheduled jobs and scripts.
// Same application folder, "dbconfig.txt" and marker file as the window.
// Exit status: 0 success, 1 an operation failed, 2 usage error, 130 stopped.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "BatchCommands.h"
#include "CommandLine.h"
#include "Language.h"
#include "platform/AppFolder.h"
#include "platform/StopSignals.h"
#include "platform/db/DatabaseError.h"
#include "platform/text/Text.h"
#include "schema/Upgrade.h"

namespace {

// The module's own messages go to standard error.
class ConsolePrompts : public platform::Prompts {
  public:
    void info(const std::string& m) override { std::fprintf(stderr, "%s\n", m.c_str()); }
    void warning(const std::string& m) override { std::fprintf(stderr, "%s\n", m.c_str()); }
    void error(const std::string& m) override { std::fprintf(stderr, "%s\n", m.c_str()); }
    bool confirm(const std::string&) override { return true; }
    std::string openFile(const std::string&, const std::string&) override { return {}; }
    std::string saveFile(const std::string&, const std::string&, const std::string&) override {
        return {};
    }
};

using text::grouped;

// A bar on standard error when it is a terminal, labelled with the phase and
// redrawn at each whole percent. It answers whether to go on: not once a stop
// was requested.
exchange::Progress terminalProgress(std::shared_ptr<std::string> phase) {
    if (!isatty(STDERR_FILENO))
        return [](std::size_t, std::size_t) { return !platform::stopRequested(); };
    auto last = std::make_shared<int>(-1);
    return [last, phase](std::size_t pos, std::size_t max) {
        if (platform::stopRequested()) {
            // The summary that follows starts on a line of its own.
            if (*last >= 0)
                std::fprintf(stderr, "\n");
            *last = -1;
            return false;
        }
        int pct = max ? int(pos * 100 / max) : 100;
        if (pct == *last && pos < max)
            return true;
        *last = pct;
        int filled = pct / 2;
        std::fprintf(stderr, "\r%s [%s%s] %3d%% %s / %s ", phase->c_str(),
                     std::string(std::size_t(filled), '#').c_str(),
                     std::string(std::size_t(50 - filled), ' ').c_str(), pct, grouped(pos).c_str(),
                     grouped(max).c_str());
        if (pos >= max) {
            std::fprintf(stderr, "\n");
            *last = -1;
        }
        std::fflush(stderr);
        return true;
    };
}

// The summary of a command, and the workbook of the rows that did not save.
void printSummary(const batch::Commands& commands) {
    std::fprintf(stderr, "%s", commands.summaryText().c_str());
    if (!commands.summary().unsavedWorkbook.empty())
        std::fprintf(stderr, "%s%s\n", batch::say("rows that did not save: ").c_str(),
                     commands.summary().unsavedWorkbook.c_str());
}

int runUpgrade(batch::Commands& commands, bool plan) {
    try {
        if (plan) {
            commands.planUpgrade();
            return 0;
        }
        commands.upgrade();
    } catch (const schema::UpgradeStopped& e) {
        std::fprintf(stderr, "%s%s\n", commands.upgradeText().c_str(), e.what());
        return 130;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s%s\n", commands.upgradeText().c_str(),
                     platform::errorText(e).c_str());
        return 1;
    }
    std::fprintf(stderr, "%s", commands.upgradeText().c_str());
    return 0;
}

void runCommand(batch::Commands& commands, const batch::Options& o) {
    using C = batch::Options::Command;
    switch (o.command) {
    case C::Export:
        commands.exportList(o.file, o.sql);
        std::fprintf(stderr, "%s%s\n", batch::say("written: ").c_str(),
                     commands.writtenFile().c_str());
        break;
    case C::Import:
        commands.setSheet(o.sheet, o.sheetGiven);
        if (o.update)
            commands.updateFile(o.file, o.preview || o.dryRun, o.emptyClears);
        else
            commands.importFile(o.file, o.errors, o.dryRun, o.preview);
        break;
    case C::Check:
        commands.setSheet(o.sheet, o.sheetGiven);
        commands.checkFile(o.file, o.all);
        break;
    case C::List:
    case C::Upgrade:
        commands.list(o.sql);
        break;
    }
}

// Runs a command and says how it went: its exit status.
int run(batch::Commands& commands, TSimpleDataMod& module, const batch::Options& o) {
    try {
        runCommand(commands, o);
    } catch (const batch::Refused& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    } catch (const batch::BadUsage& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        printSummary(commands);
        std::fprintf(stderr, "%s\n", platform::errorText(e).c_str());
        if (dynamic_cast<const db::DatabaseError*>(&e) && !module.SQLConnection1.connected())
            std::fprintf(stderr, "%s\n", module.connectionSettingsNote().c_str());
        return platform::stopRequested() ? 130 : 1;
    }
    printSummary(commands);
    if (commands.summary().stopped || platform::stopRequested())
        return 130;
    // Rows that did not save make the run a failure, even though the others
    // saved; a dry run fails when some row would not save.
    if (commands.summary().dryRun && !commands.everyRowWouldSave())
        return 1;
    if (!commands.summary().conflicts.empty())
        return 1;
    return commands.summary().failed.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Before anything else starts a thread: Ctrl+C and kill become a request
    // to stop after the current product.
    platform::watchStopSignals();
    int exit = 0;
    std::optional<batch::Options> options = batch::parseCommandLine(argc, argv, exit);
    if (!options)
        return exit;
    const batch::Options& o = *options;
    bool upgradeCommand = o.command == batch::Options::Command::Upgrade;

    std::string folder = platform::appFolder();
    if (!std::filesystem::is_directory(folder)) {
        std::fprintf(stderr, "應用程式資料夾 %s 不存在%s\n", folder.c_str(),
                     std::getenv("TAVOLA_HOME") ? "（由 TAVOLA_HOME 指定）" : "");
        return 1;
    }
    ConsolePrompts prompts;
    std::vector<std::string> args;
    if (o.upgradeMode || (upgradeCommand && !o.plan))
        args.push_back("u");
    TSimpleDataMod module(folder, args, &prompts);
    if (!module.startupErrors().empty())
        return 1; // already printed through the module's prompts
    auto phase = std::make_shared<std::string>();
    batch::Commands commands(module, stdout, terminalProgress(phase), [phase](const char* name) {
        *phase = batch::phaseName(name);
        std::fprintf(stderr, "%s…\n", phase->c_str());
        std::fflush(stderr);
    });
    return upgradeCommand ? runUpgrade(commands, o.plan) : run(commands, module, o);
}
