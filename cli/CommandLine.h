#pragma once
// The batch tool's command line: the commands, their options and the help.

#include <optional>
#include <string>

namespace batch {

struct Options {
    enum class Command { List, Export, Check, Import, Upgrade } command = Command::List;
    bool upgradeMode = false; // --upgrade: the connection opens in upgrade mode
    std::string file;
    std::optional<std::string> sql; // list, export
    std::string errors;             // import --errors
    bool all = false;               // check --all
    std::string sheet = "Sheet1";   // import, check --sheet
    bool sheetGiven = false;        // --sheet was given
    bool dryRun = false;            // import --dry-run
    bool update = false;            // import --update: products on file are updated
    bool preview = false;           // import --update --preview: the changes, nothing written
    bool emptyClears = false;       // import --update --empty-clears
    bool plan = false;              // upgrade --plan
};

// Reads the command line. Nothing when the program is to end at once with
// the status given in `exit` (the help printed, or a usage error said).
std::optional<Options> parseCommandLine(int argc, char** argv, int& exit);

} // namespace batch
