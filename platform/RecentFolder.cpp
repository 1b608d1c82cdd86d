/*
 * Keeps the last dialog folder in an INI file through SimpleIni. The constructor reads the entry
 * once. remember changes the in-memory folder before it rewrites the file, so a failed write still
 * leaves this run's folder changed.
 */
#include "RecentFolder.h"

#define SI_CONVERT_ICU // as the packaged library is built
#include <SimpleIni.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/text/Text.h"

namespace platform {

namespace {
constexpr const char* kSection = "Dialogs";
constexpr const char* kKey = "LastFolder";
} // namespace

RecentFolder::RecentFolder(std::string file) : file_(std::move(file)) {
    if (!text::fileExists(file_))
        return;
    CSimpleIniA ini;
    ini.SetUnicode(true);
    ini.LoadFile(file_.c_str());
    std::string kept = ini.GetValue(kSection, kKey, "");
    std::error_code ec;
    // A kept folder that no longer exists is ignored, and folder_ stays empty.
    if (!kept.empty() && std::filesystem::is_directory(kept, ec))
        folder_ = kept;
}

void RecentFolder::remember(const std::string& chosenFile) {
    if (chosenFile.empty())
        return;
    std::error_code ec;
    std::filesystem::path chosen = std::filesystem::absolute(chosenFile, ec);
    std::string folder = chosen.parent_path().string();
    // The same folder as before needs no write, so repeated picks in one folder leave the file
    // alone.
    if (ec || folder.empty() || folder == folder_)
        return;
    folder_ = folder;
    if (file_.empty())
        return;
    CSimpleIniA ini;
    ini.SetUnicode(true);
    // Loading the existing file first keeps its other sections and keys when it is saved.
    if (text::fileExists(file_))
        ini.LoadFile(file_.c_str());
    ini.SetValue(kSection, kKey, folder_.c_str());
    if (ini.SaveFile(file_.c_str()) < 0)
        throw std::runtime_error("無法寫入設定檔 " + file_ + "：" + std::strerror(errno));
}

} // namespace platform
