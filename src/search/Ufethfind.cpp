/*
 * A modal search window that finds devices on every local interface, shows what each has reported
 * and writes changed settings back. FormCreate starts one search thread for each local address,
 * and each datagram received comes to OnSearchAnswer. OnSearchAnswer decodes it into Devices and
 * adds or updates the tree row at the same index, since rows and records are appended and cleared
 * together. ShowSelectedDevice fills the pages from the selected record, and the write buttons
 * turn edited fields into a request that SendDeviceCommand sends through the thread that last
 * heard the device. PendingWrite makes the next answer from that device report the outcome of the
 * write.
 */
#include "search/Ufethfind.h"

#include "maps/Mapshost.h"
#include "maps/Mapslist.h"
#include "plc/Plc.h"
#include "search/Timezonenames.h"
#include "search/Ufrgraph.h"
#include "shell/Codepage.h"
#include "shell/Dialogs.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/FastiniWidgets.h"
#include "shell/Folderview.h"
#include "shell/Funcpos.h"
#include "shell/Funcval.h"
#include "shell/Settings.h"
#include "shell/SettingsUi.h"
#include "shell/Tdatetime.h"
#include "shell/Mainwindow.h"
#include "shell/Ufviewtext.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdlib>

// Set by ExecFormEthFind while the dialog runs. The destructor clears it only while it still
// points at this form.
QPointer<TFormEthFind> FormEthFind;

namespace {

const QString kSection = QStringLiteral("FormEthFind");
const QString kGraphSection = QStringLiteral("GraphFIND2");
// The default width of the device list in a window 985 pixels wide. It is also the default for the
// stored Panel value.
constexpr int kPanelDesignWidth = 537;
// The longest text part of a log line, in bytes.
constexpr int kMaxLogText = 1023;
// Column 0 of each row holds the address of its record under this role.
constexpr int kRecordRole = Qt::UserRole + 1;

// The marks on the activity graph.
constexpr int kMarkSearch = 127;
// Mark heights on a graph whose maximum is 127: a search reaches the top, and a rejected datagram
// about a quarter of it.
constexpr int kMarkRejected = 32;
constexpr int kMarkNew = 100;
constexpr int kMarkKnown = 64;

// An absent holder gives an empty text, so a field no answer has carried shows blank.
QString Wide(const TFindHolder<QString> &h)
{
    return h.Present ? h.Value : QString();
}

QString Ansi(const TFindHolder<QByteArray> &h)
{
    return AnsiToString(AnsiHolderText(h));
}

QString Ip(const TFindHolder<TIpAddress> &h)
{
    return AnsiToString(IpHolderText(h));
}

} // namespace

// Runs the dialog modally. The form is destroyed as soon as exec returns, and its destructor stops
// the timers and frees the threads.
void ExecFormEthFind(QWidget *owner)
{
    auto form = std::make_unique<TFormEthFind>(owner);
    FormEthFind = form.get();
    form->exec();
    form.reset();
}

TFormEthFind::TFormEthFind(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormEthFind"));
    setWindowTitle(QStringLiteral("ETHERNET поиск v2"));
    resize(985, 557);
    QFont f = font();
    f.setFamily(QStringLiteral("Tahoma"));
    setFont(f);
    // The map actions are stored as callbacks. ShowSelectedDevice and the add buttons check that a
    // callback is set before calling it.
    IpInProject = [](const QString &ip) { return MapsList.FindPlcByIp(ip) != nullptr; };
    AddFbdPlc = [](const QString &ip) {
        if (TMapsHost *host = MapsHost())
            host->AddPlcToCurrentMap(ip, ptFbd);
    };
    AddKorPlc = [](const QString &ip) {
        if (TMapsHost *host = MapsHost())
            host->AddPlcToCurrentMap(ip, ptKor);
    };
    BuildControls();
    PageControl1->setCurrentWidget(TabSheetInfo);
    // The zone list is filled before any device is shown, and is left with no item selected.
    for (const char *name : TimeZoneNames)
        ComboBoxTimeZone->addItem(QString::fromLatin1(name));
    ComboBoxTimeZone->setCurrentIndex(-1);
    PrepareForm(this);
    ReserveStatusLines();
    // FormCreate starts the threads, so it runs last, once every control exists.
    FormCreate();
}

TFormEthFind::~TFormEthFind()
{
    // The timers are stopped and m_closed is set before the threads are freed, so a late answer or
    // log callback returns at its m_closed check.
    Timer1->stop();
    Timer2->stop();
    m_closed = true;
    Threads.Free();
    if (FormEthFind == this)
        FormEthFind = nullptr;
}

// Creates every widget and connects every signal. Nothing here reads settings or starts threads.
void TFormEthFind::BuildControls()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // FormShow reaches this splitter as PanelMain's parent, so the device panel must stay a direct
    // child of it.
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    root->addWidget(splitter, 1);

    // The device list.
    PanelMain = new QWidget(splitter);
    PanelMain->setObjectName(QStringLiteral("PanelMain"));
    auto *mainLayout = new QVBoxLayout(PanelMain);
    mainLayout->setContentsMargins(2, 2, 2, 2);
    auto *header = new QHBoxLayout;
    PanelHeader = new QLabel(QStringLiteral("Обнаруженные устройства"), PanelMain);
    PanelHeader->setObjectName(QStringLiteral("PanelHeader"));
    SpeedButton1 = new QToolButton(PanelMain);
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    SpeedButton1->setToolTip(QStringLiteral("Выполнить поиск"));
    SpeedButton2 = new QToolButton(PanelMain);
    SpeedButton2->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    SpeedButton2->setToolTip(QStringLiteral("Очистить список"));
    header->addWidget(PanelHeader, 1);
    header->addWidget(SpeedButton1);
    header->addWidget(SpeedButton2);
    mainLayout->addLayout(header);
    ListView1 = new QTreeWidget(PanelMain);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    // A flat list with one top-level row per record, in the order of Devices.
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setHeaderLabels({QStringLiteral("Устройство"), QStringLiteral("Название"), QStringLiteral("IP"),
                                QStringLiteral("MAC")});
    ListView1->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (int c = 1; c < 4; ++c)
        ListView1->headerItem()->setTextAlignment(c, Qt::AlignCenter);
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    mainLayout->addWidget(ListView1, 1);
    auto *panel1 = new QHBoxLayout;
    ButtonAddFbd = new QPushButton(QStringLiteral("Добавить PLC FBD"), PanelMain);
    ButtonAddKor = new QPushButton(QStringLiteral("Добавить PLC KOR"), PanelMain);
    ButtonAddFbd->setEnabled(false);
    ButtonAddKor->setEnabled(false);
    panel1->addWidget(ButtonAddFbd);
    panel1->addWidget(ButtonAddKor);
    panel1->addStretch(1);
    mainLayout->addLayout(panel1);

    // The pages.
    PanelParams = new QWidget(splitter);
    PanelParams->setObjectName(QStringLiteral("PanelParams"));
    auto *paramsLayout = new QVBoxLayout(PanelParams);
    paramsLayout->setContentsMargins(2, 2, 2, 2);
    PageControl1 = new QTabWidget(PanelParams);
    paramsLayout->addWidget(PageControl1, 1);
    const auto valueLabel = [](QWidget *parent) {
        auto *l = new QLabel(parent);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };

    TabSheetInfo = new QWidget;
    auto *info = new QFormLayout(TabSheetInfo);
    LabelName = valueLabel(TabSheetInfo);
    LabelVersion = valueLabel(TabSheetInfo);
    LabelSerNum = valueLabel(TabSheetInfo);
    LabelProd = valueLabel(TabSheetInfo);
    LabelCurIP = valueLabel(TabSheetInfo);
    LabelCurMask = valueLabel(TabSheetInfo);
    LabelGateway = valueLabel(TabSheetInfo);
    LabelLocalInterface = valueLabel(TabSheetInfo);
    LabelCurTime = valueLabel(TabSheetInfo);
    LabelTimeDelta = valueLabel(TabSheetInfo);
    info->addRow(QStringLiteral("Название:"), LabelName);
    info->addRow(QStringLiteral("Версия ПО:"), LabelVersion);
    info->addRow(QStringLiteral("Серийный номер:"), LabelSerNum);
    info->addRow(QStringLiteral("Дата производства:"), LabelProd);
    info->addRow(QStringLiteral("Текущий IP:"), LabelCurIP);
    info->addRow(QStringLiteral("Текущая маска:"), LabelCurMask);
    info->addRow(QStringLiteral("Текущий шлюз:"), LabelGateway);
    info->addRow(QStringLiteral("Интерфейс:"), LabelLocalInterface);
    info->addRow(QStringLiteral("Время UTC:"), LabelCurTime);
    info->addRow(QStringLiteral("Уход часов:"), LabelTimeDelta);
    ButtonTime = new QPushButton(QStringLiteral("Установить время"), TabSheetInfo);
    info->addRow(QString(), ButtonTime);
    PageControl1->addTab(TabSheetInfo, QStringLiteral("Информация"));

    TabSheetNetWork = new QWidget;
    auto *net = new QFormLayout(TabSheetNetWork);
    EditNetName = new QLineEdit(TabSheetNetWork);
    net->addRow(QStringLiteral("Сетевое имя:"), EditNetName);
    auto *dhcp = new QGroupBox(QStringLiteral(" Настройки сети "), TabSheetNetWork);
    dhcp->setObjectName(QStringLiteral("RadioGroupDHCP"));
    auto *dhcpLayout = new QVBoxLayout(dhcp);
    RadioDhcpAuto = new QRadioButton(QStringLiteral("Получить автоматически"), dhcp);
    RadioDhcpManual = new QRadioButton(QStringLiteral("Назначить вручную"), dhcp);
    dhcpLayout->addWidget(RadioDhcpAuto);
    dhcpLayout->addWidget(RadioDhcpManual);
    // The group keeps the two radio buttons mutually exclusive.
    auto *dhcpGroup = new QButtonGroup(dhcp);
    dhcpGroup->addButton(RadioDhcpAuto, 0);
    dhcpGroup->addButton(RadioDhcpManual, 1);
    net->addRow(dhcp);
    EditIP = new QLineEdit(TabSheetNetWork);
    EditMask = new QLineEdit(TabSheetNetWork);
    EditGateway = new QLineEdit(TabSheetNetWork);
    EditDns1 = new QLineEdit(TabSheetNetWork);
    EditDns2 = new QLineEdit(TabSheetNetWork);
    net->addRow(QStringLiteral("IP:"), EditIP);
    net->addRow(QStringLiteral("Маска подсети:"), EditMask);
    net->addRow(QStringLiteral("Шлюз:"), EditGateway);
    net->addRow(QStringLiteral("DNS1:"), EditDns1);
    net->addRow(QStringLiteral("DNS2:"), EditDns2);
    ButtonUpdateNetwork = new QPushButton(QStringLiteral("Записать"), TabSheetNetWork);
    net->addRow(QString(), ButtonUpdateNetwork);
    PageControl1->addTab(TabSheetNetWork, QStringLiteral("Сеть"));

    TabSheetRS485 = new QWidget;
    auto *sys = new QFormLayout(TabSheetRS485);
    LabelText = new QLabel(QStringLiteral("Описание:"), TabSheetRS485);
    EditText = new QLineEdit(TabSheetRS485);
    LabelLoc = new QLabel(QStringLiteral("Размещение:"), TabSheetRS485);
    EditLoc = new QLineEdit(TabSheetRS485);
    LabelTimeZone = new QLabel(QStringLiteral("Часовой пояс:"), TabSheetRS485);
    ComboBoxTimeZone = new QComboBox(TabSheetRS485);
    ComboBoxTimeZone->setEditable(false);
    LabelNtp1 = new QLabel(QStringLiteral("NTP1:"), TabSheetRS485);
    EditNtp1 = new QLineEdit(TabSheetRS485);
    LabelNtp2 = new QLabel(QStringLiteral("NTP2:"), TabSheetRS485);
    EditNtp2 = new QLineEdit(TabSheetRS485);
    sys->addRow(LabelText, EditText);
    sys->addRow(LabelLoc, EditLoc);
    sys->addRow(LabelTimeZone, ComboBoxTimeZone);
    sys->addRow(LabelNtp1, EditNtp1);
    sys->addRow(LabelNtp2, EditNtp2);
    ButtonUpdateSystem = new QPushButton(QStringLiteral("Записать"), TabSheetRS485);
    sys->addRow(QString(), ButtonUpdateSystem);
    PageControl1->addTab(TabSheetRS485, QStringLiteral("Система"));

    TabSheetPassword = new QWidget;
    auto *pass = new QFormLayout(TabSheetPassword);
    EditPassword = new QLineEdit(TabSheetPassword);
    LabelRetype = new QLabel(QStringLiteral("Повторите пароль:"), TabSheetPassword);
    EditPassword1 = new QLineEdit(TabSheetPassword);
    CheckBoxShowPassword = new QCheckBox(QStringLiteral("Показать пароль"), TabSheetPassword);
    ButtonUpdatePassword = new QPushButton(QStringLiteral("Записать"), TabSheetPassword);
    pass->addRow(QStringLiteral("Новый пароль:"), EditPassword);
    pass->addRow(LabelRetype, EditPassword1);
    pass->addRow(QString(), CheckBoxShowPassword);
    pass->addRow(QString(), ButtonUpdatePassword);
    PageControl1->addTab(TabSheetPassword, QStringLiteral("Безопасность"));

    // ShowSelectedDevice shows this panel only for a device whose flags have bit 0 set.
    PanelPass = new QWidget(PanelParams);
    PanelPass->setObjectName(QStringLiteral("PanelPass"));
    auto *passPanel = new QFormLayout(PanelPass);
    auto *attention = new QLabel(QStringLiteral("ВНИМАНИЕ! Для записи требуется пароль"), PanelPass);
    QFont bold = attention->font();
    bold.setBold(true);
    attention->setFont(bold);
    passPanel->addRow(attention);
    EditWritePass = new QLineEdit(PanelPass);
    EditWritePass->setEchoMode(QLineEdit::Password);
    passPanel->addRow(QStringLiteral("Пароль для записи:"), EditWritePass);
    CheckBoxShowWrPass = new QCheckBox(QStringLiteral("Показать пароль"), PanelPass);
    passPanel->addRow(QString(), CheckBoxShowWrPass);
    PanelPass->hide();
    paramsLayout->addWidget(PanelPass);
    splitter->setStretchFactor(1, 1);
    // The second pane gets the rest of the designed 985-pixel width.
    splitter->setSizes({kPanelDesignWidth, 985 - kPanelDesignWidth});

    PanelGraph = new QWidget(this);
    PanelGraph->setObjectName(QStringLiteral("PanelGraph"));
    PanelGraph->setFixedHeight(81);
    root->addWidget(PanelGraph);
    // The status line explains why the add buttons stay disabled; the longest
    // reason needs two lines at the window's designed width, so it wraps, and
    // a narrower window wraps it further.
    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFrameShape(QFrame::StyledPanel);
    StatusBar1->setWordWrap(true);
    // It shows the type name a device sent: text, never formatting.
    StatusBar1->setTextFormat(Qt::PlainText);
    root->addWidget(StatusBar1);

    PopupMenu1 = new QMenu(this);
    mStartSearch = PopupMenu1->addAction(QStringLiteral("Выполнить поиск"));
    PopupMenu1->addSeparator();
    mClear = PopupMenu1->addAction(QStringLiteral("Очистить"));
    PopupMenu1->addSeparator();
    mGraph = PopupMenu1->addAction(QStringLiteral("График"));
    mGraph->setCheckable(true);
    PopupMenu1->addSeparator();
    pmWeb = PopupMenu1->addAction(QStringLiteral("web"));
    PopupMenu1->addSeparator();
    pmDbg = PopupMenu1->addMenu(QStringLiteral("Отладка"));
    pmUseLog = pmDbg->addAction(QStringLiteral("Отладочный протокол"));
    pmUseLog->setCheckable(true);
    pmDbg->addSeparator();
    pmShowLog = pmDbg->addAction(QStringLiteral("Показать проткол"));
    pmLogClear = pmDbg->addAction(QStringLiteral("Очистить протокол"));
    pmShowLogInFolder = pmDbg->addAction(QStringLiteral("Показать  протокол в папке  ..."));

    // Timer1 drives the search countdown once a second, and Timer2 feeds the graph every 50 ms.
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    Timer2 = new QTimer(this);
    Timer2->setInterval(50);

    connect(SpeedButton1, &QToolButton::clicked, this, &TFormEthFind::mStartSearchClick);
    connect(SpeedButton2, &QToolButton::clicked, this, &TFormEthFind::mClearClick);
    connect(ListView1, &QTreeWidget::itemSelectionChanged, this, &TFormEthFind::ShowSelectedDevice);
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, &TFormEthFind::ListView1DblClick);
    // The position is mapped from the viewport, because that is where the tree reports it.
    connect(ListView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu1->popup(ListView1->viewport()->mapToGlobal(at)); });
    connect(ButtonAddFbd, &QPushButton::clicked, this, &TFormEthFind::ButtonAddFbdClick);
    connect(ButtonAddKor, &QPushButton::clicked, this, &TFormEthFind::ButtonAddKorClick);
    connect(ButtonTime, &QPushButton::clicked, this, &TFormEthFind::ButtonTimeClick);
    connect(ButtonUpdateNetwork, &QPushButton::clicked, this, &TFormEthFind::ButtonUpdateNetworkClick);
    connect(ButtonUpdateSystem, &QPushButton::clicked, this, &TFormEthFind::ButtonUpdateSystemClick);
    connect(ButtonUpdatePassword, &QPushButton::clicked, this, &TFormEthFind::ButtonUpdatePasswordClick);
    connect(RadioDhcpAuto, &QRadioButton::clicked, this, &TFormEthFind::RadioGroupDHCPClick);
    connect(RadioDhcpManual, &QRadioButton::clicked, this, &TFormEthFind::RadioGroupDHCPClick);
    connect(EditPassword, &QLineEdit::textChanged, this, &TFormEthFind::EditPasswordChange);
    connect(EditPassword1, &QLineEdit::textChanged, this, &TFormEthFind::EditPasswordChange);
    connect(CheckBoxShowPassword, &QCheckBox::clicked, this, &TFormEthFind::CheckBoxShowPasswordClick);
    connect(CheckBoxShowWrPass, &QCheckBox::clicked, this, &TFormEthFind::CheckBoxShowWrPassClick);
    connect(mStartSearch, &QAction::triggered, this, &TFormEthFind::mStartSearchClick);
    connect(mClear, &QAction::triggered, this, &TFormEthFind::mClearClick);
    connect(mGraph, &QAction::triggered, this, &TFormEthFind::mGraphClick);
    // The web action does the same as a double click: it opens the selected device's address in a
    // browser.
    connect(pmWeb, &QAction::triggered, this, &TFormEthFind::ListView1DblClick);
    connect(pmUseLog, &QAction::triggered, this, &TFormEthFind::pmUseLogClick);
    connect(pmShowLog, &QAction::triggered, this, &TFormEthFind::pmShowLogClick);
    connect(pmLogClear, &QAction::triggered, this, &TFormEthFind::pmLogClearClick);
    connect(pmShowLogInFolder, &QAction::triggered, this, &TFormEthFind::pmShowLogInFolderClick);
    connect(Timer1, &QTimer::timeout, this, &TFormEthFind::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TFormEthFind::Timer2Timer);
}

// ini may be null, and every read then falls back to its default.
void TFormEthFind::FormCreate()
{
    Graph = new TFrameGraph(PanelGraph);
    auto *graphLayout = new QVBoxLayout(PanelGraph);
    graphLayout->setContentsMargins(0, 0, 0, 0);
    graphLayout->addWidget(Graph);
    // The graph shows no labels, because LabelText returns an empty text for every point.
    Graph->LabelText = [](int, int) { return QByteArray(); };
    Graph->SetMaxValue(127);
    const TFastIni *ini = ParamsIni();
    // Checked before LoadSettings, so the Kind default applies only when no graph settings have
    // ever been saved.
    const bool hadSection = ini && ini->SectionExists(kGraphSection);
    Graph->LoadSettings(kGraphSection);
    // One horizontal line, whatever the loaded settings say.
    Graph->QHorLines = 1;
    if (!hadSection)
        Graph->Kind = 2;
    // The graph and log choices come from the form's section, and both default to off.
    const bool graph = ini && ini->ReadBool(kSection, QStringLiteral("Graph"), false);
    mGraph->setChecked(graph);
    PanelGraph->setVisible(graph);
    UseLog = ini && ini->ReadBool(kSection, QStringLiteral("UseLog"), false);
    pmUseLog->setChecked(UseLog);
    // The local addresses must be known before StartSearchThreads, which makes one thread per
    // address, and before ShowAddStatus lists them.
    LocalAddresses = SearchLocalAddresses();
    ShowSelectedDevice();
    StartSearchThreads();
    MarkSearch();
    ShowAddStatus(QString());
    // The timers start last, once the threads and the graph exist.
    Timer1->start();
    Timer2->start();
}

// Reserves the height of two lines, so the label does not grow and shift the layout when a wrapped
// reason appears.
void TFormEthFind::ReserveStatusLines()
{
    // Measured as the label measures its text.
    const QRect twoLines = StatusBar1->fontMetrics().boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX),
                                                                  Qt::AlignLeft | Qt::TextWordWrap,
                                                                  QStringLiteral("X\nX"));
    const QMargins m = StatusBar1->contentsMargins();
    StatusBar1->setMinimumHeight(twoLines.height() + m.top() + m.bottom());
}

void TFormEthFind::ShowAddStatus(const QString &whyNotAdded)
{
    // An empty reason shows the list of interfaces being searched instead.
    StatusBar1->setText(whyNotAdded.isEmpty()
                            ? QStringLiteral("Поиск в сетевых интерфейсах: ") + LocalAddresses.join(QStringLiteral(", "))
                            : whyNotAdded);
}

void TFormEthFind::StartSearchThreads()
{
    for (const QString &address : std::as_const(LocalAddresses)) {
        EthSearchThread *t = Threads.Add(address.toLatin1());
        // Each thread starts with the current logging choice, and pmUseLogClick changes it later
        // for all threads.
        t->UseLog.store(UseLog);
        // The callbacks capture this, and both handlers check m_closed before they touch the form.
        t->OnReceive = [this](int index, const QByteArray &d) { OnSearchAnswer(index, d); };
        t->OnLog = [this](const QByteArray &line) { OnSearchLog(line); };
        t->start();
    }
}

void TFormEthFind::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first show loads the saved position and sizes.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TFormEthFind::FormShow()
{
    RestoreFormPosition(this);
    const TFastIni *ini = ParamsIni();
    // Without settings the layout keeps its defaults.
    if (!ini)
        return;
    auto *splitter = static_cast<QSplitter *>(PanelMain->parentWidget());
    const int panel = ini->ReadInteger(kSection, QStringLiteral("Panel"), kPanelDesignWidth);
    const QList<int> sizes = splitter->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    // The stored width is used only when it is positive and narrower than the two panes together,
    // so the second pane always keeps some width.
    if (panel > 0 && total > panel)
        splitter->setSizes({panel, total - panel});
    ReadListColumnsByOwner(*ini, ListView1);
    EditWritePass->setText(ini->ReadString(kSection, QStringLiteral("Pass"), QString()));
}

void TFormEthFind::closeEvent(QCloseEvent *event)
{
    FormClose();
    QDialog::closeEvent(event);
}

void TFormEthFind::done(int result)
{
    FormClose();
    QDialog::done(result);
}

// closeEvent and done both come here, and m_closed makes the saving happen once, whichever comes
// first. From then on, answers and log lines are ignored.
void TFormEthFind::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    Graph->SaveSettings(kGraphSection);
    TFastIni *ini = ParamsIni();
    if (ini) {
        // The write password is stored as typed, and FormShow restores it.
        ini->WriteString(kSection, QStringLiteral("Pass"), EditWritePass->text());
        WriteListColumnsByOwner(*ini, ListView1);
        // The device panel's current width becomes the Panel value that FormShow reads.
        ini->WriteInteger(kSection, QStringLiteral("Panel"), PanelMain->width());
    }
    SaveFormPosition(this);
}

void TFormEthFind::MarkSearch()
{
    Graph->AddSample(kMarkSearch, clRed);
}

QString TFormEthFind::LogPath()
{
    return GetLogDir() + QStringLiteral("EthFind.log");
}

// Appends one line per call and opens the file anew each time. If the file cannot be opened, the
// line is dropped without notice. With withTime, the line starts with the system short date and
// the time as hh:mm:ss.zzz.
void TFormEthFind::WriteSearchLog(const QByteArray &text, bool withTime)
{
    if (!UseLog)
        return;
    QByteArray line;
    if (withTime) {
        const QDateTime now = DateTimeToQDateTime(Now());
        const QTime t = now.time();
        line = StringToAnsi(QLocale::system().toString(now.date(), QLocale::ShortFormat))
            + QStringLiteral(" %1:%2:%3.%4  ")
                  .arg(t.hour(), 2, 10, QLatin1Char('0'))
                  .arg(t.minute(), 2, 10, QLatin1Char('0'))
                  .arg(t.second(), 2, 10, QLatin1Char('0'))
                  .arg(t.msec(), 3, 10, QLatin1Char('0'))
                  .toLatin1();
    }
    // Text beyond 1023 bytes is cut off, and each line ends in CR LF.
    line += text.left(kMaxLogText);
    line += "\r\n";
    QFile file(LogPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(line);
}

void TFormEthFind::OnSearchLog(const QByteArray &text)
{
    if (m_closed)
        return;
    WriteSearchLog(text, true);
}

// Repeats the steps of AcceptFindAnswer here, because it must know whether the record is new
// before decoding. A new record gets a row and a black mark, and a known one gets an updated row
// and a green mark.
void TFormEthFind::OnSearchAnswer(int threadIndex, const QByteArray &datagram)
{
    if (m_closed)
        return;
    // If the thread list no longer holds the index, the datagram is dropped.
    EthSearchThread *thread = Threads.At(threadIndex);
    if (!thread)
        return;
    const QByteArray name = thread->Name();
    const TFindV2Head head = CheckFindAnswer(datagram);
    if (head.Check != TFindV2Check::Ok) {
        // The length field is read wherever the datagram holds it, also when
        // the datagram is too short for a head.
        const int size = int(datagram.size());
        // The first two bytes are read little-endian as the declared length, and a datagram
        // shorter than 2 bytes gives -1. Example: 40 bytes starting 0x28 0x00 give a field of 40,
        // equal to the size. If byte 2 is then non-zero, the log reports byte 2; otherwise it
        // reports the length.
        const int field = size >= 2 ? int(quint8(datagram[0])) | (int(quint8(datagram[1])) << 8) : -1;
        if (field != size || size < 3 || quint8(datagram[2]) == 0)
            WriteSearchLog("ERR:Thread " + name + ": Error packet len=" + QByteArray::number(field)
                               + " != (len=" + QByteArray::number(size) + ")",
                           true);
        else
            WriteSearchLog("ERR:Thread " + name + ": Error data[2]=" + QByteArray::number(quint8(datagram[2])), true);
        // A rejected datagram leaves a low grey mark and changes no record.
        Graph->AddSample(kMarkRejected, clSilver);
        return;
    }
    // FindByMac tells a new device from a known one first, so FindOrAdd only ever appends here.
    TFoundDevice *device = Devices.FindByMac(head.Mac);
    const bool isNew = device == nullptr;
    if (isNew) {
        device = Devices.FindOrAdd(head.Mac);
        WriteSearchLog("INF: New mac found " + MacToText(head.Mac).toLatin1(), false);
    }
    // Writes go out through the thread that heard the device last.
    device->ThreadName = name;
    // The items start directly after the head.
    ParseFindAnswer(*device, QByteArrayView(datagram).sliced(kFindV2HeadSize));
    WriteSearchLog("INF: Thread " + name + ": Found " + IpHolderText(device->Ip) + " (" + MacHolderText(device->Mac)
                       + ")",
                   true);
    // Rows are added in the same order as records, so each record's row index equals its index in
    // Devices. UpdateDeviceItem relies on this.
    if (isNew) {
        AddDeviceItem(device);
        Graph->AddSample(kMarkNew, clBlack);
    } else {
        UpdateDeviceItem(device);
        Graph->AddSample(kMarkKnown, clGreen);
    }
    // The answer that follows a restart only clears the mark and shows no message.
    if (device->PendingWrite == 2) {
        device->PendingWrite = 0;
        return;
    }
    // No write was awaited, so there is nothing to report.
    if (device->PendingWrite != 1)
        return;
    // Cleared before any message box opens, so answers that arrive while it is open do not report
    // the same write again.
    device->PendingWrite = 0;
    // An answer without flags counts as flags 0.
    const quint8 flags = device->Flags.Present ? device->Flags.Value : 0;
    switch (FindV2WriteOutcome(flags)) {
    case TFindV2WriteOutcome::Refused:
        ShowMessageError(this, QStringLiteral("Не удалось записать в устройство..."), QStringLiteral("Ошибка"));
        break;
    case TFindV2WriteOutcome::RefusedWrongPassword:
        ShowMessageError(this, QStringLiteral("Не удалось записать в устройство...\nУказан неверный пароль!"),
                         QStringLiteral("Ошибка"));
        break;
    case TFindV2WriteOutcome::TakenNeedsRestart:
        if (AskYesNo(this,
                     QStringLiteral("Запись выполнена успешно...\nДля применения параметров требуется перезагрузка! "
                                    "Перезагрузить ?"),
                     QStringLiteral("Внимание"))) {
            // The question let other answers in: the list may have been
            // cleared and refilled meanwhile, so the pointer from before says
            // nothing (its memory may even hold another device now). The
            // device is found again by its MAC.
            device = m_closed ? nullptr : Devices.FindByMac(head.Mac);
            if (!device)
                return;
            // The restart goes to the record's Key through the same path as other writes. On
            // success SendDeviceCommand sets PendingWrite to 1, and it becomes 2 here, so the next
            // answer ends the wait without a message.
            TSearchV2WriteRequest restart(device->Key);
            restart.AddRestart();
            if (SendDeviceCommand(device, restart, true))
                device->PendingWrite = 2;
        }
        break;
    case TFindV2WriteOutcome::Taken:
        ShowMessageOk(this, QStringLiteral("Запись выполнена успешно..."), QStringLiteral("Сообщение"));
        break;
    }
}

// Stores the record's address in the row, and SelectedDevice checks it against Devices before
// using it. Any non-zero flags give the warning icon here; ShowSelectedDevice later sets the icon
// from bit 0 alone.
void TFormEthFind::AddDeviceItem(TFoundDevice *device)
{
    auto *item = new QTreeWidgetItem(ListView1);
    item->setData(0, kRecordRole, QVariant::fromValue(quintptr(device)));
    item->setText(0, Wide(device->TypeName));
    const bool locked = device->Flags.Present && device->Flags.Value != 0;
    item->setIcon(0, style()->standardIcon(locked ? QStyle::SP_MessageBoxWarning : QStyle::SP_ComputerIcon));
    item->setText(1, Wide(device->Description));
    item->setText(2, Ip(device->Ip));
    item->setText(3, AnsiToString(MacHolderText(device->Mac)));
    for (int c = 1; c < 4; ++c)
        item->setTextAlignment(c, Qt::AlignCenter);
}

void TFormEthFind::UpdateDeviceItem(TFoundDevice *device)
{
    // The row at the record's list index is the record's row. An index outside the rows leaves the
    // tree unchanged.
    const int index = Devices.IndexOf(device);
    if (index < 0 || index >= ListView1->topLevelItemCount())
        return;
    QTreeWidgetItem *item = ListView1->topLevelItem(index);
    // A new answer for the selected device reloads every page, replacing anything typed into its
    // fields.
    if (item->isSelected())
        ShowSelectedDevice();
    // The type name in column 0 and the icon are set only when the row is made.
    item->setText(1, Wide(device->Description));
    item->setText(2, Ip(device->Ip));
    item->setText(3, AnsiToString(MacHolderText(device->Mac)));
}

TFoundDevice *TFormEthFind::SelectedDevice() const
{
    const QList<QTreeWidgetItem *> selected = ListView1->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    // The address is accepted only while a record in the list still has it; otherwise no device
    // counts as selected.
    auto *device = reinterpret_cast<TFoundDevice *>(selected.front()->data(0, kRecordRole).value<quintptr>());
    return Devices.IndexOf(device) >= 0 ? device : nullptr;
}

void TFormEthFind::SelectRow(int row)
{
    if (QTreeWidgetItem *item = ListView1->topLevelItem(row))
        ListView1->setCurrentItem(item);
}

// Clears every page first, so nothing of a previously selected device remains, then fills the
// pages from the selected record step by step. With no selection it stops after clearing and shows
// the interface list in the status line.
void TFormEthFind::ShowSelectedDevice()
{
    // 1. Every page empty.
    ButtonAddFbd->setEnabled(false);
    ButtonAddKor->setEnabled(false);
    for (QLabel *l : {LabelName, LabelVersion, LabelSerNum, LabelProd, LabelCurIP, LabelCurMask, LabelGateway,
                      LabelLocalInterface, LabelCurTime, LabelTimeDelta})
        l->clear();
    ButtonTime->setVisible(false);
    for (QLineEdit *e : {EditNetName, EditIP, EditMask, EditGateway, EditDns1, EditDns2})
        e->clear();
    RadioDhcpManual->setChecked(true);
    for (QLineEdit *e : {EditIP, EditMask, EditGateway, EditDns1, EditDns2})
        e->setEnabled(true);
    ButtonUpdateNetwork->setEnabled(false);
    for (QLineEdit *e : {EditText, EditLoc, EditNtp1, EditNtp2}) {
        e->clear();
        e->setVisible(true);
    }
    for (QLabel *l : {LabelText, LabelLoc, LabelNtp1, LabelNtp2})
        l->setVisible(true);
    // The zone combo stays hidden until a device reports a zone.
    ComboBoxTimeZone->setVisible(false);
    LabelTimeZone->setVisible(false);
    ButtonUpdateSystem->setEnabled(false);
    CheckBoxShowPassword->setChecked(false);
    EditPassword->clear();
    EditPassword1->clear();
    EditPassword->setEchoMode(QLineEdit::Password);
    EditPassword1->setEchoMode(QLineEdit::Password);
    EditPassword1->setVisible(true);
    LabelRetype->setVisible(true);
    // The write buttons stay disabled until a device is selected.
    ButtonUpdatePassword->setEnabled(false);
    PanelPass->setVisible(false);

    // 2.
    TFoundDevice *d = SelectedDevice();
    if (!d) {
        ShowAddStatus(QString());
        return;
    }
    // Row and record share an index, so this is the row of the selected device.
    QTreeWidgetItem *item = ListView1->topLevelItem(Devices.IndexOf(d));

    // 3. Adding to the map needs the device's address. Buttons that stay
    // disabled for the selected device say why in the status line.
    const QString type = Wide(d->TypeName);
    QString whyNotAdded;
    // Without an IP, the add buttons stay off and the status line says why.
    if (d->Ip.Present) {
        const QString ip = Ip(d->Ip);
        const bool kor50 = type.contains(QLatin1String("KOR50"));
        const bool inProject = IpInProject && IpInProject(ip);
        // Example: a kor50 type not yet in the project enables both buttons. One already in the
        // project gets a status text naming its address. A type that passes neither test leaves
        // both buttons off and gets an explanation of which types can be added.
        if (kor50 && !inProject) {
            ButtonAddFbd->setEnabled(true);
            ButtonAddKor->setEnabled(true);
        }
        if (type.startsWith(QLatin1String("MP")))
            ButtonAddKor->setEnabled(true);
        if (kor50 && inProject)
            whyNotAdded = QStringLiteral("Контроллер с адресом ") + ip + QStringLiteral(" уже есть в проекте");
        else if (!kor50 && !ButtonAddKor->isEnabled())
            whyNotAdded = QStringLiteral("Устройство типа \"") + type
                          + QStringLiteral("\" не добавляется на карту: \"Добавить PLC FBD\" и \"Добавить PLC KOR\" "
                                           "доступны для типов с \"KOR50\", \"Добавить PLC KOR\" для типов на \"MP\"");
    } else {
        whyNotAdded = QStringLiteral("Устройство не сообщило свой IP адрес: добавить его на карту нельзя");
    }
    ShowAddStatus(whyNotAdded);

    // 4.
    const quint8 flags = d->Flags.Present ? d->Flags.Value : 0;
    const bool password = (flags & 0x01) != 0;
    PanelPass->setVisible(password);
    if (item)
        item->setIcon(0, style()->standardIcon(password ? QStyle::SP_MessageBoxWarning : QStyle::SP_ComputerIcon));

    // 5. Information.
    LabelName->setText(Wide(d->TypeName));
    LabelVersion->setText(Wide(d->Version));
    LabelSerNum->setText(Ansi(d->Serial));
    // An absent date leaves the label empty, as step 1 cleared it.
    if (d->MadeDate.Present)
        LabelProd->setText(AnsiToString(UnixTimeToText(d->MadeDate.Value)));
    LabelCurIP->setText(Ip(d->Ip));
    LabelCurMask->setText(Ip(d->Mask));
    // The gateway label shows the configured gateway, the same value the network page shows.
    LabelGateway->setText(Ip(d->CfgGateway));
    if (d->Clock.Present) {
        LabelCurTime->setText(AnsiToString(UnixTimeToText(d->Clock.Value)));
        // Example: a drift of -31 shows "-31 c" and the button, while a drift of 30 shows "+30 c"
        // without it.
        LabelTimeDelta->setText((d->Drift >= 0 ? QStringLiteral("+") : QString()) + QString::number(d->Drift)
                                + QStringLiteral(" c"));
        // llabs works on the value widened to long long, so taking the magnitude of the most
        // negative drift does not overflow.
        ButtonTime->setVisible(std::llabs(d->Drift) > 30);
    }
    LabelLocalInterface->setText(QString::fromLatin1(d->ThreadName));

    // 6. Network.
    EditNetName->setText(Ansi(d->NetName));
    EditIP->setText(Ip(d->CfgIp));
    EditMask->setText(Ip(d->CfgMask));
    EditGateway->setText(Ip(d->CfgGateway));
    EditDns1->setText(Ip(d->CfgDns1));
    EditDns2->setText(Ip(d->CfgDns2));
    // A non-zero DHCP value selects automatic and disables the address fields, which the network
    // write then skips.
    const bool automatic = d->Dhcp.Present && d->Dhcp.Value != 0;
    (automatic ? RadioDhcpAuto : RadioDhcpManual)->setChecked(true);
    for (QLineEdit *e : {EditIP, EditMask, EditGateway, EditDns1, EditDns2})
        e->setEnabled(!automatic);
    // The network write is available for any selected device.
    ButtonUpdateNetwork->setEnabled(true);

    // 7. System.
    const auto showText = [](QLabel *label, QLineEdit *edit, bool present, const QString &text) {
        label->setVisible(present);
        edit->setVisible(present);
        edit->setText(present ? text : QString());
    };
    showText(LabelText, EditText, d->Description.Present, Wide(d->Description));
    showText(LabelLoc, EditLoc, d->Location.Present, Wide(d->Location));
    showText(LabelNtp1, EditNtp1, d->Ntp1.Present, Ansi(d->Ntp1));
    showText(LabelNtp2, EditNtp2, d->Ntp2.Present, Ansi(d->Ntp2));
    ComboBoxTimeZone->setVisible(d->TimeZone.Present);
    LabelTimeZone->setVisible(d->TimeZone.Present);
    // A zone that is empty or not offered selects nothing: no other
    // device's zone is left standing, to be written to this one.
    int zone = -1;
    const QString zoneText = Ansi(d->TimeZone);
    if (d->TimeZone.Present && !zoneText.isEmpty())
        zone = ComboBoxTimeZone->findText(zoneText, Qt::MatchFixedString);
    ComboBoxTimeZone->setCurrentIndex(zone);
    ButtonUpdateSystem->setEnabled(true);

    // 8.
    ButtonUpdatePassword->setEnabled(true);
}

bool TFormEthFind::SendDeviceCommand(TFoundDevice *device, TSearchV2WriteRequest &request, bool pending)
{
    // An empty request, such as one with nothing changed, sends nothing and shows no message.
    if (request.IsEmpty())
        return false;
    const quint8 flags = device->Flags.Present ? device->Flags.Value : 0;
    QByteArray bytes;
    // The device's flags and the write password go into Build, and the text of any failure is
    // shown.
    if (!request.Build(flags, EditWritePass->text(), bytes)) {
        ShowMessageError(this, request.LastError(), QStringLiteral("Ошибка"));
        return false;
    }
    // The thread is found by the name recorded from the device's last answer.
    EthSearchThread *thread = Threads.FindByName(device->ThreadName);
    if (!thread || !thread->QueueDatagram(bytes.constData(), int(bytes.size()))) {
        ShowMessageError(this,
                         thread ? QStringLiteral("Не удалось передать запрос: очередь передачи заполнена.")
                                : QStringLiteral("Не удалось передать запрос: нет потока поиска устройства."),
                         QStringLiteral("Ошибка"));
        return false;
    }
    // PendingWrite is set only after the datagram was queued, so a failed send leaves nothing
    // waiting.
    if (pending)
        device->PendingWrite = 1;
    return true;
}

// Adds only what differs from the record, so an unchanged page builds an empty request and sends
// nothing.
void TFormEthFind::ButtonUpdateNetworkClick()
{
    TFoundDevice *d = SelectedDevice();
    if (!d)
        return;
    TSearchV2WriteRequest request(d->Key);
    const auto refuse = [this](const QString &why) {
        ShowMessageError(this, why, QStringLiteral("Ошибка"));
    };
    // The name is compared as 8-bit text, the form in which the record keeps it.
    if (StringToAnsi(EditNetName->text()) != AnsiHolderText(d->NetName)
        && !request.AddAnsiText(ftNetName, EditNetName->text(), QStringLiteral("Сетевое имя")))
        return refuse(request.LastError());
    const struct
    {
        QLineEdit *Edit;
        quint8 Tag;
        const TFindHolder<TIpAddress> &Holder;
        const char *Field;
    } addresses[] = {{EditIP, ftCfgIp, d->CfgIp, "IP"},
                     {EditMask, ftCfgMask, d->CfgMask, "Маска подсети"},
                     {EditGateway, ftCfgGateway, d->CfgGateway, "Шлюз"},
                     {EditDns1, ftCfgDns1, d->CfgDns1, "DNS1"},
                     {EditDns2, ftCfgDns2, d->CfgDns2, "DNS2"}};
    for (const auto &a : addresses) {
        // Disabled fields, as under automatic DHCP, are neither checked nor written.
        if (!a.Edit->isEnabled())
            continue;
        const QByteArray text = a.Edit->text().trimmed().toLatin1();
        TIpAddress ip;
        // An empty field is accepted and leaves ip at its default value.
        if (!text.isEmpty() && !ParseIpStrict(ip, text))
            return refuse(QStringLiteral("Неверный адрес в поле \"%1\": %2")
                              .arg(QString::fromUtf8(a.Field), a.Edit->text()));
        // An absent holder compares as the default address, so an empty field for an address the
        // device never reported adds nothing.
        const TIpAddress was = a.Holder.Present ? a.Holder.Value : TIpAddress{};
        if (NotSameIp(ip, was))
            request.AddIp(a.Tag, ip);
    }
    const quint8 dhcp = RadioDhcpAuto->isChecked() ? 1 : 0;
    const quint8 wasDhcp = d->Dhcp.Present ? d->Dhcp.Value : 0;
    // Example: the device reported DHCP 0 and automatic is now chosen, so byte 1 is added. A DHCP
    // value that was never reported counts as 0.
    if (dhcp != wasDhcp)
        request.AddByte(ftDhcp, dhcp);
    SendDeviceCommand(d, request, true);
}

void TFormEthFind::ButtonUpdateSystemClick()
{
    TFoundDevice *d = SelectedDevice();
    if (!d)
        return;
    TSearchV2WriteRequest request(d->Key);
    const auto refused = [&] {
        ShowMessageError(this, request.LastError(), QStringLiteral("Ошибка"));
    };
    // The UTF-8 fields are also compared through StringToAnsi, so texts whose differing characters
    // convert to the same bytes count as unchanged.
    if (!EditText->isHidden() && StringToAnsi(EditText->text()) != StringToAnsi(Wide(d->Description))
        && !request.AddUtf8Text(ftDescription, EditText->text(), QStringLiteral("Описание")))
        return refused();
    if (!EditLoc->isHidden() && StringToAnsi(EditLoc->text()) != StringToAnsi(Wide(d->Location))
        && !request.AddUtf8Text(ftLocation, EditLoc->text(), QStringLiteral("Размещение")))
        return refused();
    if (!EditNtp1->isHidden() && StringToAnsi(EditNtp1->text()) != AnsiHolderText(d->Ntp1)
        && !request.AddAnsiText(ftNtp1, EditNtp1->text(), QStringLiteral("NTP1")))
        return refused();
    if (!EditNtp2->isHidden() && StringToAnsi(EditNtp2->text()) != AnsiHolderText(d->Ntp2)
        && !request.AddAnsiText(ftNtp2, EditNtp2->text(), QStringLiteral("NTP2")))
        return refused();
    // No zone chosen: the device's own stays.
    if (!ComboBoxTimeZone->isHidden() && ComboBoxTimeZone->currentIndex() >= 0
        && StringToAnsi(ComboBoxTimeZone->currentText()) != AnsiHolderText(d->TimeZone)
        && !request.AddAnsiText(ftTimeZone, ComboBoxTimeZone->currentText(), QStringLiteral("Часовой пояс")))
        return refused();
    SendDeviceCommand(d, request, true);
}

void TFormEthFind::ButtonUpdatePasswordClick()
{
    TFoundDevice *d = SelectedDevice();
    if (!d)
        return;
    // The new password is always added, without comparing it to the record.
    TSearchV2WriteRequest request(d->Key);
    if (!request.AddAnsiText(ftNewPassword, EditPassword->text(), QStringLiteral("Новый пароль"))) {
        ShowMessageError(this, request.LastError(), QStringLiteral("Ошибка"));
        return;
    }
    SendDeviceCommand(d, request, true);
}

void TFormEthFind::ButtonTimeClick()
{
    TFoundDevice *d = SelectedDevice();
    if (!d)
        return;
    TSearchV2WriteRequest request(d->Key);
    // The PC's local time converted to UTC, in seconds, cut to 32 bits.
    request.AddU32(ftClock, quint32(DateTimeToUnix(LocalToUtc(Now()))));
    SendDeviceCommand(d, request, true);
}

void TFormEthFind::EditPasswordChange()
{
    // While the password is shown the retype field is hidden, so no match is needed.
    ButtonUpdatePassword->setEnabled(CheckBoxShowPassword->isChecked()
                                     || EditPassword->text() == EditPassword1->text());
}

void TFormEthFind::CheckBoxShowPasswordClick()
{
    const bool show = CheckBoxShowPassword->isChecked();
    EditPassword->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
    // Showing the password hides the retype field and its label.
    EditPassword1->setVisible(!show);
    LabelRetype->setVisible(!show);
}

void TFormEthFind::CheckBoxShowWrPassClick()
{
    EditWritePass->setEchoMode(CheckBoxShowWrPass->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
}

void TFormEthFind::RadioGroupDHCPClick()
{
    // Manual enables the address fields, and automatic disables them.
    const bool manual = RadioDhcpManual->isChecked();
    for (QLineEdit *e : {EditIP, EditMask, EditGateway, EditDns1, EditDns2})
        e->setEnabled(manual);
}

void TFormEthFind::mStartSearchClick()
{
    // The rows go before the records they point at. ShowSelectedDevice then finds no selection and
    // empties the pages.
    ListView1->clear();
    Devices.Clear();
    ShowSelectedDevice();
    // A new search on every thread, marked on the graph.
    Threads.SearchAll();
    MarkSearch();
}

void TFormEthFind::mClearClick()
{
    ListView1->clear();
    Devices.Clear();
    ShowSelectedDevice();
}

void TFormEthFind::Timer1Timer()
{
    // Example: SearchCountdown is set to 6. Five ticks later it reaches 1 and the search is sent,
    // the next tick brings it to 0, and the tick after that checks the selected device again.
    if (SearchCountdown > 0) {
        --SearchCountdown;
        if (SearchCountdown == 1) {
            Threads.SearchAll();
            MarkSearch();
        }
        return;
    }
    const TFoundDevice *d = SelectedDevice();
    // A selected device whose state byte is 1 starts the countdown.
    if (d && d->State.Present && d->State.Value.Byte == 1)
        SearchCountdown = 6;
}

void TFormEthFind::Timer2Timer()
{
    // A zero sample every 50 ms moves the graph on, so each mark shows when it happened.
    Graph->AddSample(0, TFrameGraph::kNoColor);
}

void TFormEthFind::ListView1DblClick()
{
    const TFoundDevice *d = SelectedDevice();
    // Without an IP there is nothing to open.
    if (!d || !d->Ip.Present)
        return;
    ShellOpen(QStringLiteral("http://") + Ip(d->Ip));
}

void TFormEthFind::ButtonAddFbdClick()
{
    const TFoundDevice *d = SelectedDevice();
    if (!d || !d->Ip.Present)
        return;
    const QString ip = Ip(d->Ip);
    if (AddFbdPlc)
        AddFbdPlc(ip);
    // The dialog closes once the callback has been called.
    close();
}

void TFormEthFind::ButtonAddKorClick()
{
    const TFoundDevice *d = SelectedDevice();
    if (!d || !d->Ip.Present)
        return;
    const QString ip = Ip(d->Ip);
    if (AddKorPlc)
        AddKorPlc(ip);
    close();
}

void TFormEthFind::mGraphClick()
{
    const bool on = mGraph->isChecked();
    if (TFastIni *ini = ParamsIni())
        ini->WriteBool(kSection, QStringLiteral("Graph"), on);
    PanelGraph->setVisible(on);
}

void TFormEthFind::pmUseLogClick()
{
    UseLog = pmUseLog->isChecked();
    if (TFastIni *ini = ParamsIni())
        ini->WriteBool(kSection, QStringLiteral("UseLog"), UseLog);
    // Running threads follow the new choice.
    Threads.SetLogging(UseLog);
}

void TFormEthFind::pmShowLogClick()
{
    // The viewer's parent is the main window when one exists, otherwise this dialog.
    QWidget *main = MainWindowWidget() ? MainWindowWidget() : static_cast<QWidget *>(this);
    auto *viewer = new TFormViewText(main, LogPath(), QStringLiteral("Лог работы поиска v2 ..."), false);
    viewer->ShowFrom(this);
}

void TFormEthFind::pmShowLogInFolderClick()
{
    const QString path = LogPath();
    // Nothing happens while no log file exists.
    if (QFileInfo::exists(path))
        ShowFileInFolder(path);
}

void TFormEthFind::pmLogClearClick()
{
    // The next logged line creates the file again.
    QFile::remove(LogPath());
}
