/*
 * Works out where the program reads and writes its files. The application folder comes from
 * TAVOLA_HOME or the executable's folder, and the per-user folder from XDG_CONFIG_HOME or HOME.
 * The functions below choose between these two for settings and for dbconfig.txt. Every folder
 * returned ends in '/', so callers append file names directly.
 */
#include "AppFolder.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace platform {

std::string appFolder() {
    std::string dir;
    if (const char* home = std::getenv("TAVOLA_HOME"); home && *home) {
        dir = home;
    } else {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        // When /proc/self/exe cannot be read, the working directory stands in, so a folder is
        // still returned.
        dir = ec ? std::filesystem::current_path().string() : exe.parent_path().string();
    }
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

std::string userConfigFolder() {
    std::string dir;
    // Only an absolute XDG_CONFIG_HOME counts; a relative one falls through to HOME.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        dir = xdg;
        if (dir.back() != '/')
            dir += '/';
        dir += "tavola/";
    } else if (const char* home = std::getenv("HOME"); home && *home)
        dir = std::string(home) + "/.config/tavola/";
    else
        dir = "/tmp/tavola-" + std::to_string(::getuid()) + "/";
    return dir;
}

std::string settingsFolder(const std::string& appFolder) {
    if (::access(appFolder.c_str(), W_OK) == 0)
        return appFolder;
    std::string dir = userConfigFolder();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

std::string dbconfigFile(const std::string& appFolder) {
    std::string own = userConfigFolder() + "dbconfig.txt";
    std::error_code ec;
    if (std::filesystem::is_regular_file(own, ec))
        return own;
    return appFolder + "dbconfig.txt";
}

} // namespace platform
