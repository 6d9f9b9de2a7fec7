#pragma once

#include <QList>
#include <QPoint>
#include <QRect>

class QObject;
class QWidget;

// Window position memory and the common preparation of the program's windows.
// UI thread only.

// Stores the form's position and size in the window-state file (ParamsIni),
// section = the form's objectName, keys "Left", "Top", "Width", "Height".
// Windows call it when they close. Nothing while no window-state file is open.
void SaveFormPosition(QWidget *form);
// Reads them back (only when the section holds "Left"; ReadFormPos, which
// holds them to the screens), then brings the form onto the screens
// (ClampFormToScreens). Windows call it when created or shown. Nothing while
// no window-state file is open.
void RestoreFormPosition(QWidget *form);

// Gives form a window rectangle read from a file, held to the screens
// (FitStoredFormRect against GetVirtualScreenRect): every place that restores
// a stored window geometry goes through here, so that no number in a file
// can make a window larger than the screens can show (a width of millions
// would have the window system allocate gigabytes for it).
void SetStoredFormGeometry(QWidget *form, int left, int top, int width, int height);
// The rectangle SetStoredFormGeometry gives: width and height each at most
// the screens' (virtualRect; none negative), then the corner brought back by
// ClampFormPosition. Any stored numbers, the extreme ones included, give a
// rectangle whose edges fit in an int. With no screens (an empty rectangle)
// the size stays as stored and the corner goes to 0,0.
QRect FitStoredFormRect(int left, int top, int width, int height, const QRect &virtualRect);

// A form whose left edge lies outside every screen gets Left 0, one whose top
// edge does gets Top 0, so a window saved on a monitor that is no longer
// attached comes back. Width and height are kept: a window whose corner lies
// on some screen stays where it is even when most of it does not.
void ClampFormToScreens(QWidget *form);
// The rectangle holding all screens (QGuiApplication::screens()); an empty
// rectangle at 0,0 when there is none.
QRect GetVirtualScreenRect();

// The two steps above on plain values, for callers and tests that bring their
// own screens.
QRect UniteScreenRects(const QList<QRect> &screens);
QPoint ClampFormPosition(QPoint topLeft, const QRect &virtualRect);

// Common preparation of a window (not the splash): the status bar of the form
// follows the form's font and is at least one line of text + 4 high, and the
// form's font gets the size "Font"/"FontSize" of the settings (default 10,
// also while no settings file is open). Returns that size. Menus are Qt's
// own; their font size is set program-wide by the main window.
int PrepareForm(QWidget *form);

// The window that owns component: the component itself when it is a window,
// else the first window up its chain of owners (QObject parents). Null when
// there is none or component is null. Pop-up menus and tool tips are not
// windows in this sense.
QWidget *FindOwnerForm(QObject *component);
