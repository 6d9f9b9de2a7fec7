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
// holds them to the screens), then holds the form to the screens
// (ClampFormToScreens). Windows call it when created or shown. Nothing while
// no window-state file is open.
void RestoreFormPosition(QWidget *form);

// Gives form a window rectangle read from a file, held to the screens
// (FitStoredFormRect against GetScreenAreas): every place that restores a
// stored window geometry goes through here, so that no number in a file can
// put a window where no screen shows it or make it larger than its screen
// (a width of millions would have the window system allocate gigabytes).
void SetStoredFormGeometry(QWidget *form, int left, int top, int width, int height);
// The rectangle SetStoredFormGeometry gives. The corner must lie on one
// screen (ClampFormPosition); the window then lies wholly on that screen:
// width and height at most the screen's (none negative), the corner moved
// left and up as far as the size needs. Screens of unequal size beside one
// another leave corners that lie within the rectangle holding them all but
// on no screen: those count as off the screens. Any stored numbers, the
// extreme ones included, give a rectangle whose edges fit in an int. With no
// screens the size stays as stored and the corner goes to 0,0.
QRect FitStoredFormRect(int left, int top, int width, int height, const QList<QRect> &screens);

// Holds a form (its rectangle as it stands, stored or as designed) to the
// screens as FitStoredFormRect does, so that a window saved on a monitor
// that is no longer attached comes back and one larger than a smaller
// screen is held within it.
void ClampFormToScreens(QWidget *form);
// The area each screen gives to windows (without panels and docks), the
// primary screen first; empty when there is none.
QList<QRect> GetScreenAreas();

// A corner on one of the screens: kept when it lies on one; else the first
// screen whose columns hold its x takes it at that screen's top, or the
// first whose rows hold its y at that screen's left edge (a window saved on
// a monitor no longer attached keeps what still makes sense); else the first
// screen's corner. With no screens 0,0.
QPoint ClampFormPosition(QPoint topLeft, const QList<QRect> &screens);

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
