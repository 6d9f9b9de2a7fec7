#include "app/Ufmain.h"

#include "maps/Mapfile.h"
#include "maps/Mapslist.h"
#include "maps/Ufbtnprop.h"
#include "maps/Ufcapprop.h"
#include "maps/Ufrmap.h"
#include "maps/Ufrmapelem.h"
#include "plc/Plc.h"
#include "maps/Ufnewmap.h"
#include "maps/Ufpictures.h"
#include "maps/Ufselmap.h"
#include "charts/Formchartlist.h"
#include "charts/Ufchartview.h"
#include "maps/Unstack.h"
#include "params/Tparamlist.h"
#include "params/Ufparam.h"
#include "params/Ufviewnetvars.h"
#include "plc/Ufprogress.h"
#include "plc/Umapthread.h"
#include "plc/Workerresults.h"
#include "search/Ufethfind.h"
#include "search/Uffindkor.h"
#include "search/Ufnetinterfaces.h"
#include "shell/Dialogs.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/FileUtil.h"
#include "shell/Funcpos.h"
#include "shell/Settings.h"
#include "shell/SettingsUi.h"
#include "shell/Tdatetime.h"
#include "app/Plcformopener.h"
#include "shell/Ufabout.h"
#include "shell/Ufdocuments.h"
#include "app/UfmainStyles.h"
#include "shell/Ufnewproj.h"
#include "app/Ufprojprop.h"
#include "shell/Ufselproj.h"
#include "app/Ufsetup.h"
#include "shell/Ufupgrade.h"
#include "shell/Zipproject.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

TFormKorPlcMain *FormKorPlcMain = nullptr;
bool MainFormClosing = false;

namespace {

const QString kSetup = QStringLiteral("Setup");
const QString kError = QStringLiteral("Ошибка");
const QString kMainCaption = QStringLiteral("Korvel-PLC Studio");
const QString kFirstMap = QStringLiteral("Карта 1");

void SaveAndClose(TWindowListKind kind)
{
    if (TProjectWindowList *list = RegisteredWindowList(kind)) {
        list->SaveState();
        list->CloseAll();
    }
}

void CloseList(TWindowListKind kind)
{
    if (TProjectWindowList *list = RegisteredWindowList(kind))
        list->CloseAll();
}

} // namespace

// Where the results of the map threads find the maps: controllers by their
// stable id, the parameter boxes of every map, the thread of a controller's
// map.
class TMainResultLinks : public TPlcFinder, public TParamValueReceiver, public TMapThreadFinder
{
public:
    TPlc *FindPlcById(std::uint64_t id) override { return MapsList.FindPlcById(id); }

    void SetParamFloatById(std::int32_t id, float value) override { MapsList.SetParamFloatById(id, value); }
    void SetParamCVarRawById(std::int32_t id, quint32 raw) override { MapsList.SetParamCVarRawById(id, raw); }
    void SetParamLmrRawById(std::int32_t id, quint32 raw) override { MapsList.SetParamLmrRawById(id, raw); }
    void SetParamDoubleById(std::int32_t id, double value) override { MapsList.SetParamDoubleById(id, value); }
    void SetParamTextById(std::int32_t id, const QString &text) override { MapsList.SetParamTextById(id, text); }
    void SetParamUnknownById(std::int32_t id) override { MapsList.SetParamUnknownById(id); }
    void RelinkControlPoints(TPlc *plc, const TControlPointList &points) override
    {
        MapsList.RelinkControlPoints(plc, points);
    }
    void RelinkSetPoints(TPlc *plc, const TSetPointList &points) override { MapsList.RelinkSetPoints(plc, points); }

    TMapThread *FindMapThreadByPlcId(std::uint64_t plcId) override
    {
        TPlc *plc = MapsList.FindPlcById(plcId);
        TMapItem *map = plc ? MapsList.FindByPlc(plc) : nullptr;
        TFrameMap *frame = map ? map->Frame() : nullptr;
        return frame ? frame->Thread() : nullptr;
    }
};

// --- construction -------------------------------------------------------------

TFormKorPlcMain::TFormKorPlcMain(QWidget *owner) : QMainWindow(owner)
{
    FormKorPlcMain = this;
    SetMainWindowLink(this);
    SetMapsHost(this);
    MainFormClosing = false;
    setObjectName(QStringLiteral("FormKorPlcMain"));
    CreateControls();
    CreateMenus();
    InstallElementDialogs();

    ProjectInfo.Clear();
    SetAppDir(QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    SetDataRootDir(GetDataRootDir(QStringLiteral("KorPlcStudio")));
    FormCreate();
}

TFormKorPlcMain::~TFormKorPlcMain()
{
    if (!m_closed)
        FormClose();
    if (FormKorPlcMain == this) {
        FormKorPlcMain = nullptr;
        SetMainWindowLink(nullptr);
        SetMapsHost(nullptr);
    }
    SetButtonPropertiesOpener({});
    SetCaptionPropertiesOpener({});
    SetParamPropertiesOpener({});
    SetPictureChooser({});
}

void TFormKorPlcMain::InstallElementDialogs()
{
    // The background command of the map pages chooses from the picture
    // library.
    SetPictureChooser(&SelectPicture);
    // The map pages open these on "&Свойства" and the presses that ask for
    // them; the pages do not know the dialogs themselves.
    SetButtonPropertiesOpener(&ShowButtonProperties);
    SetCaptionPropertiesOpener([](QWidget *owner, TMapCaption *caption) {
        ShowCaptionProperties(owner, caption, [](TMapCaption *changed) {
            const TMapItem *map = MapsList.FindByCaption(changed);
            if (TFrameMap *frame = map ? map->Frame() : nullptr)
                frame->RefreshCaptionFrame(changed);
        });
    });
    // A box's properties: "Свойства ..." of its menu and a double click.
    SetParamPropertiesOpener(&OpenParamProperties);
}

void TFormKorPlcMain::CreateControls()
{
    setWindowTitle(kMainCaption);
    resize(918, 499 + 50);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setMinimumHeight(50);
    PageControl1->setDocumentMode(true);
    setCentralWidget(PageControl1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(true);
    setStatusBar(StatusBar1);
    const int widths[4] = {150, 250, 250, 250};
    for (int i = 0; i < 4; ++i) {
        auto *panel = new QLabel(StatusBar1);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setMinimumWidth(widths[i]);
        panel->setTextFormat(Qt::PlainText);
        StatusBar1->addWidget(panel);
        StatusPanels[size_t(i)] = panel;
    }

    PanelProgress = new TPanelProgress(this);
    PanelProgress->setFixedHeight(177);
    PanelProgress->setAutoFillBackground(true);
    PanelProgress->installEventFilter(this);
    m_links = std::make_unique<TMainResultLinks>();
    PanelProgress->SetMapThreadFinder(m_links.get());
    WorkerResults = new TWorkerResults(this);
    WorkerResults->setObjectName(QStringLiteral("WorkerResults"));
    WorkerResults->SetPlcFinder(m_links.get());
    WorkerResults->SetParamReceiver(m_links.get());
    // The chart values of the map threads go to the chart window list.
    WorkerResults->SetChartReceiver(dynamic_cast<TChartValueReceiver *>(RegisteredWindowList(TWindowListKind::Charts)));
    WorkerResults->SetProgressReceiver(PanelProgress);
    WorkerResults->SetDialogOwner(this);
    m_formOpener = std::make_unique<TMainPlcFormOpener>(this);
    WorkerResults->SetFormOpener(m_formOpener.get());

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TFormKorPlcMain::Timer1Timer);
}

void TFormKorPlcMain::CreateMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    auto item = [](QMenu *menu, const char *name, const QString &caption) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    auto separator = [](QMenu *menu, const char *name) { menu->addSeparator()->setObjectName(QLatin1String(name)); };

    mFile = bar->addMenu(QStringLiteral("Файл"));
    mFile->setObjectName(QStringLiteral("mFile"));
    mProject = mFile->addMenu(QStringLiteral("Проект"));
    mProject->setObjectName(QStringLiteral("mProject"));
    mProjProperties = item(mProject, "mProjProperties", QStringLiteral("Свойства ..."));
    separator(mProject, "N6");
    mProjectNew = item(mProject, "mProjectNew", QStringLiteral("Новый ..."));
    separator(mProject, "N2");
    mProjectOpen = item(mProject, "mProjectOpen", QStringLiteral("Открыть ..."));
    mProjectSave = item(mProject, "mProjectSave", QStringLiteral("Сохранить"));
    mProjectSaveAs = item(mProject, "mProjectSaveAs", QStringLiteral("Сохранить как ..."));
    separator(mProject, "N3");
    mProjectExportZip = item(mProject, "mProjectExportZip", QStringLiteral("Экспорт в ZIP файл ..."));
    mProjectImportZip = item(mProject, "mProjectImportZip", QStringLiteral("Импорт из ZIP файла ..."));
    separator(mProject, "N4");
    mProjectOpenFolder = item(mProject, "mProjectOpenFolder", QStringLiteral("Открыть папку проекта ..."));
    mProjectDocuments = item(mProject, "mProjectDocuments", QStringLiteral("Документы проекта ..."));
    mMaps = mFile->addMenu(QStringLiteral("Карта"));
    mMaps->setObjectName(QStringLiteral("mMaps"));
    mCreateNewMap = item(mMaps, "mCreateNewMap", QStringLiteral("Новая ..."));
    mDeleteMap = item(mMaps, "mDeleteMap", QStringLiteral("Удалить ..."));
    mRenameMap = item(mMaps, "mRenameMap", QStringLiteral("Переименовать ..."));
    separator(mFile, "N5");
    mSetup = item(mFile, "mSetup", QStringLiteral("Настройки ..."));
    separator(mFile, "N1");
    mExit = item(mFile, "mExit", QStringLiteral("Выход"));

    mWin = bar->addMenu(QStringLiteral("Окно"));
    mWin->setObjectName(QStringLiteral("mWin"));
    mFindFbd = item(mWin, "mFindFbd", QStringLiteral("Поиск PLC FBD/KOR ..."));
    mFindKorPlcC = item(mWin, "mFindKorPlcC", QStringLiteral("Поиск PLC C-Скрипт ..."));
    separator(mWin, "N7");
    mNetVars = item(mWin, "mNetVars", QStringLiteral("Сетевые переменные ..."));
    separator(mWin, "N11");
    mNetInterfaces = item(mWin, "mNetInterfaces", QStringLiteral("Сетевые интерфейсы ..."));
    mChart = item(mWin, "mChart", QStringLiteral("Графики ..."));
    mRec = item(mWin, "mRec", QStringLiteral("Записи ..."));

    N8 = bar->addMenu(QStringLiteral("Помощь"));
    N8->setObjectName(QStringLiteral("N8"));
    mHelp = item(N8, "mHelp", QStringLiteral("Справка ..."));
    mVideo = item(N8, "mVideo", QStringLiteral("Обучение ..."));
    mCheckUpdate = item(N8, "mCheckUpdate", QStringLiteral("Проверить обновление ..."));
    separator(N8, "N10");
    mAbout = item(N8, "mAbout", QStringLiteral("О программе ..."));

    // "Справка ..." has no help behind it: it stays in the menu, greyed, as
    // the menu has always shown it.
    mHelp->setEnabled(false);
    // The chart windows come with their list.
    mChart->setEnabled(FormChartList != nullptr);
    mRec->setEnabled(FormChartList != nullptr);

    connect(mProjProperties, &QAction::triggered, this, &TFormKorPlcMain::mProjPropertiesClick);
    connect(mProjectNew, &QAction::triggered, this, &TFormKorPlcMain::mProjectNewClick);
    connect(mProjectOpen, &QAction::triggered, this, &TFormKorPlcMain::mProjectOpenClick);
    connect(mProjectSave, &QAction::triggered, this, &TFormKorPlcMain::mProjectSaveClick);
    connect(mProjectSaveAs, &QAction::triggered, this, &TFormKorPlcMain::mProjectSaveAsClick);
    connect(mProjectOpenFolder, &QAction::triggered, this, &TFormKorPlcMain::mProjectOpenFolderClick);
    connect(mProjectDocuments, &QAction::triggered, this, &TFormKorPlcMain::mProjectDocumentsClick);
    connect(mNetInterfaces, &QAction::triggered, this, &TFormKorPlcMain::mNetInterfacesClick);
    connect(mFindKorPlcC, &QAction::triggered, this, &TFormKorPlcMain::mFindKorPlcCClick);
    connect(mFindFbd, &QAction::triggered, this, &TFormKorPlcMain::mFindFbdClick);
    connect(mCreateNewMap, &QAction::triggered, this, &TFormKorPlcMain::mCreateNewMapClick);
    connect(mDeleteMap, &QAction::triggered, this, &TFormKorPlcMain::mDeleteMapClick);
    connect(mRenameMap, &QAction::triggered, this, &TFormKorPlcMain::mRenameMapClick);
    connect(mSetup, &QAction::triggered, this, &TFormKorPlcMain::mSetupClick);
    connect(mExit, &QAction::triggered, this, &TFormKorPlcMain::mExitClick);
    connect(mVideo, &QAction::triggered, this, &TFormKorPlcMain::mVideoClick);
    connect(mChart, &QAction::triggered, this, &TFormKorPlcMain::mChartClick);
    connect(mRec, &QAction::triggered, this, [this] { OpenRecordViewer(this); });
    connect(mAbout, &QAction::triggered, this, &TFormKorPlcMain::mAboutClick);
    connect(mNetVars, &QAction::triggered, this, [] { ShowNetVarsWindow(); });
    connect(mProjectExportZip, &QAction::triggered, this, &TFormKorPlcMain::mProjectExportZipClick);
    connect(mProjectImportZip, &QAction::triggered, this, &TFormKorPlcMain::mProjectImportZipClick);
    connect(mCheckUpdate, &QAction::triggered, this, &TFormKorPlcMain::mCheckUpdateClick);
    // One update check or download at a time.
    connect(UpdateState(), &TUpdateState::BusyChanged, this, [this](bool busy) { mCheckUpdate->setEnabled(!busy); });
    mCheckUpdate->setEnabled(!IsUpdateBusy());
}

void TFormKorPlcMain::FormCreate()
{
    QDir().mkpath(DataRootDir());
    QDir().mkpath(GetDefaultProjectsDir());
    GetLogDir();

    OpenSettingsIni(QStringLiteral("KorPlcStudio.ini"));
    TFastIni *settings = SettingsIni();
    ProjectInfo.Pict = settings->ReadInteger(kSetup, QStringLiteral("Pict"), 0);
    LocalInterfaceAddress = settings->ReadString(kSetup, QStringLiteral("LocalNetInterface"), QStringLiteral("0.0.0.0"));
    QDir::setCurrent(DataRootDir());

    // Every map thread gets the local interface and hands its results to
    // this window, before it starts.
    SetMapThreadSetup([](TMapThread &thread) {
        thread.SetLocalInterfaceAddress(LocalInterfaceAddress);
        if (FormKorPlcMain && FormKorPlcMain->WorkerResults)
            FormKorPlcMain->WorkerResults->Connect(&thread);
    });
    MapsList.SetPlcIconStyleSource([] { return FormKorPlcMain ? FormKorPlcMain->ProjectInfo.Pict : 0; });

    const QString stored = settings->ReadString(kSetup, QStringLiteral("ProjectName"), QString());
    if (stored.isEmpty() || SanitizeFileName(stored).isEmpty()) {
        SetCurrentProjectName(QString());
        CreateAutoProject();
    } else if (!QFileInfo(GetProjectsDir() + SanitizeFileName(stored)).isDir()) {
        SetCurrentProjectName(QString());
        CreateAutoProject();
    } else if (!OpenProject(stored)) {
        SetCurrentProjectName(QString());
        CreateAutoProject();
    } else {
        TMapsList::SetModified(false);
        const int page = ParamsIni()->ReadInteger(kSetup, QStringLiteral("Page"), GetActivePageIndex());
        if (page >= 0 && page < PageControl1->count())
            PageControl1->setCurrentIndex(page);
    }
    if (!ParamsIni())
        OpenParamsIni(GetDataRootFile(QStringLiteral("params.ini")));

    // The idle moment of the message loop: the event dispatcher is about to
    // wait for events. A zero timer would wake the loop again at once.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TFormKorPlcMain::AppIdle);
    // Key preview: the window sees every key press of its controls before
    // they do (eventFilter, FormKeyDown).
    qApp->installEventFilter(this);

    // Sizes out of the settings dialog's range (a hand-edited file) are
    // brought into it.
    ApplyHintFontSize(settings->ReadInteger(kSetup, QStringLiteral("HintFontSize"), 14));
    ApplyMenuFontSize(settings->ReadInteger(kSetup, QStringLiteral("MenuFontSize"), 12));

    const QString style = settings->ReadString(kSetup, QStringLiteral("Style"), QString());
    if (!style.isEmpty())
        TrySetStyle(style, this);

    UpdateStatusBar();
    Timer1->start();
}

bool TFormKorPlcMain::FormShow()
{
    RestoreFormPosition(this);
    PrepareForm(this);
    StatusBar1->setMinimumHeight(QFontMetrics(StatusBar1->font()).height() + 4);
    menuBar()->setFont(QApplication::font("QMenuBar"));

    // Asked before the window shows anything of the project.
    const TFastIni *settings = SettingsIni();
    if (settings && !settings->ReadString(kSetup, QStringLiteral("Pass"), QString()).isEmpty()) {
        if (ExecFormPassword(this) != mrOk) {
            close();
            if (!m_closed)
                FormClose();
            return false;
        }
    }
    return true;
}

void TFormKorPlcMain::SetCaption(const QString &caption)
{
    setWindowTitle(caption);
}

// --- status bar, timer, keys -------------------------------------------------------

void TFormKorPlcMain::UpdateStatusBar()
{
    auto totals = [](const QString &label, int all, int reachable) {
        if (all == 0)
            return label + QLatin1Char('0');
        return label + QString::number(all) + QStringLiteral(" (доступно: ") + QString::number(reachable)
               + QLatin1Char(')');
    };
    const QString texts[4] = {
        QStringLiteral("Всего карт: ") + QString::number(MapsList.Count()),
        totals(QStringLiteral("Всего PLC FBD: "), MapsList.CountFbdPlcs(), MapsList.CountReachableFbdPlcs()),
        totals(QStringLiteral("Всего PLC CScript: "), MapsList.CountCScriptPlcs(),
               MapsList.CountReachableCScriptPlcs()),
        totals(QStringLiteral("Всего PLC KOR: "), MapsList.CountKorPlcs(), MapsList.CountReachableKorPlcs()),
    };
    for (size_t i = 0; i < StatusPanels.size(); ++i) {
        if (StatusPanels[i]->text() != texts[i])
            StatusPanels[i]->setText(texts[i]);
    }
}

QString TFormKorPlcMain::StatusText(int panel) const
{
    return panel >= 0 && panel < int(StatusPanels.size()) ? StatusPanels[size_t(panel)]->text() : QString();
}

void TFormKorPlcMain::AppIdle()
{
    if (!m_closed)
        UpdateStatusBar();
}

quint32 TFormKorPlcMain::TickCount()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    // Starts well above 0, so that 0 keeps meaning "nothing pending".
    return quint32(clock.elapsed()) + 1000;
}

void TFormKorPlcMain::Timer1Timer()
{
    if (LoadTick != 0) {
        if (quint32(TickCount() - LoadTick) < 1000)
            return;
        LoadTick = 0;
        for (TWindowListKind kind : {TWindowListKind::Charts, TWindowListKind::Fbd, TWindowListKind::FbdEvents,
                                     TWindowListKind::CScriptVars, TWindowListKind::NetVars, TWindowListKind::Kor}) {
            if (TProjectWindowList *list = RegisteredWindowList(kind))
                list->Restore();
        }
        PostProjectLoaded();
    }
    MapsList.RequestParamValues();
}

void TFormKorPlcMain::mChartClick()
{
    OpenChartWindow(this);
}

void TFormKorPlcMain::PostProjectLoaded()
{
    QMetaObject::invokeMethod(this, &TFormKorPlcMain::ProjectLoaded, Qt::QueuedConnection);
}

void TFormKorPlcMain::ProjectLoaded()
{
    if (TProjectWindowList *charts = RegisteredWindowList(TWindowListKind::Charts))
        charts->ProjectLoaded();
}

void TFormKorPlcMain::SetWritingPlc(const TPlc *plc)
{
    PanelProgress->SetWritingPlc(plc ? plc->State()->Id() : 0);
}

void TFormKorPlcMain::CentrePanelProgress()
{
    const QRect client = rect();
    PanelProgress->move((client.width() - PanelProgress->width()) / 2,
                        (client.height() - PanelProgress->height()) / 2);
    PanelProgress->raise();
}

void TFormKorPlcMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (PanelProgress && PanelProgress->isVisible())
        CentrePanelProgress();
}

bool TFormKorPlcMain::eventFilter(QObject *watched, QEvent *event)
{
    // Presses in other windows (dialogs, controller windows) are theirs.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->window() == this && IsNewKeyPress(event, widget))
            FormKeyDown(static_cast<const QKeyEvent *>(event));
        return false;
    }
    if (watched == PanelProgress && (event->type() == QEvent::Show || event->type() == QEvent::Resize))
        CentrePanelProgress();
    return QMainWindow::eventFilter(watched, event);
}

// --- services -------------------------------------------------------------------------

TMapItem *TFormKorPlcMain::GetCurrentMap() const
{
    QWidget *sheet = PageControl1->currentWidget();
    return sheet ? MapsList.FindByFrameOwner(sheet) : nullptr;
}

TPlc *TFormKorPlcMain::AddFbdPlcToCurrentMap(const QString &ip)
{
    return AddPlcToCurrentMap(ip, ptFbd);
}

TPlc *TFormKorPlcMain::AddKorPlcToCurrentMap(const QString &ip)
{
    return AddPlcToCurrentMap(ip, ptKor);
}

TPlc *TFormKorPlcMain::AddPlcToCurrentMap(const QString &ip, int type)
{
    TMapItem *map = GetCurrentMap();
    TFrameMap *frame = map ? map->Frame() : nullptr;
    // The page makes the controller, its session and its undo step, and
    // marks the maps modified; the icon goes where nothing covers it.
    return frame ? frame->CreatePlcAtFreePlace(ip.trimmed(), type) : nullptr;
}

// --- keys -------------------------------------------------------------------------------

namespace {

// The key that carries Z: Qt names it by the letter of the keyboard's
// layout, so the same key under the Russian layout is "Я".
bool IsKeyZ(const QKeyEvent *event)
{
    constexpr int kCyrillicYa = 0x042F;
    return event->key() == Qt::Key_Z || event->key() == kCyrillicYa;
}

} // namespace

bool TFormKorPlcMain::IsNewKeyPress(const QEvent *event, QWidget *widget)
{
    // A press that a control ignores goes on to its parent as the same event
    // object; a new press never starts at the parent of the last receiver
    // unless the focus moved there, which a press itself does not do.
    const bool travelling = event == m_keyPress && widget == m_keyNext;
    m_keyPress = event;
    m_keyNext = widget->parentWidget();
    return !travelling;
}

void TFormKorPlcMain::FormKeyDown(const QKeyEvent *event)
{
    if (m_closed || m_closing)
        return;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if ((modifiers & Qt::ControlModifier) && IsKeyZ(event)) {
        if (modifiers & Qt::ShiftModifier)
            UndoStack.Redo();
        else if (UndoStack.CanUndo())
            UndoStack.Undo();
    }
    if (event->key() == Qt::Key_Delete)
        DeleteOnCurrentMap();
}

void TFormKorPlcMain::DeleteOnCurrentMap()
{
    TMapItem *map = GetCurrentMap();
    TFrameMap *frame = map ? map->Frame() : nullptr;
    if (!frame)
        return;
    // The key acts on the page's selected elements, else on the one the
    // selection frame marks. Controllers are deleted through their own menu
    // only.
    if (frame->SelectedElementCount() > 0) {
        UndoStack.BeginStep(ukDelete);
        frame->DeleteSelected();
        UndoStack.EndStep();
        TMapsList::SetModified(true);
    } else if (frame->ShapeSelect && !frame->ShapeSelect->isHidden()) {
        frame->DeleteCurrentParam();
        frame->DeleteCurrentButton();
        frame->DeleteCurrentCaption();
    }
}

int TFormKorPlcMain::ActivePageIndex() const
{
    return PageControl1->currentIndex();
}

void TFormKorPlcMain::ActivatePage(int index)
{
    if (index >= 0 && index < PageControl1->count())
        PageControl1->setCurrentIndex(index);
}

void GetPlcPictureBaseSize(QSize &size)
{
    size = QSize(kPlcPictureBaseWidth, kPlcPictureBaseHeight);
}

// --- closing -----------------------------------------------------------------------

void TFormKorPlcMain::closeEvent(QCloseEvent *event)
{
    if (m_closed) {
        event->accept();
        return;
    }
    if (m_closing || !FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
    CloseOtherWindows();
}

void TFormKorPlcMain::CloseOtherWindows()
{
    // The program ends with its main window: a window that belongs to no
    // list (a log viewer) would otherwise keep the process running, since
    // Qt quits only when the last window has closed.
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (const QPointer<QWidget> window : windows)
        if (window && window != this && window->isVisible())
            window->close();
}

void TFormKorPlcMain::mExitClick()
{
    close();
}

bool TFormKorPlcMain::FormCloseQuery()
{
    if (TFastIni *params = ParamsIni())
        params->WriteInteger(kSetup, QStringLiteral("Page"), GetActivePageIndex());
    if (!TMapsList::GetModified())
        return true;
    const int answer = ExecFormExit(this);
    if (answer == mrYes) {
        if (CurrentProjectName().isEmpty()) {
            const QString name = AskProjectName(QString());
            if (name.isEmpty())
                return false;
            SetCurrentProjectName(name);
        }
        // A save that failed (its error was shown) keeps the program open
        // rather than dropping the changes.
        return SaveProject();
    }
    if (answer == mrCancel)
        return false;
    return ExecFormExit1(this) == mrOk;
}

void TFormKorPlcMain::FormClose()
{
    if (m_closed || m_closing)
        return;
    m_closing = true;
    MainFormClosing = true;
    // Undo steps may hold controllers taken off their maps: they go before
    // the windows that show controller data and the maps themselves.
    ClearUndoStack();
    // A running update check or download ends with the program.
    AbortUpdate();
    PanelProgress->SetMainFormClosing(true);
    Timer1->stop();
    qApp->removeEventFilter(this);
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        disconnect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TFormKorPlcMain::AppIdle);

    CloseList(TWindowListKind::RecordViewer);
    if (TProjectWindowList *charts = RegisteredWindowList(TWindowListKind::Charts)) {
        charts->SaveState();
        if (!charts->SaveError().isEmpty())
            ShowMessageError(this, QStringLiteral("Не удаётся записать файл:\n") + charts->SaveError(), kError);
        charts->CloseAll();
    }
    SaveAndClose(TWindowListKind::Fbd);
    SaveAndClose(TWindowListKind::FbdEvents);
    SaveAndClose(TWindowListKind::CScriptVars);
    SaveAndClose(TWindowListKind::Kor);
    SaveAndClose(TWindowListKind::NetVars);
    CloseFormDocuments();

    if (TFastIni *settings = SettingsIni())
        settings->WriteString(kSetup, QStringLiteral("ProjectName"), CurrentProjectName());
    SaveFormPosition(this);

    // Every map page stops and joins its thread; results still queued for
    // the user interface find no controller afterwards and are dropped.
    MapsList.Clear();
    // No event loop shows them after this: the button writes the stops
    // dropped are reported now.
    WorkerResults->ShowDroppedSetPoints();
    CloseParamsIni();
    CloseSettingsIni();
    m_closed = true;
    m_closing = false;
}

// --- project ------------------------------------------------------------------------

void TFormKorPlcMain::CloseWindowLists(bool withNetVars)
{
    CloseList(TWindowListKind::Charts);
    CloseList(TWindowListKind::Fbd);
    CloseList(TWindowListKind::FbdEvents);
    CloseList(TWindowListKind::CScriptVars);
    if (withNetVars)
        CloseList(TWindowListKind::NetVars);
    CloseList(TWindowListKind::Kor);
}

QString TFormKorPlcMain::SaveWindowLists()
{
    QString why;
    for (TWindowListKind kind : {TWindowListKind::Charts, TWindowListKind::Fbd, TWindowListKind::FbdEvents,
                                 TWindowListKind::CScriptVars, TWindowListKind::NetVars, TWindowListKind::Kor}) {
        if (TProjectWindowList *list = RegisteredWindowList(kind)) {
            list->SaveState();
            if (!list->SaveError().isEmpty())
                why += (why.isEmpty() ? QString() : QStringLiteral("\n")) + list->SaveError();
        }
    }
    return why;
}

void TFormKorPlcMain::CreateAutoProject()
{
    CloseWindowLists(false);
    ProjectInfo.Clear();
    SetCurrentProjectName(GetNextAutoProjectName());
    if (!EnsureProjectFolder())
        return;
    AddMapPage(kFirstMap, kFirstMap);
    ProjectInfo.Created = FormatProjectCreated(DateTimeToQDateTime(Now()));
    ProjectInfo.Version = QStringLiteral("1.0");
    ProjectInfo.Description = QStringLiteral("Проект создан автоматически...");
    WriteProjectIni();
    OpenParamsIni(GetProjectDir() + QLatin1String(kParamsFileName));
    SetCaption(CurrentProjectName());
}

bool TFormKorPlcMain::OpenProject(const QString &name)
{
    // Everything is checked and read before the open project is touched, so
    // a project that cannot be opened leaves the open one as it was, its name
    // included: the next save still goes to its own folder.
    const QString folderName = SanitizeFileName(name);
    const QString folder = GetProjectsDir() + folderName + QLatin1Char('/');
    if (folderName.isEmpty() || !QFileInfo(folder).isDir()) {
        ShowMessageError(this, QStringLiteral("Не найден каталог проекта:\n") + folder, kError);
        return false;
    }
    const QString file = folder + QLatin1String(kProjectFileName);
    if (!QFileInfo(file).isFile()) {
        ShowMessageError(this, QStringLiteral("Не найден файл project.ini:\n") + file, kError);
        return false;
    }
    TProjectInfo info = ProjectInfo;
    QStringList folders;
    QString why;
    if (!ReadProjectFile(file, info, folders, &why)) {
        ShowMessageError(this, QStringLiteral("Не удаётся прочитать файл проекта:\n") + why, kError);
        return false;
    }

    CloseProject();
    SetCurrentProjectName(folderName);
    ProjectInfo = info;
    for (const QString &map : folders) {
        // A folder name read from the file becomes a path only when it is one
        // folder inside the project folder.
        if (!IsValidMapFolder(map, &why)) {
            ShowMessageError(this, QStringLiteral("Карта \"") + map + QStringLiteral("\" не загружена:\n") + why,
                             kError);
            continue;
        }
        LoadMap(map);
    }
    MapsList.ResolveParamPlcs();
    TMapsList::SetModified(false);
    OpenParamsIni(GetProjectDir() + QLatin1String(kParamsFileName));
    LoadTick = TickCount();
    SetCaption(CurrentProjectName());
    return true;
}

bool TFormKorPlcMain::LoadMap(const QString &folder)
{
    if (!IsValidMapFolder(folder))
        return false;
    const QString path = GetProjectDir() + folder + QLatin1Char('/');
    if (!QFileInfo(path).isDir())
        return false;
    const QString file = path + QString::fromUtf16(kMapFileName);
    if (!QFileInfo(file).isFile())
        return false;
    const TFastIni ini(file);
    TMapItem *map = AddMapPage(folder, ReadMapName(ini));
    if (!map)
        return false;
    map->LoadFromIni(ini);
    if (TFrameMap *frame = map->Frame())
        frame->RestartMapThread();
    return true;
}

TMapItem *TFormKorPlcMain::AddMapPage(const QString &folder, const QString &name)
{
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("TabSheet"));
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    const int index = PageControl1->addTab(sheet, name);
    PageControl1->setCurrentIndex(index);

    TMapItem *map = MapsList.FindOrAdd(sheet, name);
    map->SetFolder(folder);
    map->SetPage(sheet);
    PageControl1->setTabText(PageControl1->indexOf(sheet), map->Name());
    if (TFrameMap *frame = map->Frame()) {
        if (frame->parentWidget() == sheet)
            layout->addWidget(frame);
    }
    TMapsList::SetModified(true);
    return map;
}

void TFormKorPlcMain::CloseProject()
{
    // No step of this project may reach into the next one.
    ClearUndoStack();
    CloseList(TWindowListKind::RecordViewer);
    CloseWindowLists(true);
    // Its view and place go into this project's params.ini, and it never
    // lists one project while acting on the next.
    CloseFormDocuments();
    MapsList.Clear();
    CloseParamsIni();
    SetCaption(kMainCaption);
}

bool TFormKorPlcMain::SaveIfModified()
{
    FlushParamsIni();
    if (!TMapsList::GetModified())
        return true;
    const int answer = ExecFormExit(this);
    if (answer == mrCancel)
        return false;
    if (answer != mrYes)
        return true;
    return SaveModifiedProject();
}

bool TFormKorPlcMain::SaveModifiedProject()
{
    if (CurrentProjectName().isEmpty()) {
        SetCurrentProjectName(AskProjectName(QString()));
        if (CurrentProjectName().isEmpty())
            return false;
    }
    // A failed save (its error was shown) stops the caller: replacing the
    // project now would drop the changes.
    return SaveProject();
}

QString TFormKorPlcMain::AskProjectName(const QString &proposal)
{
    TFormNewProj dialog(this);
    FormNewProj = &dialog;
    dialog.EditName->setText(proposal);
    const int result = dialog.exec();
    const QString name = result == mrOk ? dialog.GetProjectName() : QString();
    FormNewProj = nullptr;
    return name;
}

bool TFormKorPlcMain::SaveProject()
{
    QString why = SaveWindowLists();
    bool ok = true;
    if (!why.isEmpty()) {
        ShowMessageError(this, QStringLiteral("Не удаётся записать файл:\n") + why, kError);
        ok = false;
        why.clear();
    }
    if (!FlushParamsIni(&why)) {
        ShowMessageError(this, QStringLiteral("Не удаётся записать файл:\n") + why, kError);
        ok = false;
    }
    if (!EnsureProjectFolder())
        return false;
    if (!WriteProjectIni())
        ok = false;
    SetCaption(CurrentProjectName());
    return ok;
}

bool TFormKorPlcMain::EnsureProjectFolder()
{
    SetCurrentProjectName(SanitizeFileName(CurrentProjectName()));
    if (CurrentProjectName().isEmpty()) {
        ShowMessageError(this, QStringLiteral("Не задано имя проекта! Используйте \"Проект/Сохранить как\" ..."),
                         kError);
        return false;
    }
    const QString folder = GetProjectDir();
    QDir().mkpath(folder);
    if (!QFileInfo(folder).isDir()) {
        ShowMessageError(this, QStringLiteral("Не удаётся создать каталог проекта:\n") + folder, kError);
        return false;
    }
    return true;
}

bool TFormKorPlcMain::WriteProjectIni()
{
    if (!EnsureProjectFolder())
        return false;
    bool ok = true;
    QStringList folders;
    for (int i = 0; i < MapsList.Count(); ++i) {
        TMapItem *map = MapsList.Get(i);
        if (map->Folder().isEmpty())
            continue;
        folders.append(map->Folder());
        if (!SaveMap(map))
            ok = false;
    }
    MapsList.CreateFolders();
    QString why;
    if (!WriteProjectFile(GetProjectDir() + QLatin1String(kProjectFileName), ProjectInfo, folders, &why)) {
        ShowMessageError(this, QStringLiteral("Не удаётся записать файл проекта:\n") + why, kError);
        ok = false;
    }
    // Cleared only when everything is on disk: a failed write keeps the
    // question at the next close or project change.
    if (ok)
        TMapsList::SetModified(false);
    return ok;
}

bool TFormKorPlcMain::SaveMap(TMapItem *map)
{
    if (!EnsureProjectFolder())
        return false;
    if (map->Folder().isEmpty()) {
        ShowMessageError(this, QStringLiteral("Не задано имя каталога карты! Задайте имя каталога ..."), kError);
        return false;
    }
    const QString folder = GetProjectDir() + map->Folder();
    QDir().mkdir(folder);
    if (!QFileInfo(folder).isDir()) {
        ShowMessageError(this, QStringLiteral("Не удаётся создать каталог карты:\n") + folder, kError);
        return false;
    }
    QString why;
    if (!map->SaveToFile(&why)) {
        ShowMessageError(this, QStringLiteral("Не удаётся записать файл карты:\n") + why, kError);
        return false;
    }
    return true;
}

void TFormKorPlcMain::MoveParamsIniToProject()
{
    FlushParamsIni();
    QByteArray text;
    if (const TFastIni *params = ParamsIni()) {
        QFile old(params->FileName());
        if (old.open(QIODevice::ReadOnly))
            text = old.readAll();
    }
    const QString folder = GetProjectDir();
    if (CurrentProjectName().isEmpty() || !QDir().mkpath(folder))
        return;  // the save that follows reports it
    const QString path = folder + QLatin1String(kParamsFileName);
    if (!text.isEmpty())
        WriteWholeFile(path, text);
    OpenParamsIni(path);
}

// --- menu commands ---------------------------------------------------------------------

void TFormKorPlcMain::mProjectNewClick()
{
    if (!SaveIfModified())
        return;
    const QString name = AskProjectName(QString());
    if (name.isEmpty())
        return;
    CloseProject();
    SetCurrentProjectName(name);
    AddMapPage(kFirstMap, kFirstMap);
    ProjectInfo.Clear();
    ProjectInfo.Created = FormatProjectCreated(DateTimeToQDateTime(Now()));
    ProjectInfo.Version = QStringLiteral("1.0");
    WriteProjectIni();
    OpenParamsIni(GetProjectDir() + QLatin1String(kParamsFileName));
    SetCaption(CurrentProjectName());
}

void TFormKorPlcMain::mProjectOpenClick()
{
    TFormSelProj dialog(this);
    FormSelProj = &dialog;
    const int result = dialog.exec();
    const QString name = dialog.GetSelectedProjectName();
    FormSelProj = nullptr;
    if (result != mrOk || name.isEmpty())
        return;
    if (!SaveIfModified())
        return;
    OpenProject(name);
}

void TFormKorPlcMain::mProjectSaveClick()
{
    SaveProject();
}

void TFormKorPlcMain::mProjectSaveAsClick()
{
    const QString name = AskProjectName(QString());
    if (name.isEmpty())
        return;
    SetCurrentProjectName(name);
    MoveParamsIniToProject();
    SaveProject();
    // The documents are those of the project under its new name now.
    RefillFormDocuments();
}

void TFormKorPlcMain::mCreateNewMapClick()
{
    TFormNewMap dialog(this);
    if (dialog.exec() != mrOk)
        return;
    const QString name = dialog.GetMapName();
    const QString folder = dialog.GetMapFolder();
    if (name.isEmpty() || !IsValidMapFolder(folder) || MapsList.IndexOfFolder(folder) >= 0)
        return;
    // Written with the next save; it gets a map thread with its first
    // controller.
    AddMapPage(folder, name);
}

void TFormKorPlcMain::mRenameMapClick()
{
    TMapItem *map = MapsList.FindByPage(PageControl1->currentWidget());
    if (!map)
        return;
    TFormNewMap dialog(this);
    dialog.SetRenameMode(map);
    if (dialog.exec() != mrOk)
        return;
    const QString name = dialog.GetMapName();
    const QString folder = dialog.GetMapFolder();
    if (!name.isEmpty() && name != map->Name()) {
        map->SetName(name);
        PageControl1->setTabText(PageControl1->currentIndex(), name);
        TMapsList::SetModified(true);
    }
    if (folder != map->Folder() && IsValidMapFolder(folder))
        RenameMapFolder(map, folder);
}

bool TFormKorPlcMain::RenameMapFolder(TMapItem *map, const QString &folder)
{
    const QString oldFolder = map->Folder();
    const QString oldPath = map->GetFolderPath();
    if (!oldPath.isEmpty() && QFileInfo(oldPath).isDir()) {
        // The folder on disk and project.ini on disk must agree at every
        // moment, whether or not the project is saved later: the folder is
        // renamed (never onto an existing one) and project.ini follows at
        // once; when it cannot, the folder goes back.
        const QString from = GetProjectDir() + oldFolder;
        const QString to = GetProjectDir() + folder;
        QString why;
        if (!RenameNoReplace(from, to, &why)) {
            ShowMessageError(this, QStringLiteral("Не удаётся переименовать каталог карты:\n") + why, kError);
            return false;
        }
        if (!RenameMapFolderInProjectFile(GetProjectDir() + QLatin1String(kProjectFileName), oldFolder, folder,
                                          &why)) {
            QString back;
            RenameNoReplace(to, from, &back);
            ShowMessageError(this,
                             QStringLiteral("Не удаётся записать файл проекта:\n") + why
                                 + QStringLiteral("\nКаталог карты не переименован."),
                             kError);
            return false;
        }
    }
    if (!map->SetFolder(folder))
        return false;
    // The controllers' logs now live in the new folder.
    if (TPlcList *plcs = map->Plcs())
        for (int i = 0; i < plcs->Count(); ++i)
            plcs->Get(i)->Refresh();
    TMapsList::SetModified(true);
    return true;
}

void TFormKorPlcMain::mDeleteMapClick()
{
    TFormSelMap dialog(this);
    FormSelMap = &dialog;
    dialog.setWindowTitle(QStringLiteral("Выберите карту, которую нужно удалить"));
    dialog.CheckBoxDeleteDir->show();
    const int result = dialog.exec();
    const int index = dialog.GetSelectedIndex();
    const bool deleteFolder = dialog.CheckBoxDeleteDir->isChecked();
    FormSelMap = nullptr;
    if (result != mrOk)
        return;
    TMapItem *map = MapsList.Get(index);
    if (!map)
        return;
    if (!ConfirmMapDelete(map, deleteFolder))
        return;
    const QString folder = map->Folder();
    // The steps may hold elements of that map, and the maps after it change
    // their page index: the whole history goes, before the map does.
    ClearUndoStack();
    // The page and its thread go first, so nothing writes into the folder
    // while it is deleted. Never the project folder itself.
    MapsList.Delete(index);
    if (deleteFolder && IsValidMapFolder(folder))
        DeleteFolderTree(GetProjectDir(), folder);
    TMapsList::SetModified(true);
}

bool TFormKorPlcMain::ConfirmMapDelete(const TMapItem *map, bool deleteFolder)
{
    // A map with no element, whose folder holds nothing but its own files
    // (or stays), goes without a question.
    const QString question = MapDeleteQuestion(map->Name(), map->Folder(), map->Contents(), deleteFolder);
    return question.isEmpty() || AskYesNo(this, question, QStringLiteral("Внимание"));
}

void TFormKorPlcMain::mProjectOpenFolderClick()
{
    if (EnsureProjectFolder())
        ShellOpen(GetProjectDir());
}

void TFormKorPlcMain::mProjectDocumentsClick()
{
    ShowFormDocuments(this);
}

void TFormKorPlcMain::mNetInterfacesClick()
{
    ShowFormNetInterfaces(this);
}

void TFormKorPlcMain::mFindKorPlcCClick()
{
    auto form = std::make_unique<TFormFindKor>(this);
    FormFindKor = form.get();
    const int result = form->exec();
    form.reset();
    FormFindKor = nullptr;
    // The properties dialog of the new controller opens with the address
    // preset; without a map page nothing is added.
    if (result == mrOk)
        AddPlcToCurrentMap(IpToStr(TFormFindKor::SelectedIp), ptCScript);
}

void TFormKorPlcMain::mFindFbdClick()
{
    ExecFormEthFind(this);
}

void TFormKorPlcMain::mProjPropertiesClick()
{
    // Held by a guard: closing the program while the dialog is up frees it
    // with the window. The dialog has written any change into ProjectInfo by
    // the time it closes.
    QPointer<TFormProjProp> dialog = new TFormProjProp(this, ProjectInfo);
    FormProjProp = dialog;
    dialog->exec();
    FormProjProp = nullptr;
    delete dialog.data();
}

void TFormKorPlcMain::mSetupClick()
{
    TFastIni *settings = SettingsIni();
    const QString stored = settings ? settings->ReadString(kSetup, QStringLiteral("Style"), QString()) : QString();
    // Cancel takes previews back to the look the program had, also when no
    // style is stored (the start-up style is in effect then).
    const QString before = ActiveStyleName();

    int result = mrNone;
    QString chosenStyle;
    QString newProjectsDir;
    bool projectsDirChanged = false;
    {
        QPointer<TFormSetup> dialog = new TFormSetup(this);
        FormSetup = dialog;
        result = dialog->exec();
        if (dialog) {
            chosenStyle = dialog->ChosenStyle;
            newProjectsDir = dialog->NewProjectsDir;
            projectsDirChanged = dialog->ProjectsDirChanged;
        }
        FormSetup = nullptr;
        delete dialog.data();
    }

    if (result != mrOk) {
        if (ActiveStyleName() != before)
            TrySetStyle(before, this);
        return;
    }
    if (chosenStyle != stored) {
        // A style that cannot be applied says so; it is stored all the same.
        TrySetStyle(chosenStyle, this);
        if (settings)
            settings->WriteString(kSetup, QStringLiteral("Style"), chosenStyle);
    }
    if (projectsDirChanged)
        ChangeProjectsDir(newProjectsDir);

    // On disk at once, not only when the program ends.
    if (settings && !settings->Save())
        ShowMessageError(this, QStringLiteral("Не удаётся записать файл настроек:\n") + settings->LastError(), kError);
}

void TFormKorPlcMain::ChangeProjectsDir(const QString &folder)
{
    // Made or found before anything of the open project is touched.
    bool made = false;
    if (!folder.isEmpty()) {
        made = !QFileInfo::exists(folder) && QDir().mkdir(folder);
        if (!QFileInfo(folder).isDir()) {
            ShowMessageError(this, QStringLiteral("Не удаётся создать каталог проектов:\n") + folder, kError);
            return;
        }
    }
    if (!SaveIfModified()) {
        // Called off: a folder made just now goes again, and only while
        // nothing was put into it (rmdir refuses a folder that is not empty).
        if (made)
            QDir().rmdir(folder);
        ShowMessageError(this,
                         QStringLiteral("Не удалось установить новое расположение всех проектов т.к. "
                                        "текущий проект не сохранён !..."),
                         kError);
        return;
    }
    CloseProject();
    // Projects are never moved or copied between the two folders.
    if (TFastIni *settings = SettingsIni())
        settings->WriteString(kSetup, QStringLiteral("ProjectsDir"), folder);
    SetCurrentProjectName(QString());
    CreateAutoProject();
    if (!ParamsIni())
        OpenParamsIni(GetDataRootFile(QStringLiteral("params.ini")));
}

void TFormKorPlcMain::mVideoClick()
{
    ShellOpen(QLatin1String(kAboutVideoChannel));
}

void TFormKorPlcMain::mAboutClick()
{
    TFormAbout about(this);
    about.exec();
}

void TFormKorPlcMain::mProjectExportZipClick()
{
    const QString proposal =
        CurrentProjectName() + DateTimeToQDateTime(Now()).toString(QStringLiteral("_dd_MM_yyyy"));
    const QString path = SelectSaveFile(this, QStringLiteral("Экспорт в ZIP файл"), QDir::currentPath() + '/' + proposal,
                                        QStringLiteral("ZIP файлы (*.zip);;Все файлы (*.*)"), QStringLiteral("zip"));
    if (path.isEmpty())
        return;
    // The archive holds the project as it was last saved: unsaved changes
    // are not saved first.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString why;
    QStringList leftOut;
    const bool ok = ExportFolderToZip(GetProjectDir(), path, &why, &leftOut);
    QApplication::restoreOverrideCursor();
    if (!ok)
        ShowMessageError(this, QStringLiteral("Не удалось экспортировать проект в ZIP файл:\n") + why, kError);
    else if (!leftOut.isEmpty())
        ShowMessageError(this,
                         QStringLiteral("Проект экспортирован в ZIP файл, но без этих файлов и папок: "
                                        "их имена в архиве читались бы как другой путь:\n")
                             + leftOut.join(QLatin1Char('\n')),
                         kError);
}

void TFormKorPlcMain::mProjectImportZipClick()
{
    const QString zip = SelectOpenFile(this, QStringLiteral("Импорт из ZIP файла"), QDir::currentPath(),
                                       QStringLiteral("ZIP файлы (*.zip)"));
    if (zip.isEmpty())
        return;
    const QString name = AskProjectName(QFileInfo(zip).completeBaseName());
    if (name.isEmpty())
        return;
    QString why;
    bool ok = false;
    {
        // The name dialog leaves the screen before the unpacking holds the
        // program for seconds.
        const TLongStepCursor wait;
        ok = ImportZipAsFolder(zip, GetProjectsDir(), name, &why);
    }
    if (!ok) {
        ShowMessageError(this, QStringLiteral("Не удалось импортировать проект из ZIP файла:\n") + why, kError);
        return;
    }
    if (AskYesNo(this, QStringLiteral("Открыть проект \"") + name + QStringLiteral("\" ?"), QStringLiteral("Внимание"))
        && SaveIfModified())
        OpenProject(name);
}

void TFormKorPlcMain::mCheckUpdateClick()
{
    CheckForUpdate(this);
}
