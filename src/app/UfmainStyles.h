#pragma once

#include <QPalette>
#include <QString>
#include <QStringList>

class QWidget;

// The program's visual styles: Qt's "Fusion" style with one palette per
// style name. The names are those the program always offered, so a name
// stored in the settings ("Setup"/"Style") keeps meaning the same look.
// UI thread only.

// The style the program starts with.
inline constexpr char kStartupStyleName[] = "Smokey Quartz Kamri";
// The plain system style (Fusion's own palette).
inline constexpr char kSystemStyleName[] = "Windows";

// Every style name in the order the settings dialog lists them: the plain
// system style first, then the program's own styles.
QStringList RegisteredStyleNames();
// True when name is one of them (exact comparison).
bool IsStyleRegistered(const QString &name);
// The palette of a registered style; Fusion's standard palette otherwise.
QPalette StylePalette(const QString &name);

// Applies the style to the whole program. An unknown name is reported in an
// error box owned by owner and changes nothing; false then.
bool TrySetStyle(const QString &name, QWidget *owner = nullptr);
// The name of the style applied last; kSystemStyleName before any.
QString ActiveStyleName();
