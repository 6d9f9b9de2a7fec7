#pragma once

#include <QString>

#include <functional>

class QUrl;
class QWidget;

// Small services that windows share. UI thread only.

// Puts text on the clipboard as plain text. False when there is no clipboard
// (no GUI application).
bool CopyTextToClipboard(const QString &text);

// True while form is one of the application's top-level windows (compared by
// address, never dereferenced), so a pointer to a window that has since been
// deleted is recognised.
bool IsFormAlive(const QWidget *form);

// True while the left mouse button is held down.
bool IsLeftButtonDown();

// The custom colours of the colour dialog (QColorDialog keeps one set for the
// whole program) from and to the settings, as the lines "ColorA=BBGGRR" ..
// "ColorP=BBGGRR". Called before a colour dialog is shown and after it closed,
// confirmed or not.
void LoadColorDialogCustomColors();
void SaveColorDialogCustomColors();

// Opens a web address, folder or file with the desktop's handler; a text
// without a scheme such as "www.example.com" is taken as a web address.
// Whether it opened is not checked by callers that show nothing on failure.
bool ShellOpen(const QString &target);
// Where ShellOpen hands its address; tests install a recorder. An empty
// opener restores QDesktopServices.
using TUrlOpener = std::function<bool(const QUrl &)>;
void SetUrlOpener(TUrlOpener opener);
