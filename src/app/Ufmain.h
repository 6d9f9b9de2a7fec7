#pragma once

#include "shell/Project.h"
#include "shell/Windowlist.h"
#include "shell/Mainwindow.h"
#include "maps/Mapshost.h"
#include "plc/Localaddr.h"

#include <QMainWindow>
#include <QSize>
#include <QString>

#include <array>
#include <memory>

class QAction;
class QKeyEvent;
class QLabel;
class QMenu;
class QStatusBar;
class QTabWidget;
class QTimer;
class TMainPlcFormOpener;
class TMainResultLinks;
class TMapItem;
class TPanelProgress;
class TPlc;
class TWorkerResults;

// The program's main window: one tab sheet per map of the open project, the
// status bar with the controller totals, the once-a-second value refresh, and
// the project's life: open, save, save as, the automatic project, closing.
// UI thread only; map threads reach it only through queued results.
class TFormKorPlcMain : public QMainWindow, public TMainWindowLink, public TMapsHost
{
    Q_OBJECT
public:
    // Sets the data folders, opens the settings and a project (the stored
    // one, else a new automatic project). Nothing is shown yet: FormShow.
    explicit TFormKorPlcMain(QWidget *owner = nullptr);
    // Runs the closing steps when the window was never closed.
    ~TFormKorPlcMain() override;

    // --- components (objectName = member name) ------------------------------
    QTabWidget *PageControl1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    std::array<QLabel *, 4> StatusPanels{};
    QTimer *Timer1 = nullptr;
    // The program-write progress panel, centred over the window while shown.
    TPanelProgress *PanelProgress = nullptr;
    // Receives every map thread's results (connected as each thread starts).
    TWorkerResults *WorkerResults = nullptr;

    QMenu *mFile = nullptr;
    QMenu *mProject = nullptr;
    QAction *mProjProperties = nullptr;
    QAction *mProjectNew = nullptr;
    QAction *mProjectOpen = nullptr;
    QAction *mProjectSave = nullptr;
    QAction *mProjectSaveAs = nullptr;
    QAction *mProjectExportZip = nullptr;
    QAction *mProjectImportZip = nullptr;
    QAction *mProjectOpenFolder = nullptr;
    QAction *mProjectDocuments = nullptr;
    QMenu *mMaps = nullptr;
    QAction *mCreateNewMap = nullptr;
    QAction *mDeleteMap = nullptr;
    QAction *mRenameMap = nullptr;
    QAction *mSetup = nullptr;
    QAction *mExit = nullptr;
    QMenu *mWin = nullptr;
    QAction *mFindFbd = nullptr;
    QAction *mFindKorPlcC = nullptr;
    QAction *mNetVars = nullptr;
    QAction *mNetInterfaces = nullptr;
    QAction *mChart = nullptr;
    QAction *mRec = nullptr;
    QMenu *N8 = nullptr;
    QAction *mHelp = nullptr;
    QAction *mVideo = nullptr;
    QAction *mCheckUpdate = nullptr;
    QAction *mAbout = nullptr;

    // --- fields ----------------------------------------------------------------
    // Millisecond tick taken when a project finished opening; 0 while no
    // after-load step is pending.
    quint32 LoadTick = 0;
    TProjectInfo ProjectInfo;
    // The controller whose FBD program a map thread is about to write; the
    // map page calls it before it queues the write. The panel keeps the
    // controller's stable id, never the pointer.
    void SetWritingPlc(const TPlc *plc) override;

    // --- showing -----------------------------------------------------------------
    // Restores the window's place, prepares it and asks the start-up password
    // when one is set, all before the window is shown. False when the password
    // was refused: the window has then run its closing steps and must not be
    // shown.
    bool FormShow();
    // True once the closing steps have run.
    bool IsClosed() const override { return m_closed; }

    // --- services ----------------------------------------------------------------
    // The map whose page is the active tab sheet; none when there is none.
    TMapItem *GetCurrentMap() const override;
    int ActivePageIndex() const override;
    void ActivatePage(int index) override;
    // TMainWindowLink: the window itself owns the program's windows.
    QWidget *Window() override { return this; }
    // Rebuilds the four status texts from the maps list.
    void UpdateStatusBar();
    // The status texts as they stand.
    QString StatusText(int panel) const;
    // The new-controller dialog of the active map page with ip preset and
    // the kind FBD (0) or KOR (2); the device search adds what it found
    // through these. The controller made; none when no map page is active,
    // the dialog was cancelled or the address is on the map already.
    TPlc *AddFbdPlcToCurrentMap(const QString &ip);
    TPlc *AddKorPlcToCurrentMap(const QString &ip);
    // The same for any kind: 0 FBD, 1 Z-Urirez, 2 KOR, any other value
    // leaves the dialog's choice.
    TPlc *AddPlcToCurrentMap(const QString &ip, int type) override;

    // --- project -------------------------------------------------------------------
    // A new project "Project " n with one map "Карта 1", saved at once.
    void CreateAutoProject();
    // Opens the project named name. When its folder or project.ini is missing
    // an error box says so and the open project, its name included, stays as
    // it was; false then.
    bool OpenProject(const QString &name);
    // Adds the map stored in that folder of the open project; false when the
    // folder or its map.ini is missing.
    bool LoadMap(const QString &folder);
    // A new tab sheet and map record; the sheet becomes the active page.
    TMapItem *AddMapPage(const QString &folder, const QString &name);
    // Closes the project's windows and frees its maps.
    void CloseProject();
    // Asks whether to save changed maps; false: the caller stops.
    bool SaveIfModified();
    // Saves the open project, asking for a name when it has none; false when
    // that was cancelled or the save failed (its error was shown).
    bool SaveModifiedProject();
    // The new-project dialog with the proposal in its name box; the name, or
    // empty when cancelled.
    QString AskProjectName(const QString &proposal);
    // Saves everything of the open project. True when every file was written
    // (the modified flag is then clear).
    bool SaveProject() override;
    // Makes the project name a valid folder name and the folder exist.
    bool EnsureProjectFolder();
    // Writes every map's map.ini and project.ini; the modified flag is
    // cleared only when every write succeeded.
    bool WriteProjectIni();
    // Gives the map another folder; a folder that exists on disk is renamed
    // and project.ini on disk follows it. False (the user was told) when
    // nothing changed.
    bool RenameMapFolder(TMapItem *map, const QString &folder);
    // Asks before a map that holds controllers or parameter boxes is
    // deleted; true when it may go.
    bool ConfirmMapDelete(const TMapItem *map, bool deleteFolder);
    // Gives the map pages the property dialogs of buttons and captions.
    static void InstallElementDialogs();
    // Writes one map's map.ini.
    bool SaveMap(TMapItem *map);

    // --- handlers ------------------------------------------------------------------
    bool FormCloseQuery() override;
    void FormClose() override;
    // Every key pressed anywhere in this window, before the focused control
    // gets it (the control still gets it afterwards): Ctrl+Z undoes the last
    // map edit, Ctrl+Shift+Z redoes it, Delete deletes the selection of the
    // active map.
    void FormKeyDown(const QKeyEvent *event);
    void Timer1Timer();
    void mExitClick();
    void mProjectNewClick();
    void mProjectOpenClick();
    void mProjectSaveClick();
    void mProjectSaveAsClick();
    void mCreateNewMapClick();
    void mRenameMapClick();
    void mDeleteMapClick();
    void mProjectOpenFolderClick();
    // The project documents window (shell/Ufdocuments.h), non-modal.
    void mProjectDocumentsClick();
    // The network interfaces report (search/Ufnetinterfaces.h), one window.
    void mNetInterfacesClick();
    // The KOR-500 search (search/Uffindkor.h); "Добавить PLC" adds a
    // Z-Urirez controller at the unit's address to the current map.
    void mFindKorPlcCClick();
    void mFindFbdClick();
    void mProjPropertiesClick();
    void mSetupClick();
    void mVideoClick();
    void mChartClick();
    void mAboutClick();
    // The open project's folder as it is on disk into a ZIP archive, and an
    // archive unpacked as a new project (shell/Zipproject.h).
    void mProjectExportZipClick();
    void mProjectImportZipClick();
    // The update check (shell/Ufupgrade.h), asked by the user.
    void mCheckUpdateClick();

    // The millisecond tick LoadTick counts in (never 0).
    static quint32 TickCount();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateControls();
    void CreateMenus();
    void FormCreate();
    // Closes every other window still shown once the main window has closed.
    void CloseOtherWindows();
    void SetCaption(const QString &caption);
    void CloseWindowLists(bool withNetVars);
    // Why a list could not record its windows (one line each); empty when
    // all did.
    QString SaveWindowLists();
    void PostProjectLoaded();
    void ProjectLoaded();
    void AppIdle();
    // Points the open window-state file at the project folder of the current
    // name, keeping what it holds (save as).
    void MoveParamsIniToProject();
    // The projects folder becomes folder (empty: the default one), with a new
    // automatic project in it; nothing changes when the folder cannot be
    // made or the open project's changes are neither saved nor dropped.
    void ChangeProjectsDir(const QString &folder);
    void CentrePanelProgress();
    void ConnectWorkerResults();
    // A key press delivered to widget of this window: true for its first
    // delivery, false when the press only travels on to widget, the parent of
    // the control that ignored it (the window previews each press once).
    bool IsNewKeyPress(const QEvent *event, QWidget *widget);
    void DeleteOnCurrentMap();

    std::unique_ptr<TMainResultLinks> m_links;
    std::unique_ptr<TMainPlcFormOpener> m_formOpener;
    // The key press last delivered in this window and the parent of the
    // widget it was delivered to: where the press goes next when that widget
    // ignores it. Both only compared, never followed.
    const QEvent *m_keyPress = nullptr;
    const QWidget *m_keyNext = nullptr;
    bool m_closed = false;
    bool m_closing = false;
};

// The one main window; null before it is made and after it is gone.
extern TFormKorPlcMain *FormKorPlcMain;

// False until the main window starts its closing steps.
extern bool MainFormClosing;

// Width 256, height 159: the size of a controller icon at scale 0.
void GetPlcPictureBaseSize(QSize &size);
