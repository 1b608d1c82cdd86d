/*
 * Loads Qt's own qtbase translations for Traditional Chinese (Taiwan) from Qt's translations
 * folder and installs them for the whole application.
 */
#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace ui {

bool installChineseTranslations(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    if (!translator->load(
            QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan), "qtbase",
            "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // The translator is parented to app, so only a failed load deletes it here.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace ui
