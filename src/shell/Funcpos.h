#pragma once

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>

class QObject;
class QWidget;

// Window position memory and the common preparation of the program's windows.
// UI thread only.

// Stores the form's position and size in the window-state file (ParamsIni),
// section = the form's objectName, keys "Left", "Top", "Width", "Height"
// (StoredFormRect: the frame's corner, the client area's size).
// Windows call it when they close. Nothing while no window-state file is open.
void SaveFormPosition(QWidget *form);
// Reads them back (only when the section holds "Left"; ReadFormPos, which
// holds them to the screens), then holds the form to the screens
// (ClampFormToScreens). Windows call it when created or shown. Nothing while
// no window-state file is open.
void RestoreFormPosition(QWidget *form);

// The window rectangle as the window-state files hold it: "Left" and "Top"
// are the top-left corner of the window's outer frame (title bar and borders
// included, where the window system puts the window), "Width" and "Height"
// the size of its client area. Before the window is first shown the frame is
// not known and counts as none.
QRect StoredFormRect(const QWidget *form);

// Gives form a window rectangle read from a file (in the terms of
// StoredFormRect), held to the screens (FitStoredFormRect against
// GetScreenAreas with the form's frame): every place that restores a stored
// window geometry goes through here, so that no number in a file can put a
// window where no screen shows it or hand the window system a size of
// millions (it would allocate gigabytes). The frame lands at left, top when
// the window is first shown, also when its layout needs more than the
// stored size (see SettleFormSizeBeforeShow).
void SetStoredFormGeometry(QWidget *form, int left, int top, int width, int height);
// Grows a window not yet shown to the least size its layout allows. Qt grows
// a smaller window to that size only when showing it, after it has made the
// native window and before the window system maps it; that resize makes Qt
// forget that the position is the frame's, and under X11 the client area
// lands at the stored corner with the title bar above it, off the screen.
// Grown while the window has no native window, it keeps its frame's place.
// Windows whose content can grow after they were placed call it again
// before they are first shown. Nothing for a window already made.
void SettleFormSizeBeforeShow(QWidget *form);
// The rectangle SetStoredFormGeometry gives, in the same terms. The corner
// decides: one lying on a screen keeps its place, however far the window
// runs past that screen's edge or into the next; one on no screen is brought
// back (ClampFormPosition), and screens of unequal size beside one another
// leave corners that lie within the rectangle holding them all but on no
// screen: those count as off the screens. The size is only cut (none
// negative; with the frame, no larger than the rectangle holding all
// screens) and never moves the corner. Any stored numbers, the extreme ones
// included, give a rectangle whose edges fit in an int. With no screens the
// size stays as stored and the corner goes to 0,0.
QRect FitStoredFormRect(int left, int top, int width, int height, const QList<QRect> &screens,
                        const QMargins &frame = QMargins());

// Holds a form (its rectangle as it stands, stored or as designed) to the
// screens as FitStoredFormRect does, so that a window saved on a monitor
// that is no longer attached comes back.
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
