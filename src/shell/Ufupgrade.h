#pragma once

#include "shell/Fileversion.h"
#include "shell/Ufdialog.h"

#include <QIcon>
#include <QObject>
#include <QStringList>

#include <array>

class QFrame;
class QLabel;
class QPushButton;
class QTreeWidget;
class QWidget;

// "Обновление программы": the versions newer than the running program, each
// with its change lines, and the button that starts the download of the
// newest one. Shown modally by CheckForUpdate.
class TFormUpgrade : public TDialogForm
{
    Q_OBJECT
public:
    explicit TFormUpgrade(QWidget *owner = nullptr);
    ~TFormUpgrade() override;

    QWidget *Panel1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *LabelVersion = nullptr;
    QFrame *Bevel1 = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QTreeWidget *TreeView1 = nullptr;
    // Pictures of the tree: see THistoryPicture.
    std::array<QIcon, 6> ImageList1;

    // The running program's version; 0.0.0.0 when it cannot be read.
    TFileVersion InstalledVersion;
    // The newest version ParseVersionHistory added.
    TFileVersion NewestVersion;

    void BitBtn1Click();
};

// The one update window while CheckForUpdate shows it; null otherwise.
extern TFormUpgrade *FormUpgrade;

// Fills form's tree from the history's lines (tabs become four spaces) with
// the versions newer than form's InstalledVersion, expanded, the newest
// selected, and sets NewestVersion. The number of versions added.
int ParseVersionHistory(TFormUpgrade *form, QStringList &lines);

// The update check the user asked for: fetches the version history from the
// update server ("Setup"/"UpdateHost" of the settings) without blocking the
// user interface, then says it failed, says no update is needed, or shows
// the versions; "Обновить" there opens the download window. Returns at
// once; nothing happens while a check or a download is already under way.
void CheckForUpdate(QWidget *owner);

// True while a check or a download runs (the menu command is disabled).
bool IsUpdateBusy();
// Stops a running check and closes the download window (the main window is
// closing).
void AbortUpdate();

// Tells when IsUpdateBusy() changes.
class TUpdateState : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void BusyChanged(bool busy);
};
TUpdateState *UpdateState();
// Emits BusyChanged when IsUpdateBusy() differs from what was last told.
void NotifyUpdateBusy();
