#pragma once

#include <QCoreApplication>

// Qt's own texts (the buttons of standard dialogs, the file and colour
// choosers, context menus of edit fields) in Russian, as the rest of the
// program. Loads Qt's Russian catalogue from where the system keeps Qt's
// translations and installs it in app, which owns it from then on. False
// when the catalogue is not there: Qt's texts then stay in English.
bool InstallQtRussian(QCoreApplication &app);
