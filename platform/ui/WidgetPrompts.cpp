/*
 * Implements the Prompts interface with Qt's standard message boxes, file dialogs and item picker,
 * each parented to parent_ and titled with the application's display name. The open and save
 * dialogs start in recent_'s folder and pass the chosen path through remember(), which stores it
 * in recent_ and warns only on the first failure to store it; the path is returned either way.
 */
#include "WidgetPrompts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <stdexcept>
#include <utility>

namespace ui {

static QString q(const std::string& s) {
    return QString::fromStdString(s);
}

static QString caption() {
    return QApplication::applicationDisplayName();
}

void WidgetPrompts::info(const std::string& m) {
    QMessageBox::information(parent_, caption(), q(m));
}

void WidgetPrompts::warning(const std::string& m) {
    QMessageBox::warning(parent_, caption(), q(m));
}

void WidgetPrompts::error(const std::string& m) {
    QMessageBox::critical(parent_, caption(), q(m));
}

bool WidgetPrompts::confirm(const std::string& m) {
    return QMessageBox::question(parent_, caption(), q(m), QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void WidgetPrompts::keepLastFolderIn(const std::string& settingsFile) {
    recent_ = std::make_unique<platform::RecentFolder>(settingsFile);
}

std::string WidgetPrompts::remember(const std::string& chosen) {
    try {
        recent_->remember(chosen);
    } catch (const std::runtime_error& e) {
        // Said once a run; the dialogs still start there during this run.
        if (!std::exchange(warnedRecent_, true))
            warning(e.what());
    }
    return chosen;
}

std::string WidgetPrompts::openFile(const std::string& title, const std::string& filter) {
    return remember(QFileDialog::getOpenFileName(parent_, q(title), q(recent_->folder()), q(filter))
                        .toStdString());
}

std::string WidgetPrompts::saveFile(const std::string& title, const std::string& filter,
                                    const std::string& suggestedName) {
    QString folder = q(recent_->folder());
    // With a suggested name and a known folder the dialog starts at that name inside the folder
    // (folder /data and name out.xlsx give /data/out.xlsx); otherwise it starts at the bare name.
    QString start = suggestedName.empty() || folder.isEmpty()
                        ? q(suggestedName)
                        : QDir(folder).filePath(q(suggestedName));
    return remember(
        QFileDialog::getSaveFileName(parent_, q(title), start, q(filter)).toStdString());
}

std::string WidgetPrompts::choose(const std::string& message,
                                  const std::vector<std::string>& items) {
    QStringList list;
    for (const std::string& i : items)
        list << q(i);
    bool ok = false;
    // The list opens on its first item and cannot be edited; Cancel leaves ok false, which comes
    // back as an empty string.
    QString picked = QInputDialog::getItem(parent_, {}, q(message), list, 0, false, &ok);
    return ok ? picked.toStdString() : std::string();
}

} // namespace ui
