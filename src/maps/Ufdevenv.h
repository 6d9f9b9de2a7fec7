#pragma once

#include "maps/Devenv.h"

#include <QString>

#include <functional>

class QWidget;
class TPlc;

// The window side of starting a controller's development environment: the
// save question, the error boxes and the built-in file templates. The map
// page calls OpenDevelopmentEnvironment on a Ctrl press or a double click on
// an icon and from the controller menu. UI thread only.

// What the map page and the main window supply.
struct TDevEnvActions
{
    // Saves the whole project (which creates the map and controller folders).
    std::function<void()> saveProject;
    // Writes the project's network variables to the path given when their
    // window is open; does nothing otherwise. May be empty.
    std::function<void(const QString &path)> writeNetVars;
};

// The built-in "scheme.fbd" and "main.c" templates, byte for byte.
TDevEnvTemplates DevEnvTemplates();

// Starts the editor of the controller (none: nothing). When the controller's
// folder does not exist yet, asks "Для продолжения необходимо сохранить
// проект!\nПродолжить ?" first and saves the project on yes. A missing
// editor, a template that cannot be written and an editor that does not
// start are error boxes with the caption "Ошибка"; nothing is started then.
// A controller destroyed while the question was open is left alone.
void OpenDevelopmentEnvironment(QWidget *owner, TPlc *plc, const TDevEnvActions &actions);
