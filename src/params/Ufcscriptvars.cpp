/*
 * Shows one controller's watched script variables and its input/output status in a top-level
 * window, and keeps the program's list of such windows. A window knows its controller only by Id
 * and finds it again through Plc() on each use, so a controller removed from the project yields
 * none instead of a dangling pointer. The controller points back at its single window through
 * SetCScriptVarsWindow. ShowValues and ShowInOut display what they are handed, and a window
 * registered with Add leaves its list by itself when it closes or is destroyed. The free functions
 * open, save, restore and close all windows, each one stored as a numbered CVARS_FORM_ section of
 * the parameter ini.
 */
#include "params/Ufcscriptvars.h"

#include "params/Chartdrop.h"
#include "params/Paramproject.h"
#include "params/Paramvalue.h"
#include "params/Ufdrag.h"
#include "params/Ufselectvars.h"
#include "params/Valuedrag.h"
#include "plc/Kor500.h"
#include "plc/Plc.h"
#include "shell/Dialogs.h"
#include "shell/ExportUi.h"
#include "shell/Fastini.h"
#include "shell/FastiniWidgets.h"
#include "shell/Formatmask.h"
#include "shell/Funcpos.h"
#include "shell/Mainwindow.h"
#include "shell/Settings.h"
#include "shell/SettingsUi.h"
#include "shell/Windowshow.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

// The program-wide list that OpenCScriptVarsWindow registers its windows in, and the one the
// saving, restoring and closing functions are given.
TCScriptVarFormList CScriptVarForms;

namespace {

const QString kDesignCaption = QStringLiteral("Переменные PLC контроллера: ");
const QString kSectionPrefix = QStringLiteral("CVARS_FORM_");
const QString kColumnsSection = QStringLiteral("VARS_VIEW");
const QString kTemperatureMask = QStringLiteral("0.00 °С");
const QString kUnknown = QStringLiteral("?");
// The first letter is the Cyrillic capital О, as the controller's own tools
// show it.
const QString kOk = QStringLiteral("ОK");
const QString kValuesError = QStringLiteral("Ошибка чтения значений");
// Name of the dynamic property that tags a lamp or value label with its I/O channel; ChannelOf
// reads it back, and 0 means the control carries no channel.
const char *const kChannelProperty = "ioChannel";

constexpr int kLampWidth = 33;
constexpr int kLampHeight = 17;
// Ten input lamps (indexes 0–9) and eleven output lamps (10–20), the way DrawLamp indexes them.
constexpr int kLampCount = 21;
// 24 h × 60 min × 60 s × 1000 ms.
constexpr quint32 kOneDayMs = 86400000u;

// Replaceable services: each lookup below uses the hook when it is set and otherwise falls back to
// the project's own function.
TCScriptVarsHooks &Hooks()
{
    static TCScriptVarsHooks hooks;
    return hooks;
}

// Milliseconds since the first call, cut to 32 bits. The count wraps after about 49.7 days; the
// unsigned subtraction in CScriptInstructionsPerSecond still gives the right difference across the
// wrap.
quint32 SteadyTick()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return quint32(clock.elapsed());
}

quint32 ClockTick()
{
    return Hooks().TickCount ? Hooks().TickCount() : SteadyTick();
}

QWidget *WindowsOwner()
{
    if (Hooks().MainWindow)
        return Hooks().MainWindow();
    return MainWindowWidget();
}

TValuePage *CurrentPage()
{
    if (Hooks().CurrentMapPage)
        return Hooks().CurrentMapPage();
    return ParamProject() ? ParamProject()->CurrentPage() : nullptr;
}

// 16-bit little-endian word w of the status record (word w at byte 2w).
quint16 Word(const TCScriptStatus &status, int w)
{
    // Example: byte 0x34 at 2w and byte 0x12 at 2w+1 give 0x1234.
    return quint16(status.Bytes[size_t(2 * w)] | (status.Bytes[size_t(2 * w + 1)] << 8));
}

// Little-endian 32-bit value at a byte offset, built from the highest byte down: bytes 01 02 03 04
// give 0x04030201.
quint32 Dword(const TCScriptStatus &status, int offset)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | status.Bytes[size_t(offset + i)];
    return value;
}

QString TwoDigits(quint32 value)
{
    // Padded with zeros to two digits: 7 gives "07", and a value of 100 or more keeps all its
    // digits.
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// The value text of one variable: a scalar's value, or an array's elements
// joined by "," without blanks (an element outside the area read gives an
// empty text between its commas). A variable that may not be watched (no
// known type, a damaged count or address) shows nothing: it lies outside
// every area the controller reads, and its count cannot be trusted.
QString VariableText(const TCScriptMemBlock &block, const TCScriptVar &var)
{
    if (!var.IsValidForWatch())
        return QString();
    // Size 0 marks a scalar, read as element 0; a positive Size is an array with that many
    // elements.
    if (var.Size == 0)
        return block.ElementText(var, 0);
    QStringList texts;
    texts.reserve(var.Size);
    for (int i = 0; i < var.Size; ++i)
        texts << block.ElementText(var, i);
    return texts.join(QLatin1Char(','));
}

// Draws each cell as usual, then its right and bottom grid lines.
class TGridLinesDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        // save and restore keep the grid pen from carrying over into later painting with the same
        // painter.
        painter->save();
        // The lines take the palette's Midlight colour, so they follow the active style.
        painter->setPen(option.palette.color(QPalette::Midlight));
        const QRect r = option.rect;
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->drawLine(r.topRight(), r.bottomRight());
        painter->restore();
    }
};

void PaintLamp(QPixmap &picture, const QColor &body, const QColor &light, const QColor &rim)
{
    // Cleared to transparent first, so the corners outside the rounded shape stay see-through.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel offset puts the 1-pixel rim on whole pixels so antialiasing draws it sharp;
    // the size shrinks by one so the rim stays inside the picture.
    const QRectF frame(0.5, 0.5, kLampWidth - 1, kLampHeight - 1);
    QPainterPath shape;
    shape.addRoundedRect(frame, 7, 7);
    // Vertical gradient: the light colour at the top, the body colour from 55% down, then 130%
    // darker at the bottom edge.
    QLinearGradient fill(0, 0, 0, kLampHeight);
    fill.setColorAt(0.0, light);
    fill.setColorAt(0.55, body);
    fill.setColorAt(1.0, body.darker(130));
    painter.fillPath(shape, fill);
    painter.setPen(QPen(rim, 1));
    painter.drawPath(shape);
    // A small glint at the top left, as on a round lens.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 90));
    painter.drawRoundedRect(QRectF(5, 3, 12, 4), 2, 2);
}

} // namespace

// ---------------------------------------------------------------------------
// Services

void SetCScriptVarsHooks(TCScriptVarsHooks hooks)
{
    // Replaces every hook at once; a member left empty brings back the default for that service.
    Hooks() = std::move(hooks);
}

TPlc *CScriptVarsFindPlc(std::uint64_t id)
{
    // Id 0 matches no controller, and neither the hook nor the project is asked.
    if (id == 0)
        return nullptr;
    if (Hooks().FindPlcById)
        return Hooks().FindPlcById(id);
    return ProjectPlcById(id);
}

TPlc *CScriptVarsFindPlcByIp(const QString &ip)
{
    // An empty IP text matches no controller, and neither the hook nor the project is asked.
    if (ip.isEmpty())
        return nullptr;
    if (Hooks().FindPlcByIp)
        return Hooks().FindPlcByIp(ip);
    return ProjectPlcByIp(ip);
}

// State 1 is the lit lamp, 0 the dark one, and any other value the grey question mark.
// CreateControls and AddLamp depend on 0, 1 and 2.
QPixmap CScriptLampPicture(int state)
{
    QPixmap picture(kLampWidth, kLampHeight);
    switch (state) {
    case 1:  // on: a lit green lens
        PaintLamp(picture, QColor(0x20, 0xC0, 0x30), QColor(0xB0, 0xFF, 0xA0), QColor(0x10, 0x60, 0x18));
        break;
    case 0:  // off: the same lens dark
        PaintLamp(picture, QColor(0x2A, 0x45, 0x2C), QColor(0x5A, 0x70, 0x5C), QColor(0x18, 0x28, 0x1A));
        break;
    default: {  // unknown: grey with a question mark
        PaintLamp(picture, QColor(0xB8, 0xB8, 0xB8), QColor(0xF0, 0xF0, 0xF0), QColor(0x70, 0x70, 0x70));
        // The mark is drawn with a second painter after PaintLamp's painter has finished with the
        // picture.
        QPainter painter(&picture);
        painter.setPen(QColor(0x50, 0x50, 0x50));
        QFont font;
        font.setPixelSize(12);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(QRect(0, 0, kLampWidth, kLampHeight), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    }
    return picture;
}

QString CScriptTemperatureText(int k, qint16 hundredths)
{
    // Example: k 2 and hundredths -1234 give "T2:  " followed by -12.34 formatted through the
    // mask.
    return QStringLiteral("T") + QString::number(k) + QStringLiteral(":  ")
           + FormatFloatMask(kTemperatureMask, double(hundredths) / 100.0);
}

QString CScriptRunTimeText(quint32 ms)
{
    // Hours wrap at 24: ms 90061000 is 25 h 1 min 1 s, so the clock reads 01:01:01.
    const QString clock = TwoDigits(ms / 3600000u % 24u) + QLatin1Char(':') + TwoDigits(ms / 60000u % 60u)
                          + QLatin1Char(':') + TwoDigits(ms / 1000u % 60u);
    if (ms < kOneDayMs)
        return clock;
    // Whole days come before the clock: 90061000 ms gives "1 сут. 01:01:01".
    return QString::number(ms / kOneDayMs) + QStringLiteral(" сут. ") + clock;
}

quint64 CScriptInstructionsPerSecond(quint32 count, quint32 previousCount, quint32 tick, quint32 previousTick)
{
    // Example: the counter going from 4294967246 to 100 gives 150 instructions; over 500 ms that
    // is 150 × 1000 / 500 = 300 per second. The product is taken in 64 bits, so a large count does
    // not overflow.
    const quint32 instructions = count - previousCount;   // wraps as the counter does
    const quint32 elapsed = tick - previousTick;
    // Zero elapsed time would divide by zero, so the rate is reported as 0.
    if (elapsed == 0)
        return 0;
    return quint64(instructions) * 1000u / elapsed;
}

// ---------------------------------------------------------------------------
// The window

TFormCScriptVars::TFormCScriptVars(QWidget *owner, TPlc *plc) : QWidget(nullptr, Qt::Window)
{
    // No parent: a window with one is kept above its owner and gets no
    // task-bar button of its own. It still goes with its owner.
    if (owner)
        connect(owner, &QObject::destroyed, this, [this] { delete this; });
    setObjectName(QStringLiteral("FormCScriptVars"));
    // The window frees itself once it is closed; closeEvent runs FormClose first.
    setAttribute(Qt::WA_DeleteOnClose);
    CreateControls();
    CreateMenus();
    PrepareForm(this);

    // Only the controller's Id is kept. m_ip keeps its IP text so that SaveState can still name
    // the controller if it is gone later, and SetCScriptVarsWindow makes this window the
    // controller's one window.
    if (plc) {
        PlcId = plc->State()->Id();
        m_ip = plc->Ip();
        plc->SetCScriptVarsWindow(this);
    }
    setWindowTitle(kDesignCaption + (plc ? plc->GetTitle() : QString()));

    PageControl1->setCurrentWidget(TabSheetVars);
    // -1 matches no lamp state, so DrawLamp's "unchanged, skip" test lets every lamp's first real
    // state through.
    LampStates.fill(-1);
    RefreshVarList();
}

TFormCScriptVars::~TFormCScriptVars()
{
    // A window destroyed without being closed (for example because its owner went) still leaves
    // its list; after FormClose m_list is none and nothing happens here.
    if (m_list)
        m_list->Remove(this);
}

void TFormCScriptVars::CreateControls()
{
    resize(620, 480);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(PageControl1, 1);

    TabSheetVars = new QWidget;
    TabSheetVars->setObjectName(QStringLiteral("TabSheetVars"));
    auto *varsLayout = new QVBoxLayout(TabSheetVars);
    varsLayout->setContentsMargins(2, 2, 2, 2);
    ListView1 = new QTreeWidget(TabSheetVars);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setColumnCount(3);
    ListView1->setHeaderLabels({QStringLiteral("Имя"), QStringLiteral("Значение"), QStringLiteral("Тип")});
    ListView1->headerItem()->setTextAlignment(1, Qt::AlignCenter);
    ListView1->setColumnWidth(0, 200);
    ListView1->setColumnWidth(1, 100);
    ListView1->setColumnWidth(2, 200);
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    ListView1->setItemDelegate(new TGridLinesDelegate(ListView1));
    varsLayout->addWidget(ListView1);
    PageControl1->addTab(TabSheetVars, QStringLiteral("Просмотр значений"));

    TabSheetInOut = CreateInOutPage();
    PageControl1->addTab(TabSheetInOut, QStringLiteral("Входы/выходы"));

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(true);
    // A text the narrowed window has no room for is cut with "…" and shown
    // whole as the panel's hint.
    const int widths[3] = {200, 200, 50};
    for (int i = 0; i < 3; ++i) {
        auto *panel = new TElidedLabel(StatusBar1);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setMinimumWidth(widths[i]);
        // Both the panels and the bar are filtered, so a press on either one resets the update
        // count.
        panel->installEventFilter(this);
        StatusBar1->addWidget(panel);
        StatusPanels[size_t(i)] = panel;
    }
    StatusBar1->installEventFilter(this);
    layout->addWidget(StatusBar1);

    ImageOff = new QLabel(this);
    ImageOn = new QLabel(this);
    ImageUnkn = new QLabel(this);
    // Order matters: state++ gives ImageOff state 0, ImageOn 1 and ImageUnkn 2, which matches
    // CScriptLampPicture and DrawLamp's choice of source.
    const std::pair<QLabel *, const char *> pictures[] = {{ImageOff, "ImageOff"}, {ImageOn, "ImageOn"},
                                                          {ImageUnkn, "ImageUnkn"}};
    int state = 0;
    for (const auto &[picture, name] : pictures) {
        picture->setObjectName(QLatin1String(name));
        picture->setPixmap(CScriptLampPicture(state++));
        picture->setFixedSize(kLampWidth, kLampHeight);
        // Hidden templates: DrawLamp copies their pixmaps onto the real lamps and never paints a
        // lamp itself.
        picture->hide();
    }

    // A double click on a variable row starts dragging it as a value.
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { ListView1DblClick(); });
}

QLabel *TFormCScriptVars::AddLamp(QWidget *parent, const QString &name, TIoChannel channel)
{
    auto *lamp = new QLabel(parent);
    lamp->setObjectName(name);
    lamp->setFixedSize(kLampWidth, kLampHeight);
    // Starts as the grey unknown lamp; the first status record or reset replaces it.
    lamp->setPixmap(CScriptLampPicture(2));
    // The channel tag and the event filter together make the lamp answer a double click (drag) and
    // a context menu.
    lamp->setProperty(kChannelProperty, channel);
    lamp->installEventFilter(this);
    return lamp;
}

QLabel *TFormCScriptVars::AddValueLabel(QWidget *parent, const QString &name, const QString &text,
                                        TIoChannel channel)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    // Labels with channel 0 (mode, run time, performance) get no tag and no filter, so they start
    // no drag and open no menu.
    if (channel != 0) {
        label->setProperty(kChannelProperty, channel);
        label->installEventFilter(this);
    }
    return label;
}

QWidget *TFormCScriptVars::CreateInOutPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheetInOut"));
    auto *layout = new QVBoxLayout(page);

    // A row of lamps with their names beneath.
    auto lampGroup = [this](QGroupBox *&group, const char *name, const QString &title, auto &lamps, auto &headers,
                            const char *lampName, const char *headerName, const char *caption, TIoChannel first) {
        // Lamps and captions of a group are filled together. Lamp i gets channel first + i, while
        // the caption counts from 1 ("DI 1" for i 0). The caption carries the same channel, so it
        // drags and opens the menu just as its lamp does.
        group = new QGroupBox(title);
        group->setObjectName(QLatin1String(name));
        auto *grid = new QGridLayout(group);
        grid->setHorizontalSpacing(10);
        for (size_t i = 0; i < lamps.size(); ++i) {
            const TIoChannel channel = first + TIoChannel(i);
            lamps[i] = AddLamp(group, QLatin1String(lampName) + QString::number(i), channel);
            headers[i] = AddValueLabel(group, QLatin1String(headerName) + QString::number(i),
                                       QLatin1String(caption) + QString::number(i + 1), channel);
            headers[i]->setAlignment(Qt::AlignHCenter);
            grid->addWidget(lamps[i], 0, int(i), Qt::AlignHCenter);
            grid->addWidget(headers[i], 1, int(i), Qt::AlignHCenter);
        }
        // The stretching column after the last lamp keeps the lamps packed to the left.
        grid->setColumnStretch(int(lamps.size()), 1);
        return group;
    };
    layout->addWidget(lampGroup(GroupBoxDI, "GroupBoxDI", QStringLiteral("Входы"), DiLamps, LabelHdrDI, "ImageDI",
                                "LabelHdrDI", "DI ", kIoChannelDi1));
    layout->addWidget(lampGroup(GroupBoxDO, "GroupBoxDO", QStringLiteral("Выходы"), DoLamps, LabelHdrDO, "ImageDO",
                                "LabelHdrDO", "DO ", kIoChannelDo1));

    auto *values = new QHBoxLayout;
    GroupBoxT = new QGroupBox(QStringLiteral("Температуры"));
    GroupBoxT->setObjectName(QStringLiteral("GroupBoxT"));
    auto *tLayout = new QVBoxLayout(GroupBoxT);
    // T1..T5 labels, tagged with consecutive channels starting at kIoChannelT1.
    for (int k = 1; k <= 5; ++k) {
        TLabels[size_t(k - 1)] = AddValueLabel(GroupBoxT, QStringLiteral("LabelT%1").arg(k),
                                               QStringLiteral("T%1").arg(k), kIoChannelT1 + k - 1);
        tLayout->addWidget(TLabels[size_t(k - 1)]);
    }
    tLayout->addStretch(1);
    values->addWidget(GroupBoxT, 1);

    GroupBoxAI = new QGroupBox(QStringLiteral("Аналоговые входы"));
    GroupBoxAI->setObjectName(QStringLiteral("GroupBoxAI"));
    auto *aiLayout = new QVBoxLayout(GroupBoxAI);
    LabelAI1 = AddValueLabel(GroupBoxAI, QStringLiteral("LabelAI1"), QStringLiteral("AI1"), kIoChannelAi1);
    LabelAI2 = AddValueLabel(GroupBoxAI, QStringLiteral("LabelAI2"), QStringLiteral("AI2"), kIoChannelAi2);
    aiLayout->addWidget(LabelAI1);
    aiLayout->addWidget(LabelAI2);
    aiLayout->addStretch(1);
    values->addWidget(GroupBoxAI, 1);

    GroupBoxAO = new QGroupBox(QStringLiteral("Аналоговые выходы"));
    GroupBoxAO->setObjectName(QStringLiteral("GroupBoxAO"));
    auto *aoLayout = new QVBoxLayout(GroupBoxAO);
    LabelAO1 = AddValueLabel(GroupBoxAO, QStringLiteral("LabelAO1"), QStringLiteral("AO1"), kIoChannelAo1);
    LabelAO2 = AddValueLabel(GroupBoxAO, QStringLiteral("LabelAO2"), QStringLiteral("AO2"), kIoChannelAo2);
    aoLayout->addWidget(LabelAO1);
    aoLayout->addWidget(LabelAO2);
    aoLayout->addStretch(1);
    values->addWidget(GroupBoxAO, 1);
    layout->addLayout(values);

    LabelMode = AddValueLabel(page, QStringLiteral("LabelMode"), QStringLiteral("Режим работы: "), 0);
    LabelTime = AddValueLabel(page, QStringLiteral("LabelTime"), QStringLiteral("Время работы: "), 0);
    LabelInstr = AddValueLabel(page, QStringLiteral("LabelInstr"), QStringLiteral("Производительность: "), 0);
    layout->addWidget(LabelMode);
    layout->addWidget(LabelTime);
    layout->addWidget(LabelInstr);
    layout->addStretch(1);
    return page;
}

void TFormCScriptVars::CreateMenus()
{
    auto item = [](QMenu *menu, const char *name, const QString &caption) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    pmAddToChart = item(PopupMenu1, "pmAddToChart", QStringLiteral("Добавить на график ..."));
    pmAddParam = item(PopupMenu1, "pmAddParam", QStringLiteral("Добавить параметр на карту ..."));
    PopupMenu1->addSeparator();
    pmSelVars = item(PopupMenu1, "pmSelVars", QStringLiteral("Выбрать переменные ..."));
    PopupMenu1->addSeparator();
    pmExportCsv = item(PopupMenu1, "pmExportCsv", QStringLiteral("Экспорт в CSV файл ..."));
    pmExportTxt = item(PopupMenu1, "pmExportTxt", QStringLiteral("Экспорт в текстовый файл ..."));
    // Enabled when the menu opens, while chart windows exist.
    pmAddToChart->setEnabled(false);

    PopupMenuInOut = new QMenu(this);
    PopupMenuInOut->setObjectName(QStringLiteral("PopupMenuInOut"));
    pmAddToChartInOut = item(PopupMenuInOut, "pmAddToChartInOut", QStringLiteral("Дорбавить на график"));
    pmAddParamInOut = item(PopupMenuInOut, "pmAddParamInOut", QStringLiteral("Добавить параметр на карту ..."));
    // Like pmAddToChart, this is enabled when the menu opens; PopupMenuInOutPopup decides it each
    // time.
    pmAddToChartInOut->setEnabled(false);

    connect(PopupMenu1, &QMenu::aboutToShow, this, &TFormCScriptVars::PopupMenu1Popup);
    connect(pmAddToChart, &QAction::triggered, this, &TFormCScriptVars::pmAddToChartClick);
    connect(pmAddParam, &QAction::triggered, this, &TFormCScriptVars::pmAddParamClick);
    connect(pmSelVars, &QAction::triggered, this, &TFormCScriptVars::pmSelVarsClick);
    connect(pmExportCsv, &QAction::triggered, this, &TFormCScriptVars::pmExportCsvClick);
    connect(pmExportTxt, &QAction::triggered, this, &TFormCScriptVars::pmExportTxtClick);
    connect(PopupMenuInOut, &QMenu::aboutToShow, this, &TFormCScriptVars::PopupMenuInOutPopup);
    connect(pmAddToChartInOut, &QAction::triggered, this, &TFormCScriptVars::pmAddToChartInOutClick);
    connect(pmAddParamInOut, &QAction::triggered, this, &TFormCScriptVars::pmAddParamInOutClick);
    // The request position is in viewport coordinates and is mapped to the screen for the popup.
    connect(ListView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(ListView1->viewport()->mapToGlobal(pos)); });
}

TPlc *TFormCScriptVars::Plc() const
{
    // Looked up on every call: none once the controller has left the project, or when PlcId is
    // still 0 because the window was made without one.
    return CScriptVarsFindPlc(PlcId);
}

TIoChannel TFormCScriptVars::ChannelOf(const QWidget *control)
{
    // A widget without the property gives 0, the same as no widget at all.
    return control ? control->property(kChannelProperty).toInt() : 0;
}

// --- values ---------------------------------------------------------------------------

void TFormCScriptVars::RefreshVarList()
{
    // Cleared before the controller is looked up. Without a controller Vars stays empty and the
    // old rows remain, but ShowValues and ShowValuesUnknown touch none of them because they stop
    // at the smaller count.
    Vars.Clear();
    const TPlc *plc = Plc();
    if (!plc)
        return;
    // The IP text is refreshed here as well, for SaveState.
    m_ip = plc->Ip();
    Vars.Assign(plc->WatchList());
    // Updates stay off and the rows go in with one call, so the list does not repaint once per
    // row. The value column stays empty until the first ShowValues.
    ListView1->setUpdatesEnabled(false);
    ListView1->clear();
    QList<QTreeWidgetItem *> rows;
    rows.reserve(Vars.Count());
    for (int i = 0; i < Vars.Count(); ++i) {
        const TCScriptVar *var = Vars.Get(i);
        auto *row = new QTreeWidgetItem({var->Name, QString(), CScriptTypeText(var->Type)});
        row->setTextAlignment(1, Qt::AlignCenter);
        rows << row;
    }
    ListView1->addTopLevelItems(rows);
    ListView1->setUpdatesEnabled(true);
}

QString TFormCScriptVars::ValueText(int row) const
{
    const QTreeWidgetItem *item = ListView1->topLevelItem(row);
    // A row outside the list gives an empty text.
    return item ? item->text(1) : QString();
}

void TFormCScriptVars::ShowValues(bool ok, quint32 start, quint16 length, const QByteArray &image)
{
    if (!ok) {
        ShowValuesUnknown();
        StatusPanels[1]->setText(kValuesError);
        return;
    }
    // Rows past either count are skipped, so a list out of step with Vars is never indexed past
    // its end.
    const int rows = std::min(Vars.Count(), ListView1->topLevelItemCount());
    ListView1->setUpdatesEnabled(false);
    TCScriptMemBlock block;
    // An area beyond the image cannot hold a value: none is read from it.
    block.Base = int(std::min<quint32>(start, quint32(image.size())));
    block.Length = start <= quint32(image.size()) ? length : 0;
    block.Data = image;
    for (int i = 0; i < rows; ++i)
        ListView1->topLevelItem(i)->setText(1, VariableText(block, *Vars.Get(i)));
    ListView1->setUpdatesEnabled(true);
    StatusPanels[1]->setText(kOk);
    // Counts successful value updates until a press on the status bar sets it back to 0.
    ++UpdateCount;
    StatusPanels[0]->setText(QStringLiteral("Обновление ") + QString::number(UpdateCount));
}

void TFormCScriptVars::ShowValuesUnknown()
{
    const int rows = std::min(Vars.Count(), ListView1->topLevelItemCount());
    ListView1->setUpdatesEnabled(false);
    for (int i = 0; i < rows; ++i) {
        // A variable no area covers shows nothing, read or not.
        const QString text = Vars.Get(i)->IsValidForWatch() ? kUnknown : QString();
        // Only texts that changed are set, so repeated failures do not repaint the list.
        if (ListView1->topLevelItem(i)->text(1) != text)
            ListView1->topLevelItem(i)->setText(1, text);
    }
    ListView1->setUpdatesEnabled(true);
}

// --- inputs and outputs ---------------------------------------------------------------

void TFormCScriptVars::DrawLamp(int index, int state)
{
    // An unchanged state copies no pixmap and is not counted in LampDraws.
    if (LampStates[size_t(index)] == state)
        return;
    // Index 0–9 picks DiLamps[index]; 10–20 picks DoLamps[index − 10].
    QLabel *lamp = index < 10 ? DiLamps[size_t(index)] : DoLamps[size_t(index - 10)];
    // 1 on, 0 off, and any other value unknown.
    const QLabel *source = state == 1 ? ImageOn : state == 0 ? ImageOff : ImageUnkn;
    lamp->setPixmap(source->pixmap());
    LampStates[size_t(index)] = state;
    ++LampDraws;
}

void TFormCScriptVars::ShowInOut(bool ok, const TCScriptStatus &status)
{
    if (!ok) {
        // The poll failed: the variables were not read either.
        ResetInOut();
        ShowValuesUnknown();
        const TPlc *plc = Plc();
        // The text comes from the controller's recorded poll fault, or from a default fault when
        // the controller is gone.
        StatusPanels[1]->setText(PollErrorText(plc ? plc->PollFault() : TPollFault()));
        m_pollFailed = true;
        return;
    }
    // The controller answers again; the variables read right after this
    // record say how that went.
    if (std::exchange(m_pollFailed, false))
        StatusPanels[1]->setText(kOk);
    // Word 12 holds the inputs and word 20 the outputs, bit i for lamp i. Example: di 0x0005
    // lights DI 1 and DI 3.
    const quint16 di = Word(status, 12);
    const quint16 outputs = Word(status, 20);
    for (int i = 0; i < 10; ++i)
        DrawLamp(i, (di >> i) & 1);
    // Eleven output bits (0–10); any higher bits of the word are not shown.
    for (int i = 0; i < 11; ++i)
        DrawLamp(10 + i, (outputs >> i) & 1);

    for (int k = 1; k <= 5; ++k)
        TLabels[size_t(k - 1)]->setText(CScriptTemperatureText(k, qint16(Word(status, 12 + k))));
    // Analogue inputs come from words 18 and 19 and outputs from words 21 and 22, each read as a
    // signed 16-bit number.
    LabelAI1->setText(QStringLiteral("AI1: ") + QString::number(qint16(Word(status, 18))));
    LabelAI2->setText(QStringLiteral("AI2: ") + QString::number(qint16(Word(status, 19))));
    LabelAO1->setText(QStringLiteral("AO1: ") + QString::number(qint16(Word(status, 21))));
    LabelAO2->setText(QStringLiteral("AO2: ") + QString::number(qint16(Word(status, 22))));
    // Byte 1 carries the run mode; the run time in milliseconds is the dword at byte 4 and the
    // instruction counter the dword at byte 8.
    LabelMode->setText(QStringLiteral("Режим работы: ") + GetRunModeText(status.Bytes[1]));
    LabelTime->setText(QStringLiteral("Время работы: ") + CScriptRunTimeText(Dword(status, 4)));

    const quint32 count = Dword(status, 8);
    const quint32 tick = ClockTick();
    // After a reset PrevInstrCount is 0, so the first record only sets the baseline. A record with
    // the same tick as the previous one leaves the label's text as it was.
    if (PrevInstrCount != 0 && tick != PrevTick)
        LabelInstr->setText(QStringLiteral("Производительность: ")
                            + QString::number(CScriptInstructionsPerSecond(count, PrevInstrCount, tick, PrevTick))
                            + QStringLiteral(" инстр/с"));
    // The baseline moves on with every record, whether or not a rate was shown.
    PrevInstrCount = count;
    PrevTick = tick;
}

void TFormCScriptVars::ResetInOut()
{
    for (int i = 0; i < kLampCount; ++i)
        DrawLamp(i, 2);
    for (int k = 1; k <= 5; ++k)
        TLabels[size_t(k - 1)]->setText(QStringLiteral("T%1:  ").arg(k) + kUnknown);
    LabelAI1->setText(QStringLiteral("AI1: ") + kUnknown);
    LabelAI2->setText(QStringLiteral("AI2: ") + kUnknown);
    LabelAO1->setText(QStringLiteral("AO1: ") + kUnknown);
    LabelAO2->setText(QStringLiteral("AO2: ") + kUnknown);
    LabelMode->setText(QStringLiteral("Режим работы: ") + kUnknown);
    LabelTime->setText(QStringLiteral("Время работы: ") + kUnknown);
    LabelInstr->setText(QStringLiteral("Производительность: ") + kUnknown);
    // Zeroing the baseline makes the next good record set a new one rather than compute a rate
    // across the gap.
    PrevInstrCount = 0;
    PrevTick = 0;
}

// --- state ----------------------------------------------------------------------------

void TFormCScriptVars::SaveState(TFastIni &ini, const QString &section) const
{
    const TPlc *plc = Plc();
    // When the controller is gone, the IP text remembered at construction or at the last refresh
    // is written, so the section still names it.
    ini.WriteString(section, QStringLiteral("Ip"), plc ? plc->Ip() : m_ip);
    ini.WriteString(section, QStringLiteral("Caption"), windowTitle());
    // const_cast because WriteFormPos takes a non-const form.
    WriteFormPos(ini, section, const_cast<TFormCScriptVars *>(this));
}

void TFormCScriptVars::LoadState(const TFastIni &ini, const QString &section)
{
    // The current caption stays when the section has none.
    setWindowTitle(ini.ReadString(section, QStringLiteral("Caption"), windowTitle()));
    ReadFormPos(ini, section, this);
    // ReadFormPos takes a place only from a section that holds one.
    m_placed = ini.ValueExists(section, QStringLiteral("Left"));
}

// --- handlers -------------------------------------------------------------------------

void TFormCScriptVars::showEvent(QShowEvent *event)
{
    // Only shows that the program itself triggers run FormShow; one that comes from the window
    // system, such as restoring a minimized window, does not move the window again.
    if (!event->spontaneous())
        FormShow();
    QWidget::showEvent(event);
}

void TFormCScriptVars::FormShow()
{
    // A window reopened from its own section stands where it stood; the
    // place all these windows share is only for one the user opens anew.
    if (m_placed)
        ClampFormToScreens(this);
    else
        RestoreFormPosition(this);
    // Set after the first show, so later shows only keep the window on the screens.
    m_placed = true;
    // All these windows share one set of column widths, under the VARS_VIEW section.
    if (const TFastIni *ini = ParamsIni(); ini && ini->SectionExists(kColumnsSection))
        ReadListColumns(*ini, kColumnsSection, ListView1);
}

void TFormCScriptVars::closeEvent(QCloseEvent *event)
{
    FormClose();
    QWidget::closeEvent(event);
}

void TFormCScriptVars::FormClose()
{
    // Widths are written on every close, so the last window closed decides what the next one opens
    // with.
    if (TFastIni *ini = ParamsIni())
        WriteListColumns(*ini, kColumnsSection, ListView1);
    // The controller's slot is cleared only while it still points at this window.
    if (TPlc *plc = Plc(); plc && plc->CScriptVarsWindow() == this)
        plc->SetCScriptVarsWindow(nullptr);
    SaveFormPosition(this);
    // The window is freed right after; it is no longer one of the open ones.
    if (m_list) {
        m_list->Remove(this);
        m_list = nullptr;
    }
}

bool TFormCScriptVars::eventFilter(QObject *watched, QEvent *event)
{
    // Any button on the status bar or one of its panels (a press the panel
    // ignores reaches the bar as well; the reset is the same twice).
    if (event->type() == QEvent::MouseButtonPress && (watched == StatusBar1 || watched->parent() == StatusBar1)) {
        StatusBar1MouseDown();
        // The press is passed on, not consumed, so the panel and bar handle it as usual.
        return QWidget::eventFilter(watched, event);
    }
    auto *control = qobject_cast<QWidget *>(watched);
    // Only channel-tagged lamps and labels answer double clicks and context menus here.
    if (control && ChannelOf(control) != 0) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            ImageDI0DblClick(control);
            // Consumed so that the label or lamp does not handle the double click further.
            return true;
        }
        if (event->type() == QEvent::ContextMenu) {
            // Remembers which control opened the menu; the menu handlers read its channel from it.
            PopupInOutControl = control;
            PopupMenuInOut->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFormCScriptVars::StatusBar1MouseDown()
{
    UpdateCount = 0;
    // Shows the reset at once rather than at the next update.
    StatusPanels[0]->setText(QStringLiteral("Обновлений: 0"));
}

const TCScriptVar *TFormCScriptVars::SelectedVar() const
{
    const QTreeWidgetItem *row = ListView1->currentItem();
    // A current item that is not selected (the user cleared the selection) counts as no variable.
    if (!row || !row->isSelected())
        return nullptr;
    // Rows match Vars by position; Get gives none for a row past the end of Vars.
    return Vars.Get(ListView1->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(row)));
}

void TFormCScriptVars::PopupMenu1Popup()
{
    // Chart windows are reached through their own list, when the program
    // has one.
    pmAddToChart->setEnabled(SelectedVar() && ChartDropTarget());
}

void TFormCScriptVars::pmSelVarsClick()
{
    TPlc *plc = Plc();
    if (!plc)
        return;
    // The list is rebuilt only when ExecSelectVars returns true.
    if (ExecSelectVars(this, plc))
        RefreshVarList();
}

void TFormCScriptVars::pmAddToChartClick()
{
    TChartDropTarget *charts = ChartDropTarget();
    const TPlc *plc = Plc();
    const TCScriptVar *var = SelectedVar();
    if (!charts || !plc || !var)
        return;
    // A fresh value for each request, unlike the double-click handlers, which fill the shared
    // ValueDrag.
    TValueDrag value;
    value.SetPlc(plc);
    value.Kind = pkCScriptVar;
    value.Name = var->DisplayText();
    value.CScriptVar.Assign(*var);
    charts->AddToChart(this, value);
}

void TFormCScriptVars::pmAddParamClick()
{
    TValuePage *page = CurrentPage();
    TPlc *plc = Plc();
    const TCScriptVar *var = SelectedVar();
    if (page && plc && var)
        page->AddCScriptVarParam(plc, *var);
}

void TFormCScriptVars::pmExportCsvClick()
{
    ExportListView(this, windowTitle(), ListView1, true);
}

void TFormCScriptVars::pmExportTxtClick()
{
    ExportListView(this, windowTitle(), ListView1, false);
}

void TFormCScriptVars::ListView1DblClick()
{
    TPlc *plc = Plc();
    const TCScriptVar *var = SelectedVar();
    if (!plc || !var)
        return;
    // The shared ValueDrag is filled completely before StartValueDrag uses it; the list's font
    // size is passed along.
    ValueDrag.SetPlc(plc);
    ValueDrag.Name = var->DisplayText();
    ValueDrag.Kind = pkCScriptVar;
    ValueDrag.CScriptVar.Assign(*var);
    StartValueDrag(ListView1->font().pointSize());
}

void TFormCScriptVars::ImageDI0DblClick(QWidget *control)
{
    TPlc *plc = Plc();
    const TIoChannel channel = ChannelOf(control);
    const QString title = GetIoChannelTitle(channel);
    // A channel without a title cannot be dragged, so nothing starts.
    if (!plc || title.isEmpty())
        return;
    ValueDrag.SetPlc(plc);
    ValueDrag.Name = title;
    ValueDrag.Kind = pkPlcInOut;
    ValueDrag.InOut = channel;
    StartValueDrag(ListView1->font().pointSize());
}

void TFormCScriptVars::PopupMenuInOutPopup()
{
    const TIoChannel channel = ChannelOf(PopupInOutControl.data());
    pmAddToChartInOut->setText(QStringLiteral("Добавить на график ") + GetIoChannelMenuName(channel));
    // The caption names the channel even when the item stays disabled for lack of a chart target
    // or a title.
    pmAddToChartInOut->setEnabled(ChartDropTarget() && !GetIoChannelTitle(channel).isEmpty());
}

void TFormCScriptVars::pmAddToChartInOutClick()
{
    TChartDropTarget *charts = ChartDropTarget();
    const TPlc *plc = Plc();
    const TIoChannel channel = ChannelOf(PopupInOutControl.data());
    const QString title = GetIoChannelTitle(channel);
    if (!charts || !plc || title.isEmpty())
        return;
    TValueDrag value;
    value.SetPlc(plc);
    value.Kind = pkPlcInOut;
    value.Name = title;
    value.InOut = channel;
    charts->AddToChart(this, value);
}

void TFormCScriptVars::pmAddParamInOutClick()
{
    TValuePage *page = CurrentPage();
    TPlc *plc = Plc();
    const TIoChannel channel = ChannelOf(PopupInOutControl.data());
    const QString title = GetIoChannelTitle(channel);
    if (page && plc && !title.isEmpty())
        page->AddPlcInOutParam(plc, channel, title);
}

// ---------------------------------------------------------------------------
// The list

TFormCScriptVars *TCScriptVarFormList::Get(int index) const
{
    // None for a negative index or one past the end.
    return index >= 0 && index < Count() ? m_forms[size_t(index)].data() : nullptr;
}

int TCScriptVarFormList::IndexOf(const TFormCScriptVars *form) const
{
    for (int i = 0; i < Count(); ++i) {
        if (m_forms[size_t(i)].data() == form)
            return i;
    }
    return -1;
}

void TCScriptVarFormList::Add(TFormCScriptVars *form)
{
    if (!form)
        return;
    m_forms.emplace_back(form);
    // m_list lets the form remove itself from this list when it is closed or destroyed.
    form->m_list = this;
}

void TCScriptVarFormList::Remove(const TFormCScriptVars *form)
{
    const int index = IndexOf(form);
    // Only the first matching entry is erased; an unknown form changes nothing.
    if (index >= 0)
        m_forms.erase(m_forms.begin() + index);
}

TFormCScriptVars *TCScriptVarFormList::TakeFirst()
{
    if (m_forms.empty())
        return nullptr;
    // Taken out before it is returned, so a form closed afterwards finds nothing left to remove.
    TFormCScriptVars *form = m_forms.front().data();
    m_forms.erase(m_forms.begin());
    return form;
}

void TCScriptVarFormList::SaveState()
{
    SaveCScriptVarForms(*this);
}

void TCScriptVarFormList::Restore()
{
    RestoreCScriptVarForms(*this);
}

void TCScriptVarFormList::CloseAll()
{
    CloseCScriptVarForms(*this);
}

TFormCScriptVars *AddCScriptVarForm(TCScriptVarFormList &list, QWidget *owner, TPlc *plc, const QString &caption)
{
    if (!plc)
        return nullptr;
    // One window per controller: a second one would take the controller's
    // slot, and the first would get no data while it stayed open.
    auto *form = qobject_cast<TFormCScriptVars *>(plc->CScriptVarsWindow());
    // One window per controller: an existing one is reused and is not added to the list a second
    // time.
    if (!form) {
        form = new TFormCScriptVars(owner, plc);
        list.Add(form);
    }
    // A non-empty caption replaces the title, even on a reused window.
    if (!caption.isEmpty())
        form->setWindowTitle(caption);
    return form;
}

void CloseCScriptVarForms(TCScriptVarFormList &list)
{
    while (list.Count() > 0) {
        // Taken out before closing, so FormClose's Remove finds nothing, and each pass shortens
        // the list so the loop ends. Entries whose form is no longer alive are only dropped.
        TFormCScriptVars *form = list.TakeFirst();
        if (form && IsFormAlive(form))
            form->close();
    }
}

void SaveCScriptVarForms(TCScriptVarFormList &list)
{
    TFastIni *ini = ParamsIni();
    if (!ini)
        return;
    // Old sections are erased from 0 up to the first missing number, so leftovers from a longer
    // earlier list go too.
    for (int n = 0; ini->SectionExists(kSectionPrefix + QString::number(n)); ++n)
        ini->EraseSection(kSectionPrefix + QString::number(n));
    // n counts only the forms actually written, so section numbers stay consecutive, as
    // RestoreCScriptVarForms needs: it stops at the first missing number.
    int n = 0;
    for (int i = 0; i < list.Count(); ++i) {
        if (const TFormCScriptVars *form = list.Get(i))
            form->SaveState(*ini, kSectionPrefix + QString::number(n++));
    }
}

void RestoreCScriptVarForms(TCScriptVarFormList &list)
{
    const TFastIni *ini = ParamsIni();
    if (!ini)
        return;
    // Reads sections 0, 1, … and stops at the first missing number.
    for (int n = 0;; ++n) {
        const QString section = kSectionPrefix + QString::number(n);
        if (!ini->SectionExists(section))
            break;
        TPlc *plc = CScriptVarsFindPlcByIp(ini->ReadString(section, QStringLiteral("Ip"), QString()));
        // A section whose IP text matches no controller (an empty one included) is skipped, and
        // reading goes on with the next number.
        if (!plc)
            continue;
        // A controller named twice, or one whose window the user opened in
        // the project's first second, keeps the window it has.
        const bool open = plc->CScriptVarsWindow() != nullptr;
        TFormCScriptVars *form = AddCScriptVarForm(list, WindowsOwner(), plc, QString());
        if (!form)
            continue;
        // A window that was already open keeps its place and caption; only a new one takes them
        // from the section.
        if (!open)
            form->LoadState(*ini, section);
        form->RefreshVarList();
        ShowWindowInFront(form);
    }
}

void FreeCScriptVarForms(TCScriptVarFormList &list)
{
    CloseCScriptVarForms(list);
}

// ---------------------------------------------------------------------------
// The map page's command

void OpenCScriptVarsWindow(QWidget *page, TPlc *plc)
{
    if (!plc)
        return;
    // The file name is joined straight to the folder text, so the folder is expected to end with a
    // separator.
    const QString folder = plc->GetFolderPath();
    if (folder.isEmpty() || !QFileInfo(folder + QStringLiteral("main.map")).isFile()) {
        ShowMessageOk(page,
                      QStringLiteral("Не найден map файл контроллера !\nВызовите среду разработки C-скрипт и "
                                     "выполните компиляцию программы ..."),
                      QStringLiteral("Внимание"));
        return;
    }
    // An open window is refreshed and brought to the front instead of a second one being made.
    if (auto *form = qobject_cast<TFormCScriptVars *>(plc->CScriptVarsWindow())) {
        form->RefreshVarList();
        ShowWindowInFront(form);
        return;
    }
    // With nothing to watch, the user picks variables first; a cancelled dialog opens no window.
    if (plc->WatchList().Count() == 0) {
        const std::uint64_t id = plc->State()->Id();
        if (!ExecSelectVars(page, plc))
            return;
        // Whatever happened while the dialog was open: go on only with a
        // controller that is still on its map.
        plc = CScriptVarsFindPlc(id);
        if (!plc)
            return;
    }
    // The window's owner is the form that holds the page, so the window goes with that form.
    if (TFormCScriptVars *form = AddCScriptVarForm(CScriptVarForms, FindOwnerForm(page), plc, QString())) {
        form->RefreshVarList();
        ShowWindowInFront(form);
    }
}
