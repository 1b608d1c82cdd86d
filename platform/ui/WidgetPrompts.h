#pragma once

#include <memory>

#include "platform/Prompts.h"
#include "platform/RecentFolder.h"

class QWidget;

namespace ui {

// Prompts as the standard message boxes and file dialogs.
class WidgetPrompts : public platform::Prompts {
  public:
    explicit WidgetPrompts(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    // The open and save dialogs start in the folder of the last file chosen
    // in either; kept in `settingsFile` across runs (without one, for this
    // run only).
    void keepLastFolderIn(const std::string& settingsFile);

    void info(const std::string& message) override;
    void warning(const std::string& message) override;
    void error(const std::string& message) override;
    bool confirm(const std::string& message) override;
    std::string openFile(const std::string& title, const std::string& filter) override;
    std::string saveFile(const std::string& title, const std::string& filter,
                         const std::string& suggestedName) override;
    std::string choose(const std::string& message, const std::vector<std::string>& items) override;

  private:
    std::string remember(const std::string& chosen);

    QWidget* parent_;
    std::unique_ptr<platform::RecentFolder> recent_ =
        std::make_unique<platform::RecentFolder>(std::string());
    bool warnedRecent_ = false;
};

} // namespace ui
