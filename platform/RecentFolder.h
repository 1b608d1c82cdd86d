#pragma once

#include <string>

namespace platform {

// The folder of the last file chosen in an open or save dialog, kept in a
// settings file ([Dialogs] LastFolder) so that the next run starts there too.
class RecentFolder {
  public:
    // Reads the folder kept in `file` (none when the file or the entry is
    // missing, or the folder is gone). Without a file, the folder is kept
    // for this run only.
    explicit RecentFolder(std::string file);

    const std::string& folder() const { return folder_; }
    // Keeps the folder of `chosenFile` (nothing for an empty name). Throws
    // std::runtime_error naming the file and the reason when the settings
    // file cannot be written; the folder is still remembered for this run.
    void remember(const std::string& chosenFile);

  private:
    std::string file_, folder_;
};

} // namespace platform
