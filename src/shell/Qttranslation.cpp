/*
 * Installs Qt's Russian qtbase catalogue into the application; the translator is parented to app
 * and is deleted at once when loading fails.
 */
#include "shell/Qttranslation.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool InstallQtRussian(QCoreApplication &app)
{
    auto *translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
