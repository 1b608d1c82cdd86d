#pragma once

#include <string>

namespace platform {

// The application folder, with a trailing "/": the folder of the running
// executable, or the value of the environment variable TAVOLA_HOME when set.
// The configuration file, the marker file and the settings files live there.
std::string appFolder();

// The user's own folder of this program, with a trailing "/":
// $XDG_CONFIG_HOME/tavola, else ~/.config/tavola (not created here).
std::string userConfigFolder();

// Where settings the program writes go: the application folder when this
// user may write there (the suite's convention), else the user's own folder,
// created when needed.
std::string settingsFolder(const std::string& appFolder);

// The connection settings file used: "dbconfig.txt" in the user's own
// folder when there is one there, else the one of the application folder
// (which may not exist).
std::string dbconfigFile(const std::string& appFolder);

} // namespace platform
