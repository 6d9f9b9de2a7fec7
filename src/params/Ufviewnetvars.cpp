/*
 * Shows network variables received from controllers in a grid, sends one variable, and keeps the
 * exchange settings. The list lives in NetVars and in netvars.ini of the project directory. On
 * first show the window fills the grid and starts a TViewNetVarsThread. Received entries come back
 * through a queued signal to TakeNetVars, which merges them into NetVars and lets the single-shot
 * TimerFill run FillGrid at most once per 100 ms. All cells are painted by StringGrid1DrawCell,
 * using rows counted from 1 and the per-row marks that FillGrid builds. Commands that wait on a
 * dialog look their row up again by key afterwards, and closing stops the exchange before the list
 * is written.
 */
#include "params/Ufviewnetvars.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <optional>

#include "params/Chartdrop.h"
#include "params/Paramproject.h"
#include "params/Paramvalue.h"
#include "params/Ufdrag.h"
#include "params/Ufnewnetvar.h"
#include "params/Valuedrag.h"
#include "params/Viewnetvar.h"
#include "plc/Plc.h"
#include "shell/ColorPaint.h"
#include "shell/Dialogs.h"
#include "shell/Dirs.h"
#include "shell/ExportUi.h"
#include "shell/Fastini.h"
#include "shell/FastiniWidgets.h"
#include "shell/Funcpos.h"
#include "shell/Settings.h"
#include "shell/SettingsUi.h"
#include "shell/Windowlist.h"
#include "shell/Windowshow.h"

// Cleared by FormClose and by the destructor, so it names only a window that has not been closed.
TFormViewNetVars *FormViewNetVars = nullptr;

// One background per grid column, indexed by the column number, used for rows that have been
// received.
const std::array<TColor, 9> NetVarColumnColors = {
    0xFFFFFF, 0xD9FFD9, 0xD2FFFF, 0xFFF2E6, 0xE8E8FF, 0xE6E6CC, 0xD5EAFF, 0xF1F1E2, 0xC1FFC1,
};

namespace {

// Sections of params.ini: the window's own values, the log switch that is shared with the
// exchange, and whether the window was open.
const QString kSection = QStringLiteral("FormViewNetVars");
const QString kNetVarsSection = QStringLiteral("NETVARS");
const QString kSetup = QStringLiteral("SETUP");
const QString kError = QStringLiteral("Ошибка");

// Column indexes, in the order of kHeaders and kColumnWidths.
constexpr int kColumns = 9;
constexpr int kColumnPlc = 7;
constexpr int kColumnDescription = 8;
// Side of the IP column's mark picture in pixels; also used to centre the mark vertically.
constexpr int kMarkSize = 16;
constexpr TColor kHeaderColor = 0xEFEFEF;
constexpr TColor kWhite = 0xFFFFFF;
// kRed fills a PLC cell whose sender does not match, even while that cell is selected; kSelected
// fills the other selected cells.
constexpr TColor kRed = 0x0000FF;
constexpr TColor kSelected = 0xFF0000;
// The grid follows received entries within this many milliseconds.
constexpr int kFillDelayMs = 100;
// The highest serial number a sender can have (its three parts).
constexpr qint64 kMaxSerial = 25599999;

// The header row is painted from these strings, not from the header items.
const std::array<const char *, kColumns> kHeaders = {
    "№", "IP", "Номер", "Группа", "Значение", "S/N", "Изменений", "PLC", "Описание",
};
// Starting widths in pixels; ReadGridColumnsByOwner may replace them on first show.
const std::array<int, kColumns> kColumnWidths = {40, 132, 74, 73, 81, 82, 82, 210, 275};

// A whole number from min to max as typed (blanks around it allowed); none
// for anything else.
std::optional<qint64> ParseRanged(const QString &text, qint64 min, qint64 max)
{
    bool ok = false;
    // Base 10 on the trimmed text: " 42 " gives 42, while "0x10" and "1.0" give none. A value past
    // max, such as 70000 against 65535, also gives none.
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

// A 16-pixel picture on a transparent ground: a green disc with a white tick, or a red disc with a
// white cross.
QPixmap MarkPicture(bool ok)
{
    QPixmap pixmap(kMarkSize, kMarkSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ok ? QColor(0x20, 0x80, 0x20) : QColor(0xA0, 0x10, 0x10), 1));
    p.setBrush(ok ? QColor(0x40, 0xC0, 0x40) : QColor(0xE0, 0x30, 0x30));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (ok) {
        const QPointF tick[] = {{4.5, 8.5}, {7, 11}, {11.5, 5.5}};
        p.drawPolyline(tick, 3);
    } else {
        p.drawLine(QPointF(5, 5), QPointF(11, 11));
        p.drawLine(QPointF(11, 5), QPointF(5, 11));
    }
    return pixmap;
}

using TCellPainter = std::function<void(QPainter &, const QRect &, int column, int row, bool selected)>;

// Every data cell is painted by the window.
class TGridDelegate : public QStyledItemDelegate
{
public:
    TGridDelegate(TCellPainter painter, QObject *parent) : QStyledItemDelegate(parent), m_painter(std::move(painter))
    {
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        // Data rows go to the painter counted from 1, because row 0 is the header row, the same
        // numbering that StringGrid1DrawCell and RowReceived use. save/restore keeps the
        // callback's pen and font out of later painting.
        m_painter(*painter, option.rect, index.column(), index.row() + 1, option.state & QStyle::State_Selected);
        painter->restore();
    }

private:
    TCellPainter m_painter;
};

// The header row, painted by the window like the fixed column.
class TGridHeader : public QHeaderView
{
public:
    TGridHeader(TCellPainter painter, QWidget *parent)
        : QHeaderView(Qt::Horizontal, parent), m_painter(std::move(painter))
    {
    }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        painter->save();
        // The header is passed as row 0 and never as selected.
        m_painter(*painter, rect, logicalIndex, 0, false);
        painter->restore();
    }

private:
    TCellPainter m_painter;
};

QLineEdit *AddEdit(QGridLayout *grid, QWidget *parent, int row, const char *name, const QString &label)
{
    auto *caption = new QLabel(label, parent);
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    // setBuddy ties the caption to its edit.
    caption->setBuddy(edit);
    grid->addWidget(caption, row, 0);
    grid->addWidget(edit, row, 1);
    return edit;
}

// The hooks through which the project's window list saves, restores and closes this window with
// the project.
class TNetVarsWindowList : public TProjectWindowList
{
public:
    void SaveState() override
    {
        // Records whether the window is open, so that RestoreNetVarForm can reopen it.
        SaveNetVarFormOpen();
        // Saved under another name, the project takes its list along, as
        // it takes its params.ini.
        if (FormViewNetVars)
            FormViewNetVars->FollowProject();
    }
    void Restore() override { RestoreNetVarForm(); }
    void CloseAll() override
    {
        // CloseNetVarsWindow runs FormClose, which writes the list. NetVars.Clear() must come
        // after it, or the project's file would be written empty.
        CloseNetVarsWindow();
        // A value on its way belongs to the project that closes, and so do
        // the values received: the next project's boxes and chart lines of
        // the same keys must not show them as live.
        CloseValueDrag();
        NetVars.Clear();
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Creation

TFormViewNetVars::TFormViewNetVars(QWidget *owner) : QWidget(owner, Qt::Window)
{
    // The object name is also the settings section kSection.
    setObjectName(kSection);
    setWindowTitle(QStringLiteral("Сетевые переменные"));
    // Closing frees the window later; CloseNetVarsWindow frees it at once instead.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1061, 258);
    // Both the controls and the menu must exist before ReadSettings, which writes into the edits
    // and checks pmUseGradient.
    CreateControls();
    CreateMenu();
    PrepareForm(this);
    PageControl1->setCurrentWidget(TabSheetRx);
    ReadSettings();

    m_listPath = GetProjectDir() + QStringLiteral("netvars.ini");
    // When the list cannot be read, m_listReadable stays false. SaveList and WriteNetVarsForEditor
    // then write nothing, so the file keeps its contents instead of being replaced by a partial
    // list.
    if (!NetVars.LoadFromFile(m_listPath)) {
        m_listReadable = false;
        ShowMessageError(this,
                         QStringLiteral("Не удалось прочитать список сетевых переменных:\n") + NetVars.LastError()
                             + QStringLiteral("\nСписок не будет записан в этот файл."),
                         kError);
    }
}

TFormViewNetVars::~TFormViewNetVars()
{
    // After FormClose the thread is already gone, and this only clears the packet count and panel
    // 2. A window deleted without a close still stops its exchange here.
    StopExchange();
    if (FormViewNetVars == this)
        FormViewNetVars = nullptr;
}

void TFormViewNetVars::CreateControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(PageControl1, 1);

    // --- receiving ----------------------------------------------------------------
    TabSheetRx = new QWidget;
    TabSheetRx->setObjectName(QStringLiteral("TabSheetRx"));
    PageControl1->addTab(TabSheetRx, QStringLiteral(" Приём переменных "));
    auto *rxLayout = new QVBoxLayout(TabSheetRx);
    rxLayout->setContentsMargins(0, 0, 0, 0);
    // Starts with no rows; FillGrid sets the row count from NetVars.
    StringGrid1 = new QTableWidget(0, kColumns, TabSheetRx);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    // One painter serves both the header and the delegate, so the header and the data cells share
    // their drawing code.
    const TCellPainter painter = [this](QPainter &p, const QRect &rect, int column, int row, bool selected) {
        StringGrid1DrawCell(p, rect, column, row, selected);
    };
    StringGrid1->setHorizontalHeader(new TGridHeader(painter, StringGrid1));
    StringGrid1->setItemDelegate(new TGridDelegate(painter, StringGrid1));
    StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    StringGrid1->horizontalHeader()->setHighlightSections(false);
    // The header row is the grid's fixed row: a click on it selects nothing.
    StringGrid1->horizontalHeader()->setSectionsClickable(false);
    // Column 0 shows the row number instead of a vertical header.
    StringGrid1->verticalHeader()->hide();
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells are never edited; a double click starts a value drag instead.
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setShowGrid(true);
    StringGrid1->setWordWrap(false);
    StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    for (int c = 0; c < kColumns; ++c) {
        StringGrid1->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromUtf8(kHeaders[size_t(c)])));
        StringGrid1->setColumnWidth(c, kColumnWidths[size_t(c)]);
    }
    // Lets eventFilter turn Shift+Up and Shift+Down into moving the entry.
    StringGrid1->installEventFilter(this);
    rxLayout->addWidget(StringGrid1);

    // --- sending ------------------------------------------------------------------
    TabSheetTx = new QWidget;
    TabSheetTx->setObjectName(QStringLiteral("TabSheetTx"));
    PageControl1->addTab(TabSheetTx, QStringLiteral(" Передача переменных"));
    auto *txLayout = new QHBoxLayout(TabSheetTx);
    GroupBox1 = new QGroupBox(QStringLiteral("Переменная"), TabSheetTx);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto *varGrid = new QGridLayout(GroupBox1);
    EditVarNum = AddEdit(varGrid, GroupBox1, 0, "EditVarNum", QStringLiteral("Номер"));
    EditVarVal = AddEdit(varGrid, GroupBox1, 1, "EditVarVal", QStringLiteral("Значение"));
    EditVarGroup = AddEdit(varGrid, GroupBox1, 2, "EditVarGroup", QStringLiteral("Группа"));
    EditVarSerNum = AddEdit(varGrid, GroupBox1, 3, "EditVarSerNum", QStringLiteral("Серийный номер"));
    ButtonSend = new QPushButton(QStringLiteral("Передать"), GroupBox1);
    ButtonSend->setObjectName(QStringLiteral("ButtonSend"));
    // Enabled only while an exchange runs: StartExchange enables it, StopExchange disables it, and
    // Timer1 re-syncs it every second.
    ButtonSend->setEnabled(false);
    varGrid->addWidget(ButtonSend, 4, 1, Qt::AlignRight);
    txLayout->addWidget(GroupBox1);
    txLayout->addStretch(1);

    // --- settings -----------------------------------------------------------------
    TabSheetSetup = new QWidget;
    TabSheetSetup->setObjectName(QStringLiteral("TabSheetSetup"));
    PageControl1->addTab(TabSheetSetup, QStringLiteral(" Настройки "));
    auto *setupLayout = new QGridLayout(TabSheetSetup);
    sGroupBox1 = new QGroupBox(QStringLiteral("Сетевой порт"), TabSheetSetup);
    sGroupBox1->setObjectName(QStringLiteral("sGroupBox1"));
    auto *portRow = new QHBoxLayout(sGroupBox1);
    EditPort = new QLineEdit(sGroupBox1);
    EditPort->setObjectName(QStringLiteral("EditPort"));
    ButtonStandart = new QPushButton(QStringLiteral("Стандарт"), sGroupBox1);
    ButtonStandart->setObjectName(QStringLiteral("ButtonStandart"));
    portRow->addWidget(EditPort);
    portRow->addWidget(ButtonStandart);
    sGroupBox2 = new QGroupBox(QStringLiteral("Номер группы"), TabSheetSetup);
    sGroupBox2->setObjectName(QStringLiteral("sGroupBox2"));
    auto *groupRow = new QHBoxLayout(sGroupBox2);
    EditGroup = new QLineEdit(sGroupBox2);
    EditGroup->setObjectName(QStringLiteral("EditGroup"));
    CheckBoxAnyGroup = new QCheckBox(QStringLiteral("Любая группа"), sGroupBox2);
    CheckBoxAnyGroup->setObjectName(QStringLiteral("CheckBoxAnyGroup"));
    groupRow->addWidget(EditGroup);
    groupRow->addWidget(CheckBoxAnyGroup);
    GroupBox2 = new QGroupBox(QStringLiteral("Протокол работы"), TabSheetSetup);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto *logRow = new QHBoxLayout(GroupBox2);
    CheckBoxUseLog = new QCheckBox(QStringLiteral("Включить"), GroupBox2);
    CheckBoxUseLog->setObjectName(QStringLiteral("CheckBoxUseLog"));
    ButtonShowLog = new QPushButton(QStringLiteral("Показать"), GroupBox2);
    ButtonShowLog->setObjectName(QStringLiteral("ButtonShowLog"));
    logRow->addWidget(CheckBoxUseLog);
    logRow->addWidget(ButtonShowLog);
    ButtonApply = new QPushButton(QStringLiteral("Применить"), TabSheetSetup);
    ButtonApply->setObjectName(QStringLiteral("ButtonApply"));
    setupLayout->addWidget(sGroupBox1, 0, 0);
    setupLayout->addWidget(sGroupBox2, 0, 1);
    setupLayout->addWidget(GroupBox2, 0, 2);
    setupLayout->addWidget(ButtonApply, 1, 2, Qt::AlignRight);
    setupLayout->setColumnStretch(3, 1);
    setupLayout->setRowStretch(2, 1);

    // --- status bar ---------------------------------------------------------------
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(true);
    // Panel 0 shows the number of variables, panel 1 the port or exchange state, and panel 2 the
    // packet count.
    const std::array<int, 3> widths = {150, 280, 50};
    for (size_t i = 0; i < StatusPanels.size(); ++i) {
        StatusPanels[i] = new QLabel(StatusBar1);
        StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusPanels[i]->setMinimumWidth(widths[i]);
        // Only the last panel gets a stretch factor, so it takes the spare width.
        StatusBar1->addWidget(StatusPanels[i], i + 1 == StatusPanels.size() ? 1 : 0);
    }
    layout->addWidget(StatusBar1);

    // The two marks are drawn once here and reused for every IP cell.
    ImageOk = MarkPicture(true);
    ImageErr = MarkPicture(false);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    TimerFill = new QTimer(this);
    TimerFill->setObjectName(QStringLiteral("TimerFill"));
    // Single shot: while the timer runs, ScheduleFill adds nothing, so a burst of entries costs
    // one fill.
    TimerFill->setSingleShot(true);
    TimerFill->setInterval(kFillDelayMs);

    connect(StringGrid1, &QTableWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // Item states are set for the current selection before the menu shows.
        PopupMenu1Popup();
        PopupMenu1->popup(StringGrid1->viewport()->mapToGlobal(pos));
    });
    connect(StringGrid1, &QTableWidget::cellDoubleClicked, this, &TFormViewNetVars::StringGrid1DblClick);
    // Any press on a cell ends a running value drag, including the first press of a double click.
    connect(StringGrid1, &QTableWidget::cellPressed, this, &TFormViewNetVars::StringGrid1Click);
    connect(ButtonSend, &QPushButton::clicked, this, &TFormViewNetVars::ButtonSendClick);
    connect(ButtonStandart, &QPushButton::clicked, this, &TFormViewNetVars::ButtonStandartClick);
    connect(ButtonApply, &QPushButton::clicked, this, &TFormViewNetVars::ButtonApplyClick);
    connect(ButtonShowLog, &QPushButton::clicked, this, &TFormViewNetVars::ButtonShowLogClick);
    // Each switch to the settings tab reloads the applied values, which drops edits that were
    // never applied.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int) {
        if (PageControl1->currentWidget() == TabSheetSetup)
            TabSheetSetupShow();
    });
    connect(Timer1, &QTimer::timeout, this, &TFormViewNetVars::Timer1Timer);
    connect(TimerFill, &QTimer::timeout, this, &TFormViewNetVars::FillGrid);
}

void TFormViewNetVars::CreateMenu()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // Adds one named menu item and connects it to its handler.
    const auto item = [this](const char *name, const QString &text, void (TFormViewNetVars::*handler)()) {
        QAction *action = PopupMenu1->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    pmNewVar = item("pmNewVar", QStringLiteral("Новая переменная ..."), &TFormViewNetVars::pmNewVarClick);
    pmChangeVar = item("pmChangeVar", QStringLiteral("Изменить ..."), &TFormViewNetVars::pmChangeVarClick);
    pmFindPLC = item("pmFindPLC", QStringLiteral("Найти PLC"), &TFormViewNetVars::pmFindPLCClick);
    PopupMenu1->addSeparator();
    pmDelvar = item("pmDelvar", QStringLiteral("Удалить"), &TFormViewNetVars::pmDelvarClick);
    PopupMenu1->addSeparator();
    // The Shift keys shown in the captions are handled by eventFilter, not by shortcuts of these
    // actions.
    pmMoveUp = item("pmMoveUp", QStringLiteral("Переместить вверх   SHIFT+Вверх"), &TFormViewNetVars::pmMoveUpClick);
    pmMoveDown =
        item("pmMoveDown", QStringLiteral("Переместить вниз     SHIFT+Вниз"), &TFormViewNetVars::pmMoveDownClick);
    PopupMenu1->addSeparator();
    pmAddToChart =
        item("pmAddToChart", QStringLiteral("Добавить на график ..."), &TFormViewNetVars::pmAddToChartClick);
    pmAddParam =
        item("pmAddParam", QStringLiteral("Добавить параметр на карту ..."), &TFormViewNetVars::pmAddParamClick);
    PopupMenu1->addSeparator();
    pmStart = item("pmStart", QStringLiteral("Запустить работу сетевых переменных"), &TFormViewNetVars::pmStartClick);
    pmStop = item("pmStop", QStringLiteral("Остановить работу сетевых переменных"), &TFormViewNetVars::pmStopClick);
    PopupMenu1->addSeparator();
    pmExcel = item("pmExcel", QStringLiteral("Экспорт в файл Microsoft Excel ..."), &TFormViewNetVars::pmExcelClick);
    pmText = item("pmText", QStringLiteral("Экспорт в текстовый файл ..."), &TFormViewNetVars::pmTextClick);
    PopupMenu1->addSeparator();
    pmUseGradient =
        item("pmUseGradient", QStringLiteral("Градиентная заливка"), &TFormViewNetVars::pmUseGradientClick);
    pmUseGradient->setCheckable(true);
}

void TFormViewNetVars::ReadSettings()
{
    // With no ini, every value falls back to its default.
    const TFastIni *ini = ParamsIni();
    const auto number = [ini](const QString &section, const char *key, int def) {
        return ini ? ini->ReadInteger(section, QString::fromLatin1(key), def) : def;
    };
    const auto flag = [ini](const QString &section, const char *key) {
        return ini && ini->ReadBool(section, QString::fromLatin1(key), false);
    };
    Group = quint16(number(kSection, "Group", 1));
    AnyGroup = flag(kSection, "AnyGroup");
    CheckBoxAnyGroup->setChecked(AnyGroup);
    Port = quint16(number(kSection, "Port", NetVarDefaultPort));
    EditVarNum->setText(QString::number(number(kSection, "VarNum", 1)));
    EditVarVal->setText(QString::number(number(kSection, "VarVal", 0)));
    EditVarGroup->setText(QString::number(number(kSection, "VarGroup", 1)));
    EditVarSerNum->setText(QString::number(number(kSection, "VarSerNum", 999999)));
    // Read from the section shared with the exchange, where ButtonApplyClick also writes it.
    CheckBoxUseLog->setChecked(flag(kNetVarsSection, "UseLog"));
    UseGradient = flag(kSection, "UseGradient");
    pmUseGradient->setChecked(UseGradient);
}

// ---------------------------------------------------------------------------
// Showing and closing

void TFormViewNetVars::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The setup in FormShow runs on the first show only, not after the window is hidden and shown
    // again.
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

void TFormViewNetVars::FormShow()
{
    if (const TFastIni *ini = ParamsIni())
        ReadGridColumnsByOwner(*ini, StringGrid1);
    // Row height is the height of "Yy" in the window font plus 8 px; the header row gets the same
    // height.
    const int rowHeight = QFontMetrics(font()).boundingRect(QStringLiteral("Yy")).height() + 8;
    // A minimum of 1 lets a small font's row height take effect.
    StringGrid1->verticalHeader()->setMinimumSectionSize(1);
    StringGrid1->verticalHeader()->setDefaultSectionSize(rowHeight);
    StringGrid1->horizontalHeader()->setFixedHeight(rowHeight);
    RestoreFormPosition(this);
    // The loaded list fills the grid before the exchange starts, so known variables show even
    // before anything arrives.
    FillGrid();
    StartExchange();
    Timer1->start();
}

void TFormViewNetVars::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void TFormViewNetVars::FormClose()
{
    // A second close of the same window writes nothing again.
    if (m_closed)
        return;
    m_closed = true;
    // The exchange goes first and hands over what it took: a variable that
    // arrived a moment ago belongs in the file too.
    StopExchange();
    SaveList();
    if (TFastIni *ini = ParamsIni()) {
        // A field that holds no number leaves its last value.
        if (const auto num = ParseNetVarIndex(EditVarNum->text()))
            ini->WriteInteger(kSection, QStringLiteral("VarNum"), *num);
        if (const auto val = ParseNetVarIndex(EditVarVal->text()))
            ini->WriteInteger(kSection, QStringLiteral("VarVal"), *val);
        if (const auto group = ParseRanged(EditVarGroup->text(), 0, 0xFFFF))
            ini->WriteInteger(kSection, QStringLiteral("VarGroup"), int(*group));
        if (const auto serial = ParseRanged(EditVarSerNum->text(), 0, kMaxSerial))
            ini->WriteInteger(kSection, QStringLiteral("VarSerNum"), int(*serial));
    }
    Timer1->stop();
    TimerFill->stop();
    if (TFastIni *ini = ParamsIni())
        WriteGridColumnsByOwner(*ini, StringGrid1);
    SaveFormPosition(this);
    // Cleared at once, so ShowNetVarsWindow builds a new window even before this one is freed, and
    // SaveNetVarFormOpen records it as closed.
    if (FormViewNetVars == this)
        FormViewNetVars = nullptr;
}

void TFormViewNetVars::FollowProject()
{
    const QString path = GetProjectDir() + QStringLiteral("netvars.ini");
    // After the project is saved under another directory, the list is written to the new
    // netvars.ini. If m_listReadable is false, the new path is kept without anything being
    // written.
    if (path == m_listPath)
        return;
    const QString old = m_listPath;
    m_listPath = path;
    // Not written there (the failure was shown): the list stays with the
    // file it came from.
    if (m_listReadable && !SaveList())
        m_listPath = old;
}

bool TFormViewNetVars::SaveList()
{
    // Returns false without a message when the list could not be read.
    if (!m_listReadable)
        return false;
    if (NetVars.SaveToFile(m_listPath))
        return true;
    ShowMessageError(this, QStringLiteral("Не удалось записать список сетевых переменных:\n") + NetVars.LastError(),
                     kError);
    return false;
}

// ---------------------------------------------------------------------------
// The exchange

bool TFormViewNetVars::StartExchange()
{
    // Any running thread is stopped first, so only one socket is open at a time.
    StopExchange();
    // ButtonApplyClick accepts port 0; here it is replaced by the default port.
    if (Port == 0)
        Port = NetVarDefaultPort;
    auto thread = std::make_unique<TViewNetVarsThread>();
    thread->SetGroup(Group);
    thread->SetPort(Port);
    thread->SetAnyGroup(AnyGroup);
    // Queued: the signals come from the thread, and TakeNetVars and SendFailed must run on the
    // user-interface thread.
    connect(thread.get(), &TViewNetVarsThread::NetVarsReceived, this, &TFormViewNetVars::TakeNetVars,
            Qt::QueuedConnection);
    connect(thread.get(), &TViewNetVarsThread::SendFailed, this, &TFormViewNetVars::SendFailed,
            Qt::QueuedConnection);
    const QString port = QString::number(Port);
    // On failure the unique_ptr frees the thread. Thread stays null after StopExchange, and
    // ButtonSend stays disabled.
    if (!thread->OpenSocket()) {
        StatusPanels[1]->setText(QStringLiteral("Порт ") + port + QStringLiteral(" занят ..."));
        StatusPanels[1]->setToolTip(thread->LastError());
        return false;
    }
    StatusPanels[1]->setText(QStringLiteral("Подключены к порту ") + port + QStringLiteral(" ..."));
    StatusPanels[1]->setToolTip(QString());
    // The thread becomes Thread only after its socket opened.
    Thread = std::move(thread);
    Thread->start();
    ButtonSend->setEnabled(true);
    return true;
}

void TFormViewNetVars::StopExchange()
{
    if (Thread) {
        Thread->Stop();
        // What the thread took before the stop still counts; its queued
        // signal finds no thread afterwards.
        TakeNetVars();
        Thread.reset();
        ButtonSend->setEnabled(false);
        StatusPanels[1]->setText(QStringLiteral("Работа сетевых переменных остановлена"));
        StatusPanels[1]->setToolTip(QString());
    }
    // The count starts from 0 at the next start, and panel 2 is emptied with it.
    NetVarPacketCount = 0;
    StatusPanels[2]->clear();
}

void TFormViewNetVars::TakeNetVars()
{
    // A queued signal that arrives after StopExchange does nothing here.
    if (!Thread)
        return;
    const std::vector<TNetVarReceived> entries = Thread->TakeReceived();
    // Entries are merged in the order the thread took them.
    for (const TNetVarReceived &entry : entries)
        OnNetVarReceived(entry);
    // An empty batch leaves panel 2 as it was.
    if (entries.empty())
        return;
    QString line = QStringLiteral("Принято ETHERNET пакетов: ") + QString::number(NetVarPacketCount.load());
    // Dropped while the window fell too far behind: their values are never
    // shown, so at least their number is.
    if (const quint64 lost = Thread->LostEntries())
        line += QStringLiteral(", отброшено переменных: ") + QString::number(lost);
    StatusPanels[2]->setText(line);
}

void TFormViewNetVars::OnNetVarReceived(const TNetVarReceived &entry)
{
    // Rows are keyed by (Index, Group); an unknown key is appended as a new row.
    TNetVar *e = NetVars.FindOrAdd(entry.Index, entry.Group);
    e->Value = entry.Value;
    e->Serial = entry.Serial;
    // Each entry adds at least 1, so a received entry always counts as received in FillGrid, which
    // tests Updates != 0.
    e->Updates += std::max<quint32>(entry.Updates, 1);
    // Keeps at most 63 characters.
    e->SenderIp = entry.SenderIp.left(63);
    // The name is looked up by sender IP only while it is empty, so a name set by hand or found
    // earlier stays.
    if (e->PlcName.isEmpty() && !e->SenderIp.isEmpty()) {
        if (const TPlc *plc = ProjectPlcByIp(e->SenderIp))
            e->PlcName = plc->Name();
    }
    ScheduleFill();
}

void TFormViewNetVars::ScheduleFill()
{
    // For example, entries at 0, 30 and 90 ms share the one fill at 100 ms.
    if (!TimerFill->isActive())
        TimerFill->start();
}

void TFormViewNetVars::SendFailed(const QString &why)
{
    // The text stays until the next start or stop writes panel 1.
    StatusPanels[1]->setText(QStringLiteral("Ошибка передачи: ") + why);
}

// ---------------------------------------------------------------------------
// The grid

void TFormViewNetVars::SetCell(int row, int column, const QString &text)
{
    QTableWidgetItem *item = StringGrid1->item(row, column);
    if (!item) {
        StringGrid1->setItem(row, column, new QTableWidgetItem(text));
        return;
    }
    // The text is set only when it differs, so an unchanged cell causes no item change or repaint.
    if (item->text() != text)
        item->setText(text);
}

void TFormViewNetVars::FillGrid()
{
    // Stopped so that a fill already scheduled does not run again right after this one.
    TimerFill->stop();
    // The selection is restored by row number, not by key. After a move, the same row number is
    // selected and now holds the other entry.
    const int remembered = SelectedRow();
    // Repainting is held off while the rows are rewritten, and the view is repainted once at the
    // end.
    StringGrid1->setUpdatesEnabled(false);
    const int count = NetVars.Count();
    StringGrid1->setRowCount(count);
    // The marks are rebuilt with one entry per row on every fill, which is what RowReceived and
    // RowSenderMatches read.
    m_marks.assign(size_t(count), TRowMarks());
    for (int i = 0; i < count; ++i) {
        const TNetVar *e = NetVars.Get(i);
        const bool received = e->Updates != 0;
        SetCell(i, 0, QString::number(i + 1));
        SetCell(i, 1, e->SenderIp);
        SetCell(i, 2, QString::number(e->Index));
        SetCell(i, 3, QString::number(e->Group));
        SetCell(i, 4, received ? QString::number(e->Value) : QString());
        SetCell(i, 5, received ? QString::number(e->Serial) : QString());
        SetCell(i, 6, QString::number(e->Updates));
        SetCell(i, kColumnPlc, e->PlcName);
        SetCell(i, kColumnDescription, e->Description);
        const TPlc *expected = ProjectPlcByName(e->PlcName);
        // The sender matches only when PlcName names a project PLC whose IP equals SenderIp. An
        // empty or unknown name never matches.
        m_marks[size_t(i)] = {received, expected && expected->Ip() == e->SenderIp};
    }
    // If the remembered row no longer exists, for example after a delete, nothing is selected.
    if (remembered > 0 && remembered <= count)
        StringGrid1->selectRow(remembered - 1);
    StatusPanels[0]->setText(QStringLiteral("Переменных: ") + QString::number(count));
    StringGrid1->setUpdatesEnabled(true);
    StringGrid1->viewport()->update();
}

int TFormViewNetVars::SelectedRow() const
{
    const int row = StringGrid1->currentRow();
    // The current row counts only while it is also selected. The result is counted from 1, so 0
    // means no row, and callers pass row - 1 to NetVars.
    if (row < 0 || row >= StringGrid1->rowCount() || !StringGrid1->selectionModel()->isRowSelected(row, QModelIndex()))
        return 0;
    return row + 1;
}

bool TFormViewNetVars::RowReceived(int row) const
{
    // Rows are counted from 1, as in painting. A row outside the marks, such as one painted before
    // the first fill, counts as not received.
    return row >= 1 && row <= int(m_marks.size()) && m_marks[size_t(row - 1)].Received;
}

bool TFormViewNetVars::RowSenderMatches(int row) const
{
    return row >= 1 && row <= int(m_marks.size()) && m_marks[size_t(row - 1)].SenderMatches;
}

void TFormViewNetVars::StringGrid1DrawCell(QPainter &painter, const QRect &rect, int column, int row,
                                           bool selected) const
{
    if (column < 0 || column >= kColumns)
        return;
    QString text;
    // Row 0 is the header row, and its text comes from kHeaders.
    if (row == 0) {
        text = QString::fromUtf8(kHeaders[size_t(column)]);
    } else if (const QTableWidgetItem *item = StringGrid1->item(row - 1, column)) {
        text = item->text();
    }
    painter.setFont(StringGrid1->font());
    const QFontMetrics metrics(painter.font());
    const int textWidth = metrics.horizontalAdvance(text);
    const int textHeight = metrics.height();

    // The header row and the number column share the shaded ground and centred black text.
    if (column == 0 || row == 0) {
        DrawShadedLines(painter, rect, kHeaderColor);
        painter.setPen(Qt::black);
        painter.drawText(QRect(rect.left() + (rect.width() - textWidth) / 2,
                               rect.top() + (rect.height() - textHeight) / 2, textWidth, textHeight),
                         Qt::AlignLeft | Qt::AlignTop, text);
        return;
    }

    const bool received = RowReceived(row);
    const bool matches = RowSenderMatches(row);
    // Only the PLC cell of a received row shows a mismatched sender.
    const bool wrongSender = column == kColumnPlc && received && !matches;
    // A received row in column 4 takes NetVarColumnColors[4]; a row never received is white in
    // every column.
    TColor colour = NetVarColumnColors[size_t(column)];
    if (!received)
        colour = kWhite;
    else if (wrongSender)
        colour = kRed;
    TColor brush = colour;
    QColor pen = Qt::black;
    if (selected) {
        // A selected mismatched PLC cell stays red, so the selection does not hide the mismatch.
        brush = wrongSender ? kRed : kSelected;
        pen = Qt::white;
    }
    if (UseGradient)
        DrawShadedLines(painter, rect, brush);
    else
        painter.fillRect(rect, ColorToQColor(brush));

    // In the IP column of a received row, the tick shows that the sender matches the named PLC and
    // the cross shows that it does not.
    if (column == 1 && received)
        painter.drawPixmap(rect.left() + 1, rect.top() + (rect.height() - kMarkSize) / 2, matches ? ImageOk : ImageErr);

    // The PLC and description columns start 3 px from the left edge; the others are centred. A
    // text 20 px wide in a 74 px cell starts 27 px in.
    const int x = column == kColumnPlc || column == kColumnDescription ? rect.left() + 3
                                                                       : rect.left() + (rect.width() - textWidth) / 2;
    painter.setPen(pen);
    painter.drawText(QRect(x, rect.top() + (rect.height() - textHeight) / 2, textWidth, textHeight),
                     Qt::AlignLeft | Qt::AlignTop, text);
}

// ---------------------------------------------------------------------------
// Commands

void TFormViewNetVars::PopupMenu1Popup()
{
    // Only the items that need a row are switched here; the other commands rely on their handlers'
    // own checks.
    const bool row = SelectedRow() > 0;
    pmChangeVar->setEnabled(row);
    pmDelvar->setEnabled(row);
    // Chart windows are reached through their own list, when the program
    // has one.
    pmAddToChart->setEnabled(row && ChartDropTarget());
}

void TFormViewNetVars::pmNewVarClick()
{
    TFormNewNetVar dialog(this, nullptr);
    // FormNewNetVar names the dialog only while it runs.
    FormNewNetVar = &dialog;
    const bool ok = dialog.exec() == QDialog::Accepted;
    FormNewNetVar = nullptr;
    if (!ok)
        return;
    const TNetVarKey key = dialog.GetKey();
    // Received meanwhile: the key is there already and nothing changes.
    if (NetVars.Find(key.Index, key.Group))
        return;
    TNetVar *e = NetVars.FindOrAdd(key.Index, key.Group);
    e->PlcName = dialog.GetPlcName();
    e->Description = dialog.GetDescription();
    // The file is written at once, so the new variable stays even if the program does not close
    // normally.
    FillGrid();
    SaveList();
}

void TFormViewNetVars::pmChangeVarClick()
{
    const int row = SelectedRow();
    const TNetVar *e = NetVars.Get(row - 1);
    if (!e)
        return;
    // The key is kept so the row can be recognised after the dialog.
    const qint32 oldIndex = e->Index;
    const quint16 oldGroup = e->Group;
    TFormNewNetVar dialog(this, e);
    dialog.setWindowTitle(QStringLiteral("Сетевая переменная"));
    FormNewNetVar = &dialog;
    const bool ok = dialog.exec() == QDialog::Accepted;
    FormNewNetVar = nullptr;
    // Entries only come while the dialog is open; the row is looked at again.
    TNetVar *changed = NetVars.Get(row - 1);
    // The row must still hold the same key, or the dialog's answer is dropped.
    if (!ok || !changed || changed->Index != oldIndex || changed->Group != oldGroup)
        return;
    const TNetVarKey key = dialog.GetKey();
    // Refused when an entry that arrived meanwhile holds the key.
    if (!NetVars.SetKey(row - 1, key.Index, key.Group))
        return;
    // The name and description change only after the key change has been accepted.
    changed->PlcName = dialog.GetPlcName();
    changed->Description = dialog.GetDescription();
    FillGrid();
    SaveList();
}

void TFormViewNetVars::pmFindPLCClick()
{
    TNetVar *e = NetVars.Get(SelectedRow() - 1);
    if (!e || e->SenderIp.isEmpty())
        return;
    // This replaces any name, unlike OnNetVarReceived, which fills only an empty one. With no PLC
    // at that IP, the name stays as it was. The file gets the change at the next SaveList, for
    // example on close.
    if (const TPlc *plc = ProjectPlcByIp(e->SenderIp))
        e->PlcName = plc->Name();
    FillGrid();
}

void TFormViewNetVars::pmDelvarClick()
{
    const int row = SelectedRow();
    const TNetVar *e = NetVars.Get(row - 1);
    if (!e)
        return;
    const qint32 index = e->Index;
    const quint16 group = e->Group;
    // The key is shown and kept, because the row is checked again after the question.
    if (!AskYesNo(this,
                  QStringLiteral("Действительно удалить сетевую переменную ") + QString::number(index)
                      + QStringLiteral(" (Группа ") + QString::number(group) + QStringLiteral(") ?"),
                  QStringLiteral("Внимание")))
        return;
    const TNetVar *still = NetVars.Get(row - 1);
    if (!still || still->Index != index || still->Group != group)
        return;
    // The file gets the deletion at the next SaveList.
    NetVars.Delete(row - 1);
    FillGrid();
}

void TFormViewNetVars::pmMoveUpClick()
{
    const int row = SelectedRow();
    // Row 1 cannot move up, and 0 means no row.
    if (row <= 1)
        return;
    NetVars.Exchange(row - 1, row - 2);
    FillGrid();
}

void TFormViewNetVars::pmMoveDownClick()
{
    const int row = SelectedRow();
    // The last row cannot move down: with 5 rows, row 5 returns here.
    if (row < 1 || row >= NetVars.Count())
        return;
    NetVars.Exchange(row - 1, row);
    FillGrid();
}

void TFormViewNetVars::StringGrid1KeyDown(int key, Qt::KeyboardModifiers shift)
{
    // Only Shift with Up or Down moves an entry; other keys pass on untouched.
    if (!shift.testFlag(Qt::ShiftModifier))
        return;
    if (key == Qt::Key_Down)
        pmMoveDownClick();
    else if (key == Qt::Key_Up)
        pmMoveUpClick();
}

bool TFormViewNetVars::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == StringGrid1 && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Shift+Up on row 3 swaps entries 3 and 2, and FillGrid reselects row 3. The plain Up sent
        // next then moves the selection to row 2, where the entry now is.
        StringGrid1KeyDown(key->key(), key->modifiers());
        // The key goes on to the grid, whose selection follows the entry.
        // Shift would extend a selection there: the grid gets the plain key.
        if (key->modifiers().testFlag(Qt::ShiftModifier) && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            QKeyEvent plain(QEvent::KeyPress, key->key(), key->modifiers() & ~Qt::ShiftModifier);
            QCoreApplication::sendEvent(StringGrid1, &plain);
            // The original Shift key event is consumed, so the grid does not extend its selection.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFormViewNetVars::pmAddToChartClick()
{
    const TNetVar *e = NetVars.Get(SelectedRow() - 1);
    TChartDropTarget *charts = ChartDropTarget();
    if (!e || !charts)
        return;
    // A local value is handed to the chart target, while the double click fills the global
    // ValueDrag.
    TValueDrag value;
    value.Kind = pkNetVar;
    value.NetVarIndex = e->Index;
    value.NetVarGroup = e->Group;
    value.Name = e->DisplayName();
    charts->AddToChart(this, value);
}

void TFormViewNetVars::pmAddParamClick()
{
    // Without a current map page, nothing is asked and nothing changes.
    if (!DragCurrentMapPage())
        return;
    const int row = SelectedRow();
    TNetVar *e = NetVars.Get(row - 1);
    if (!e)
        return;
    const qint32 index = e->Index;
    const quint16 group = e->Group;
    QString name = e->Description;
    // An empty description is asked for, then stored on the entry after the row is checked again
    // by key.
    if (name.isEmpty()) {
        if (!InputText(this, name, QStringLiteral("Введите описание сетевой переменной...")))
            return;
        e = NetVars.Get(row - 1);
        if (!e || e->Index != index || e->Group != group)
            return;
        e->Description = name;
        FillGrid();
    }
    // The map may have gone while the question was open.
    if (TValuePage *page = DragCurrentMapPage())
        page->AddNetVarParam(index, group, name);
}

void TFormViewNetVars::StringGrid1DblClick()
{
    const TNetVar *e = NetVars.Get(SelectedRow() - 1);
    if (!e)
        return;
    ValueDrag.Kind = pkNetVar;
    ValueDrag.NetVarIndex = e->Index;
    ValueDrag.NetVarGroup = e->Group;
    // Set to the project PLC found by the sender's IP, or null when there is none.
    ValueDrag.SetPlc(ProjectPlcByIp(e->SenderIp));
    ValueDrag.Name = e->DisplayName();
    // The drag is drawn at the grid font's point size.
    StartValueDrag(StringGrid1->font().pointSize());
}

void TFormViewNetVars::StringGrid1Click()
{
    CloseValueDrag();
}

void TFormViewNetVars::pmExcelClick()
{
    // true selects the Excel export, and false selects plain text.
    ExportStringGrid(this, StringGrid1, true);
}

void TFormViewNetVars::pmTextClick()
{
    ExportStringGrid(this, StringGrid1, false);
}

void TFormViewNetVars::pmStartClick()
{
    StartExchange();
}

void TFormViewNetVars::pmStopClick()
{
    StopExchange();
}

void TFormViewNetVars::pmUseGradientClick()
{
    // Toggled, stored at once, and repainted without a refill.
    UseGradient = !UseGradient;
    if (TFastIni *ini = ParamsIni())
        ini->WriteBool(kSection, QStringLiteral("UseGradient"), UseGradient);
    pmUseGradient->setChecked(UseGradient);
    StringGrid1->viewport()->update();
}

void TFormViewNetVars::ButtonSendClick()
{
    // Without a thread nothing is sent; the button is disabled then as well.
    if (!Thread)
        return;
    // A value goes to controllers: text that is no number in range is
    // refused, never sent as 0.
    const auto index = ParseNetVarIndex(EditVarNum->text());
    const auto value = ParseNetVarIndex(EditVarVal->text());
    const auto group = ParseRanged(EditVarGroup->text(), 0, 0xFFFF);
    const auto serial = ParseRanged(EditVarSerNum->text(), 0, kMaxSerial);
    QString why;
    // Only the first field that fails is reported, in the order number, value, group, serial.
    if (!index)
        why = QStringLiteral("Номер переменной должен быть целым числом от -2147483648 до 4294967295");
    else if (!value)
        why = QStringLiteral("Значение должно быть целым числом от -2147483648 до 4294967295");
    else if (!group)
        why = QStringLiteral("Группа должна быть числом от 0 до 65535");
    else if (!serial)
        why = QStringLiteral("Серийный номер должен быть числом от 0 до 25599999");
    if (!why.isEmpty()) {
        ShowMessageError(this, why, kError);
        return;
    }
    TNetVar var;
    var.Index = *index;
    var.Value = *value;
    var.Group = quint16(*group);
    var.Serial = quint32(*serial);
    // Send returns false when the transmit queue is busy; nothing is sent then.
    if (!Thread->Send(var))
        ShowMessageError(this, QStringLiteral("Переменная не передана: очередь передачи занята"), kError);
}

void TFormViewNetVars::Timer1Timer()
{
    // Keeps the button in step with the exchange, including after a failed StartExchange.
    ButtonSend->setEnabled(Thread != nullptr);
}

void TFormViewNetVars::TabSheetSetupShow()
{
    // Shows the values in use now, not what the edits held before.
    EditGroup->setText(QString::number(Group));
    EditPort->setText(QString::number(Port));
    CheckBoxAnyGroup->setChecked(AnyGroup);
}

void TFormViewNetVars::ButtonStandartClick()
{
    // Only the edits change; ButtonApply is needed to take them.
    EditGroup->setText(QStringLiteral("1"));
    EditPort->setText(QString::number(NetVarDefaultPort));
    CheckBoxAnyGroup->setChecked(false);
}

void TFormViewNetVars::ButtonApplyClick()
{
    // Both fields are checked before anything changes, so one bad field changes nothing.
    const auto port = ParseRanged(EditPort->text(), 0, 0xFFFF);
    const auto group = ParseRanged(EditGroup->text(), 0, 0xFFFF);
    if (!port || !group) {
        ShowMessageError(this,
                         !port ? QStringLiteral("Сетевой порт должен быть числом от 0 до 65535")
                               : QStringLiteral("Номер группы должен быть числом от 0 до 65535"),
                         kError);
        return;
    }
    Group = quint16(*group);
    AnyGroup = CheckBoxAnyGroup->isChecked();
    Port = quint16(*port);
    if (TFastIni *ini = ParamsIni()) {
        ini->WriteInteger(kSection, QStringLiteral("Group"), Group);
        ini->WriteBool(kSection, QStringLiteral("AnyGroup"), AnyGroup);
        ini->WriteInteger(kSection, QStringLiteral("Port"), Port);
        ini->WriteBool(kNetVarsSection, QStringLiteral("UseLog"), CheckBoxUseLog->isChecked());
    }
    // The log follows at once; group, port and any-group wait for the next
    // start.
    if (Thread)
        Thread->SetUseLog(CheckBoxUseLog->isChecked());
}

void TFormViewNetVars::ButtonShowLogClick()
{
    // The log file is opened from the log directory with the system's handler.
    ShellOpen(GetLogDir() + QStringLiteral("netvars.log"));
}

// ---------------------------------------------------------------------------
// The window in the program

void ShowNetVarsWindow()
{
    // A window without an owner, built only when none is open.
    if (!FormViewNetVars)
        FormViewNetVars = new TFormViewNetVars(nullptr);
    ShowWindowInFront(FormViewNetVars);
}

void InstallNetVarsWindow()
{
    RegisterWindowList(TWindowListKind::NetVars, &NetVarsWindowList());
}

void UninstallNetVarsWindow()
{
    // Unregisters only while this window's list is still the one registered.
    if (RegisteredWindowList(TWindowListKind::NetVars) == &NetVarsWindowList())
        RegisterWindowList(TWindowListKind::NetVars, nullptr);
}

void CloseNetVarsWindow()
{
    // Kept in a local because close() runs FormClose, which clears FormViewNetVars.
    TFormViewNetVars *form = FormViewNetVars;
    if (!form)
        return;
    form->close();
    // Freed now, not at the next round of events: the project it belongs to
    // goes next.
    delete form;
}

void SaveNetVarFormOpen()
{
    if (TFastIni *ini = ParamsIni())
        ini->WriteBool(kSetup, QStringLiteral("NetVarForm"), FormViewNetVars != nullptr);
}

void RestoreNetVarForm()
{
    const TFastIni *ini = ParamsIni();
    if (ini && ini->ReadBool(kSetup, QStringLiteral("NetVarForm"), false))
        ShowNetVarsWindow();
}

TProjectWindowList &NetVarsWindowList()
{
    // Built once on first use and shared by every caller.
    static TNetVarsWindowList list;
    return list;
}

void WriteNetVarsForEditor(const QString &path)
{
    // Writes the list to the given path, not to m_listPath, and only while a window is open with a
    // readable list.
    if (!FormViewNetVars || !FormViewNetVars->ListReadable())
        return;
    if (!NetVars.SaveToFile(path))
        ShowMessageError(FormViewNetVars,
                         QStringLiteral("Не удалось записать список сетевых переменных:\n") + NetVars.LastError(),
                         kError);
}
