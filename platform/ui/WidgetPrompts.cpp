#include "WidgetPrompts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>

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

namespace {

// The folder of the last file chosen in either dialog: the next one starts
// there.
QString& lastFolder() {
    static QString folder;
    return folder;
}

std::string remember(const QString& chosen) {
    if (!chosen.isEmpty())
        lastFolder() = QFileInfo(chosen).absolutePath();
    return chosen.toStdString();
}

} // namespace

std::string WidgetPrompts::openFile(const std::string& title, const std::string& filter) {
    return remember(QFileDialog::getOpenFileName(parent_, q(title), lastFolder(), q(filter)));
}

std::string WidgetPrompts::saveFile(const std::string& title, const std::string& filter,
                                    const std::string& suggestedName) {
    QString start = suggestedName.empty() || lastFolder().isEmpty()
                        ? q(suggestedName)
                        : QDir(lastFolder()).filePath(q(suggestedName));
    return remember(QFileDialog::getSaveFileName(parent_, q(title), start, q(filter)));
}

std::string WidgetPrompts::choose(const std::string& message,
                                  const std::vector<std::string>& items) {
    QStringList list;
    for (const std::string& i : items)
        list << q(i);
    bool ok = false;
    QString picked = QInputDialog::getItem(parent_, {}, q(message), list, 0, false, &ok);
    return ok ? picked.toStdString() : std::string();
}

} // namespace ui
