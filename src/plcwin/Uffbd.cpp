#include "plcwin/Uffbd.h"

#include "params/Chartdrop.h"

#include "maps/Mapslist.h"
#include "maps/Ufrmap.h"
#include "maps/Ufrmapelem.h"
#include "maps/Umapbutton.h"
#include "maps/Unstack.h"
#include "params/Ufdrag.h"
#include "params/Valuedrag.h"
#include "plc/Modbus.h"
#include "plc/Plc.h"
#include "plc/Utask.h"
#include "params/Fbdsetpoint.h"
#include "params/Uffbdsetpoint.h"
#include "shell/Dialogs.h"
#include "shell/Export.h"
#include "shell/ExportUi.h"
#include "shell/Fastini.h"
#include "shell/FastiniWidgets.h"
#include "shell/Formatmask.h"
#include "shell/Funcpos.h"
#include "shell/Settings.h"
#include "maps/Mapshost.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <bit>
#include <cmath>
#include <memory>
#include <optional>

TFormFbdList *FormFbdList = nullptr;

namespace {

const QString kMessage = QStringLiteral("Сообщение");
const QString kError = QStringLiteral("Ошибка");
const QString kWpView = QStringLiteral("FBDWP_VIEW");
const QString kSpView = QStringLiteral("FBDSP_VIEW");
const QString kDescriptionError = QStringLiteral("Ошибка чтения описания");
const QString kValuesError = QStringLiteral("Ошибка чтения значений");
const QString kPollError = QStringLiteral("Ошибка опроса контроллера");
const QString kOk = QStringLiteral("OK");
const QString kNoData = QStringLiteral("-");
const QString kUnknown = QStringLiteral("?");
const char *const kTag = "Tag";

constexpr int kClientWidth = 884;
constexpr int kClientHeight = 415;
constexpr int kLampWidth = 33;
constexpr int kLampHeight = 17;
constexpr int kColumnValue = 2;   // "Значение" in both lists

// The program's one list, made by InstallFbdWindows.
std::unique_ptr<TFormFbdList> &ListHolder()
{
    static std::unique_ptr<TFormFbdList> holder;
    return holder;
}

// The three lamp pictures and the two row pictures are drawn here.
QPixmap Lamp(const QColor &fill, const QColor &rim, bool mark)
{
    QPixmap pixmap(kLampWidth, kLampHeight);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(rim, 1.5));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(1.5, 1.5, kLampWidth - 3, kLampHeight - 3), 6, 6);
    if (mark) {
        painter.setPen(rim);
        QFont font = painter.font();
        font.setPixelSize(11);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(QRect(0, 0, kLampWidth, kLampHeight), Qt::AlignCenter, QStringLiteral("?"));
    }
    return pixmap;
}

QIcon RowIcon(bool setPoint)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (setPoint) {
        painter.setPen(QPen(QColor(150, 80, 0), 1.2));
        painter.setBrush(QColor(255, 170, 40));
        const QPointF diamond[] = {{8, 1.5}, {14.5, 8}, {8, 14.5}, {1.5, 8}};
        painter.drawPolygon(diamond, 4);
    } else {
        painter.setPen(QPen(QColor(20, 70, 150), 1.2));
        painter.setBrush(QColor(90, 160, 240));
        painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        painter.setPen(QPen(Qt::white, 1.6));
        painter.drawLine(QPointF(8, 8), QPointF(12, 4.5));
    }
    return QIcon(pixmap);
}

QLabel *NewLabel(QWidget *parent, const QString &name, const QString &text, int x, int y, int width, int height = 17)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(x, y, width, height);
    return label;
}

// A channel's title with its user name, cut with "…" where the label ends;
// a cut text is shown whole as the label's hint.
void SetTitleText(QLabel *label, const QString &text)
{
    const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, label->width());
    label->setText(shown);
    label->setToolTip(shown == text ? QString() : text);
}

QGroupBox *NewGroup(QWidget *parent, const QString &name, const QString &caption, const QRect &bounds)
{
    auto *group = new QGroupBox(caption, parent);
    group->setObjectName(name);
    group->setGeometry(bounds);
    return group;
}

QAction *NewItem(QMenu *menu, const char *name, const QString &caption)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    return action;
}

void NewSeparator(QMenu *menu, const char *name)
{
    menu->addSeparator()->setObjectName(QLatin1String(name));
}

// Grid lines between the cells, as the report view draws them.
class TGridDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        const QRect r = option.rect;
        painter->drawLine(r.topRight(), r.bottomRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->restore();
    }
};

QTreeWidget *NewListView(QWidget *parent, const QString &name, const QStringList &columns,
                         const std::vector<int> &widths)
{
    auto *list = new QTreeWidget(parent);
    list->setObjectName(name);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->setItemDelegate(new TGridDelegate(list));
    list->setHeaderLabels(columns);
    list->header()->setSectionsMovable(false);
    list->header()->setStretchLastSection(false);
    for (size_t i = 0; i < widths.size(); ++i)
        list->header()->resizeSection(int(i), widths[i]);
    for (int i = kColumnValue; i < columns.size(); ++i)
        list->headerItem()->setTextAlignment(i, Qt::AlignCenter);
    return list;
}

// The point a row stands for: its record in the controller's list when it
// was made. Only compared, never followed, until the list confirms it.
const void *RowPoint(const QTreeWidgetItem *item)
{
    return item ? reinterpret_cast<const void *>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

void SetRowPoint(QTreeWidgetItem *item, const void *point)
{
    item->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(point)));
}

void SetTextIfChanged(QTreeWidgetItem *item, int column, const QString &text)
{
    if (item->text(column) != text)
        item->setText(column, text);
}

QString Quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString QuotedList(const QStringList &names)
{
    QStringList quoted;
    for (const QString &name : names)
        quoted << Quoted(name);
    return quoted.join(QStringLiteral(", "));
}

// The words of a set point write as they travel in a write task and its
// result: the register, then the two data words, each low byte first.
bool DecodeWrite(const QByteArray &request, TSetPointWrite &out)
{
    if (request.size() < 6)
        return false;
    const auto word = [&](int at) {
        return std::uint16_t(std::uint8_t(request[at]) | (std::uint8_t(request[at + 1]) << 8));
    };
    out.Address = word(0);
    out.ValueLow = word(2);
    out.ValueHigh = word(4);
    return true;
}

// A value within the set point's limits that a write may carry: a number
// (no NaN or infinity) between LowLimit and UpperLimit, both divided by the
// divider, the limits the right way round. The same test the dialog makes.
bool WithinLimits(const TSetPoint &point)
{
    if (!std::isfinite(point.Value))
        return false;
    quint32 raw = 0;
    QString why;
    return ParseSetPointInput(point, QString::number(double(point.Value), 'g', 9), raw, why);
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

TFormFbd::TFormFbd(QWidget *owner, TPlc *plc) : QWidget(nullptr, Qt::Window), m_plc(plc)
{
    // No parent, as the other controller windows: a window with one is kept
    // above its owner and gets no task-bar button of its own. It still goes
    // with its owner.
    if (owner)
        connect(owner, &QObject::destroyed, this, [this] { delete this; });
    setObjectName(QStringLiteral("FormFbd"));
    setWindowTitle(QStringLiteral("Состояние FBD"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    setFont(font);
    resize(kClientWidth, kClientHeight);

    CreateControls();
    CreateMenus();
    PrepareForm(this);

    if (m_plc) {
        setWindowTitle(QStringLiteral("Состояние PLC FBD: ") + m_plc->GetTitle());
        m_plc->SetFbdWindow(this);
    }
    LampImages = {ImageDI[0], ImageDI[1], ImageDI[2], ImageDI[3], ImageDI[4], ImageDI[5], ImageDI[6],
                  ImageDI[7], ImageDI[8], ImageDI[9], ImageDO[0], ImageDO[1], ImageDO[2], ImageDO[3],
                  ImageDO[4], ImageDO[5], ImageDO[6], ImageDO[7], ImageDO[8], ImageDO[9], ImageDO[10]};
    PageControl1->setCurrentIndex(0);
    LampStates.fill(kLampNotDrawn);
    ResetIoPage();
    Timer1->start();
}

TFormFbd::~TFormFbd()
{
    // Destroyed without a close (its owner went first): the controller's
    // slot must not name it any longer.
    if (m_plc && m_plc->FbdWindow() == this)
        m_plc->SetFbdWindow(nullptr);
}

void TFormFbd::CreateControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(PageControl1, 1);

    TabSheetWP = new QWidget;
    TabSheetWP->setObjectName(QStringLiteral("TabSheetWP"));
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheetWP, QStringLiteral(" Точки контроля "));
    PageControl1->addTab(TabSheet1, QStringLiteral(" Точки регулирования "));
    PageControl1->addTab(TabSheet2, QStringLiteral(" Входы/Выходы "));

    ListViewWP = NewListView(TabSheetWP, QStringLiteral("ListViewWP"),
                             {QStringLiteral("N"), QStringLiteral("Название"), QStringLiteral("Значение")},
                             {50, 300, 120});
    auto *wpLayout = new QVBoxLayout(TabSheetWP);
    wpLayout->setContentsMargins(0, 0, 0, 0);
    wpLayout->addWidget(ListViewWP);

    ListViewSP = NewListView(TabSheet1, QStringLiteral("ListViewSP"),
                             {QStringLiteral("N"), QStringLiteral("Название"), QStringLiteral("Значение"),
                              QStringLiteral("Нижний предел"), QStringLiteral("Верхний предел"),
                              QStringLiteral("Делитель")},
                             {50, 300, 100, 120, 120, 80});
    auto *spLayout = new QVBoxLayout(TabSheet1);
    spLayout->setContentsMargins(0, 0, 0, 0);
    spLayout->addWidget(ListViewSP);

    CreateIoPage();

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(42);
    layout->addWidget(Panel1);
    BitBtnRenew = new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload), QStringLiteral("  Обновить"),
                                  Panel1);
    BitBtnRenew->setObjectName(QStringLiteral("BitBtnRenew"));
    BitBtnRenew->setGeometry(8, 7, 120, 28);
    CheckBoxAuto = new QCheckBox(QStringLiteral("Автообновление"), Panel1);
    CheckBoxAuto->setObjectName(QStringLiteral("CheckBoxAuto"));
    CheckBoxAuto->setGeometry(140, 11, 150, 20);
    Bevel1 = new QFrame(Panel1);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::VLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(300, 5, 4, 32);
    LabelWPCount = NewLabel(Panel1, QStringLiteral("LabelWPCount"), QStringLiteral("Точек контроля:"), 316, 12, 220);
    LabelSPCount = NewLabel(Panel1, QStringLiteral("LabelSPCount"), QStringLiteral("Точек регулирования:"), 546, 12,
                            260);

    // The status bar is the bottom-most control, Panel1 directly above it.
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(true);
    layout->addWidget(StatusBar1);
    for (int i = 0; i < 2; ++i) {
        auto *panel = new QLabel(StatusBar1);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setTextFormat(Qt::PlainText);
        panel->installEventFilter(this);
        StatusPanels[size_t(i)] = panel;
    }
    StatusPanels[0]->setMinimumWidth(300);
    StatusBar1->addWidget(StatusPanels[0]);
    StatusPanels[1]->setMinimumWidth(50);
    StatusBar1->addWidget(StatusPanels[1], 1);
    StatusBar1->installEventFilter(this);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);

    connect(BitBtnRenew, &QPushButton::clicked, this, &TFormFbd::BitBtnRenewClick);
    connect(Timer1, &QTimer::timeout, this, &TFormFbd::Timer1Timer);
    connect(ListViewWP, &QTreeWidget::itemDoubleClicked, this, &TFormFbd::ListViewWPDblClick);
    connect(ListViewSP, &QTreeWidget::itemDoubleClicked, this, &TFormFbd::ListViewSPDblClick);
}

void TFormFbd::CreateIoPage()
{
    ImageOn = Lamp(QColor(60, 210, 70), QColor(20, 110, 30), false);
    ImageOff = Lamp(QColor(200, 205, 200), QColor(110, 115, 110), false);
    ImageUnkn = Lamp(QColor(235, 235, 235), QColor(160, 160, 160), true);

    QFont headerFont(QStringLiteral("Tahoma"));
    headerFont.setPixelSize(12);
    const auto tag = [this](QWidget *control, int value) {
        control->setProperty(kTag, value);
        control->installEventFilter(this);
    };

    QGroupBox *inputs = NewGroup(TabSheet2, QStringLiteral("GroupBox1"), QStringLiteral("Входы"),
                                 QRect(8, 6, 236, 272));
    for (int i = 0; i < kDiCount; ++i) {
        const int y = 22 + 24 * i;
        ImageDI[size_t(i)] = NewLabel(inputs, QStringLiteral("ImageDI%1").arg(i), QString(), 10, y, kLampWidth,
                                      kLampHeight);
        LabelHdrDI[size_t(i)] = NewLabel(inputs, QStringLiteral("LabelHdrDI%1").arg(i),
                                         QStringLiteral("DI %1").arg(i + 1), 49, y, 181);
        LabelHdrDI[size_t(i)]->setFont(headerFont);
        tag(ImageDI[size_t(i)], kIoChannelDi1 + i);
        tag(LabelHdrDI[size_t(i)], kIoChannelDi1 + i);
    }
    QGroupBox *outputs = NewGroup(TabSheet2, QStringLiteral("GroupBox2"), QStringLiteral("Выходы"),
                                  QRect(252, 6, 236, 296));
    for (int i = 0; i < kDoCount; ++i) {
        const int y = 22 + 24 * i;
        ImageDO[size_t(i)] = NewLabel(outputs, QStringLiteral("ImageDO%1").arg(i), QString(), 10, y, kLampWidth,
                                      kLampHeight);
        LabelHdrDO[size_t(i)] = NewLabel(outputs, QStringLiteral("LabelHdrDO%1").arg(i),
                                         QStringLiteral("DO %1").arg(i + 1), 49, y, 181);
        LabelHdrDO[size_t(i)]->setFont(headerFont);
        tag(ImageDO[size_t(i)], kIoChannelDo1 + i);
        tag(LabelHdrDO[size_t(i)], kIoChannelDo1 + i);
    }

    // Value left of its title in the temperature and analog groups.
    const auto valueRow = [&](QGroupBox *group, const QString &valueName, const QString &titleName,
                              const QString &title, int y, int titleX, int channel, QLabel *&value, QLabel *&header) {
        value = NewLabel(group, valueName, QStringLiteral("-----"), 10, y, titleX - 14);
        header = NewLabel(group, titleName, title, titleX, y, group->width() - titleX - 6);
        tag(value, channel);
        tag(header, channel);
    };
    QGroupBox *temps = NewGroup(TabSheet2, QStringLiteral("GroupBox3"), QStringLiteral("Температура"),
                                QRect(496, 6, 222, 144));
    for (int i = 0; i < 5; ++i)
        valueRow(temps, QStringLiteral("LabelT%1").arg(i + 1), QStringLiteral("LabelHdrT%1").arg(i + 1),
                 QStringLiteral("T%1: ").arg(i + 1), 22 + 24 * i, 80, kIoChannelT1 + i, LabelT[size_t(i)],
                 LabelHdrT[size_t(i)]);
    QGroupBox *analogIn = NewGroup(TabSheet2, QStringLiteral("GroupBox4"), QStringLiteral("Аналоговые входы"),
                                   QRect(496, 156, 222, 70));
    for (int i = 0; i < 2; ++i)
        valueRow(analogIn, QStringLiteral("LabelAI%1").arg(i), QStringLiteral("LabelHdrAI%1").arg(i),
                 QStringLiteral("AI%1: ").arg(i + 1), 22 + 24 * i, 64, kIoChannelAi1 + i, LabelAI[size_t(i)],
                 LabelHdrAI[size_t(i)]);
    QGroupBox *analogOut = NewGroup(TabSheet2, QStringLiteral("GroupBox5"), QStringLiteral("Аналоговые выходы"),
                                    QRect(496, 232, 222, 70));
    for (int i = 0; i < 2; ++i)
        valueRow(analogOut, QStringLiteral("LabelAO%1").arg(i), QStringLiteral("LabelHdrAO%1").arg(i),
                 QStringLiteral("AO%1: ").arg(i + 1), 22 + 24 * i, 64, kIoChannelAo1 + i, LabelAO[size_t(i)],
                 LabelHdrAO[size_t(i)]);

    QGroupBox *clock = NewGroup(TabSheet2, QStringLiteral("GroupBox7"), QStringLiteral("Дата/Время"),
                                QRect(726, 6, 150, 70));
    LabelDate = NewLabel(clock, QStringLiteral("LabelDate"), QStringLiteral("-----"), 14, 22, 126);
    LabelTime = NewLabel(clock, QStringLiteral("LabelTime"), QStringLiteral("-----"), 14, 46, 126);
    QGroupBox *battery = NewGroup(TabSheet2, QStringLiteral("GroupBox6"), QStringLiteral("Батарея"),
                                  QRect(726, 82, 150, 48));
    Label30 = NewLabel(battery, QStringLiteral("Label30"), QStringLiteral("U:"), 10, 22, 24);
    Label30->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LabelUBat = NewLabel(battery, QStringLiteral("LabelUBat"), QStringLiteral("-----"), 40, 22, 100);
    tag(Label30, kIoChannelUbat);
    tag(LabelUBat, kIoChannelUbat);

    // The page itself opens the channel menu too, with no channel.
    tag(TabSheet2, 0);
    for (QGroupBox *group : {inputs, outputs, temps, analogIn, analogOut, battery})
        tag(group, 0);
}

void TFormFbd::CreateMenus()
{
    PopupMenuWP = new QMenu(this);
    PopupMenuWP->setObjectName(QStringLiteral("PopupMenuWP"));
    mAddWpToChart = NewItem(PopupMenuWP, "mAddWpToChart", QStringLiteral("Добавить на график ..."));
    pmAddWpParameter = NewItem(PopupMenuWP, "pmAddWpParameter", QStringLiteral("Добавить параметр на карту ..."));
    NewSeparator(PopupMenuWP, "N3");
    mRenewWP = NewItem(PopupMenuWP, "mRenewWP", QStringLiteral("Обновить список точек контроля"));
    mRenewWP->setShortcut(QKeySequence(Qt::Key_F5));
    NewSeparator(PopupMenuWP, "N2");
    pmExportCsv = NewItem(PopupMenuWP, "pmExportCsv", QStringLiteral("Экспорт в CSV файл ..."));
    pmExportTxt = NewItem(PopupMenuWP, "pmExportTxt", QStringLiteral("Экспорт в текстовый файл ..."));

    PopupMenuSP = new QMenu(this);
    PopupMenuSP->setObjectName(QStringLiteral("PopupMenuSP"));
    mAddSpToChart = NewItem(PopupMenuSP, "mAddSpToChart", QStringLiteral("Добавить на график ..."));
    pmAddSpParameter = NewItem(PopupMenuSP, "pmAddSpParameter", QStringLiteral("Добавить параметр на карту ..."));
    NewSeparator(PopupMenuSP, "N1");
    pmRenewSP = NewItem(PopupMenuSP, "pmRenewSP", QStringLiteral("Обновить список точек регулирования"));
    pmRenewSP->setShortcut(QKeySequence(Qt::Key_F6));
    NewSeparator(PopupMenuSP, "N6");
    pmSpEdit = NewItem(PopupMenuSP, "pmSpEdit", QStringLiteral("Изменить значение ..."));
    pmCreateButton = NewItem(PopupMenuSP, "pmCreateButton", QStringLiteral("Создать кнопку ..."));
    NewSeparator(PopupMenuSP, "N5");
    pmSetPointsToFile = NewItem(PopupMenuSP, "pmSetPointsToFile", QStringLiteral("Сохранить в файл ..."));
    pmLoadFromFile = NewItem(PopupMenuSP, "pmLoadFromFile", QStringLiteral("Загрузить из файла ..."));
    pmWriteAll = NewItem(PopupMenuSP, "pmWriteAll",
                         QStringLiteral("Записать в контроллер значения точек регулирования"));
    NewSeparator(PopupMenuSP, "N4");
    pmExportCsvSp = NewItem(PopupMenuSP, "pmExportCsvSp", QStringLiteral("Экспорт в CSV файл ..."));
    pmExportTxtSp = NewItem(PopupMenuSP, "pmExportTxtSp", QStringLiteral("Экспорт в текстовый файл ..."));

    PopupMenuInOut = new QMenu(this);
    PopupMenuInOut->setObjectName(QStringLiteral("PopupMenuInOut"));
    pmAddToChartInOut = NewItem(PopupMenuInOut, "pmAddToChartInOut", QStringLiteral("Добавить на график ..."));
    pmAddParamInOut = NewItem(PopupMenuInOut, "pmAddParamInOut", QStringLiteral("Добавить параметр на карту ..."));

    // The chart commands work through the chart windows' registered
    // interface; without one they stay disabled.
    for (QAction *action : {mAddWpToChart, mAddSpToChart, pmAddToChartInOut})
        action->setEnabled(ChartDropTarget() != nullptr);
    // The refresh shortcuts work while the window has the focus.
    for (QAction *action : {mRenewWP, pmRenewSP})
        action->setShortcutContext(Qt::WindowShortcut);
    addAction(mRenewWP);
    addAction(pmRenewSP);

    connect(mRenewWP, &QAction::triggered, this, &TFormFbd::mRenewWPClick);
    connect(pmRenewSP, &QAction::triggered, this, &TFormFbd::pmRenewSPClick);
    connect(pmAddWpParameter, &QAction::triggered, this, &TFormFbd::pmAddWpParameterClick);
    connect(pmAddSpParameter, &QAction::triggered, this, &TFormFbd::pmAddSpParameterClick);
    connect(pmAddParamInOut, &QAction::triggered, this, &TFormFbd::pmAddParamInOutClick);
    connect(pmSpEdit, &QAction::triggered, this, &TFormFbd::pmSpEditClick);
    connect(pmCreateButton, &QAction::triggered, this, &TFormFbd::pmCreateButtonClick);
    connect(pmSetPointsToFile, &QAction::triggered, this, &TFormFbd::pmSetPointsToFileClick);
    connect(pmLoadFromFile, &QAction::triggered, this, &TFormFbd::pmLoadFromFileClick);
    connect(pmWriteAll, &QAction::triggered, this, &TFormFbd::pmWriteAllClick);
    connect(pmExportCsv, &QAction::triggered, this, &TFormFbd::pmExportCsvClick);
    connect(pmExportTxt, &QAction::triggered, this, &TFormFbd::pmExportTxtClick);
    connect(pmExportCsvSp, &QAction::triggered, this, &TFormFbd::pmExportCsvSpClick);
    connect(pmExportTxtSp, &QAction::triggered, this, &TFormFbd::pmExportTxtSpClick);
    connect(PopupMenuInOut, &QMenu::aboutToShow, this, &TFormFbd::PopupMenuInOutPopup);
    connect(PopupMenuWP, &QMenu::aboutToShow, this, &TFormFbd::PopupMenuWPPopup);
    connect(PopupMenuSP, &QMenu::aboutToShow, this, &TFormFbd::PopupMenuSPPopup);
    connect(mAddWpToChart, &QAction::triggered, this, &TFormFbd::mAddWpToChartClick);
    connect(mAddSpToChart, &QAction::triggered, this, &TFormFbd::mAddSpToChartClick);
    connect(pmAddToChartInOut, &QAction::triggered, this, &TFormFbd::pmAddToChartInOutClick);

    const auto popupAt = [](QMenu *menu, QWidget *source) {
        return [menu, source](const QPoint &pos) { menu->popup(source->mapToGlobal(pos)); };
    };
    connect(ListViewWP, &QWidget::customContextMenuRequested, this,
            popupAt(PopupMenuWP, ListViewWP->viewport()));
    connect(ListViewSP, &QWidget::customContextMenuRequested, this,
            popupAt(PopupMenuSP, ListViewSP->viewport()));
    connect(PageControl1, &QWidget::customContextMenuRequested, this, popupAt(PopupMenuWP, PageControl1));
}

// ---------------------------------------------------------------------------
// Showing, closing, placement

void TFormFbd::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TFormFbd::FormShow()
{
    // A window reopened from its own list section stands where it stood; the
    // place all FBD windows share is only for one the user opens anew.
    if (m_placed)
        ClampFormToScreens(this);
    else
        RestoreFormPosition(this);
    m_placed = true;
    if (const TFastIni *ini = ParamsIni()) {
        ReadListColumns(*ini, kWpView, ListViewWP);
        ReadListColumns(*ini, kSpView, ListViewSP);
    }
    if (!m_plc)
        return;
    RequestValues();
}

void TFormFbd::closeEvent(QCloseEvent *event)
{
    FormClose();
    QWidget::closeEvent(event);
}

void TFormFbd::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    if (TFastIni *ini = ParamsIni()) {
        WriteListColumns(*ini, kWpView, ListViewWP);
        WriteListColumns(*ini, kSpView, ListViewSP);
    }
    Timer1->stop();
    if (m_plc && m_plc->FbdWindow() == this)
        m_plc->SetFbdWindow(nullptr);
    // From here on nothing of the window touches the controller.
    m_plc = nullptr;
    SaveFormPosition(this);
    // A dialog of this window still running (the controller went while it
    // was open) ends first; the window goes once it has returned.
    if (m_modalDepth > 0) {
        m_deleteAfterModal = true;
        if (FormFbdSetPoint && FormFbdSetPoint->parent() == this)
            FormFbdSetPoint->reject();
        return;
    }
    deleteLater();
}

void TFormFbd::SavePlacement(TFastIni &ini, const QString &section) const
{
    SavePlcWindowPlacement(ini, section, m_plc, CheckBoxAuto->isChecked(), this);
}

void TFormFbd::LoadPlacement(const TFastIni &ini, const QString &section)
{
    bool autoRefresh = false;
    LoadPlcWindowPlacement(ini, section, autoRefresh, this);
    CheckBoxAuto->setChecked(autoRefresh);
    m_placed = true;
}

bool TFormFbd::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == StatusBar1 || watched == StatusPanels[0] || watched == StatusPanels[1]) {
        if (type == QEvent::MouseButtonPress)
            StatusBar1MouseDown();
        return false;
    }
    const QVariant tag = watched->property(kTag);
    if (!tag.isValid())
        return QWidget::eventFilter(watched, event);
    if (type == QEvent::MouseButtonDblClick) {
        ImageDI0DblClick(watched);
        return true;
    }
    if (type == QEvent::ContextMenu) {
        m_popupChannel = tag.toInt();
        PopupMenuInOut->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Requests

void TFormFbd::ShowStatus(int panel, const QString &text)
{
    StatusPanels[size_t(panel)]->setText(text);
}

void TFormFbd::ShowReadStatus()
{
    QString text;
    if (m_pollFailed)
        text = kPollError;
    else if (!m_controlPointError.isEmpty())
        text = m_controlPointError;
    else if (!m_setPointError.isEmpty())
        text = m_setPointError;
    else if (m_answered)
        text = kOk;
    ShowStatus(1, text);
}

void TFormFbd::BeginUpdate(bool controlPoints, bool setPoints)
{
    if (!m_update.Open)
        m_update = TUpdate{true};
    m_update.ControlPoints = m_update.ControlPoints || controlPoints;
    m_update.SetPoints = m_update.SetPoints || setPoints;
    // With no list to read, the inputs and outputs read every poll stand
    // for the update.
    m_update.IoState = !m_update.ControlPoints && !m_update.SetPoints;
}

void TFormFbd::UpdateAnswered(bool &awaited, bool ok)
{
    if (!m_update.Open || !awaited)
        return;
    awaited = false;
    if (!ok)
        m_update.Failed = true;
    if (m_update.ControlPoints || m_update.SetPoints || m_update.IoState)
        return;
    m_update.Open = false;
    if (!m_update.Failed)
        CountUpdate();
}

void TFormFbd::CountUpdate()
{
    ++RequestCount;
    ShowStatus(0, QStringLiteral("Обновление ") + QString::number(RequestCount));
}

void TFormFbd::RequestValues()
{
    if (!m_plc)
        return;
    const int controlPoints = m_plc->ControlPoints().Count();
    const int setPoints = m_plc->SetPoints().Count();
    m_plc->State()->ControlPointValueCount = controlPoints;
    m_plc->State()->SetPointValueCount = setPoints;
    BeginUpdate(controlPoints > 0, setPoints > 0);
}

void TFormFbd::RequestAll()
{
    if (!m_plc)
        return;
    m_plc->ControlPoints().Clear();
    m_plc->State()->ReadControlPoints = true;
    m_plc->SetPoints().Clear();
    m_setPointKnown.clear();
    m_plc->State()->ReadSetPoints = true;
    m_plc->State()->ReadProjectTexts = true;
    BeginUpdate(true, true);
}

void TFormFbd::Timer1Timer()
{
    if (!m_plc || !CheckBoxAuto->isChecked())
        return;
    RequestValues();
}

void TFormFbd::BitBtnRenewClick()
{
    if (!m_plc)
        return;
    RequestValues();
}

void TFormFbd::mRenewWPClick()
{
    if (!m_plc)
        return;
    m_plc->State()->ReadControlPoints = true;
    BeginUpdate(true, false);
}

void TFormFbd::pmRenewSPClick()
{
    if (!m_plc)
        return;
    m_plc->State()->ReadSetPoints = true;
    BeginUpdate(false, true);
}

void TFormFbd::StatusBar1MouseDown()
{
    RequestCount = 0;
    ShowStatus(0, QStringLiteral("Обновлений: 0"));
}

// ---------------------------------------------------------------------------
// Inputs and outputs

void TFormFbd::SetLamp(int index, int state)
{
    if (LampStates[size_t(index)] == state)
        return;
    LampStates[size_t(index)] = state;
    const QPixmap &picture = state == kLampOn ? ImageOn : state == kLampOff ? ImageOff : ImageUnkn;
    LampImages[size_t(index)]->setPixmap(picture);
    ++LampPictureChanges;
}

void TFormFbd::ResetIoPage()
{
    for (int i = 0; i < kLampCount; ++i)
        SetLamp(i, kLampUnknown);
    for (QLabel *label : {LabelT[0], LabelT[1], LabelT[2], LabelT[3], LabelT[4], LabelAI[0], LabelAI[1], LabelAO[0],
                          LabelAO[1], LabelUBat, LabelDate, LabelTime})
        label->setText(kNoData);
}

void TFormFbd::ShowIoUnknown()
{
    for (int i = 0; i < kLampCount; ++i)
        SetLamp(i, kLampUnknown);
    for (QLabel *label : {LabelT[0], LabelT[1], LabelT[2], LabelT[3], LabelT[4], LabelAI[0], LabelAI[1], LabelAO[0],
                          LabelAO[1], LabelUBat, LabelDate, LabelTime})
        if (label->text() != kUnknown)
            label->setText(kUnknown);
}

void TFormFbd::ShowIoState(bool ok, const TPlcIoState &state)
{
    if (!m_plc)
        return;
    if (!ok) {
        ShowIoUnknown();
        return;
    }
    for (int i = 0; i < kDiCount; ++i)
        SetLamp(i, (state.DiBits >> i) & 1 ? kLampOn : kLampOff);
    for (int i = 0; i < kDoCount; ++i)
        SetLamp(kDiCount + i, (state.DoBits >> i) & 1 ? kLampOn : kLampOff);

    const QString kNumber = QStringLiteral("0.00");
    const auto show = [](QLabel *label, const QString &text) {
        if (label->text() != text)
            label->setText(text);
    };
    for (int i = 0; i < 5; ++i)
        show(LabelT[size_t(i)], (state.FaultBits >> i) & 1 ? QStringLiteral("ERR")
                                                          : FormatFloatMask(QStringLiteral("0.00 °С"), state.T[size_t(i)]));
    show(LabelAI[0], (state.FaultBits >> 5) & 1 ? QStringLiteral("ERR") : FormatFloatMask(kNumber, state.Ai1));
    show(LabelAI[1], (state.FaultBits >> 6) & 1 ? QStringLiteral("ERR") : FormatFloatMask(kNumber, state.Ai2));
    show(LabelAO[0], FormatFloatMask(kNumber, state.Ao1));
    show(LabelAO[1], FormatFloatMask(kNumber, state.Ao2));
    show(LabelUBat, FormatFloatMask(QStringLiteral("0.00 В"), state.Ubat));
    show(LabelDate, QString::asprintf("%02u/%02u/%04u", unsigned(state.Day), unsigned(state.Month),
                                      unsigned(state.Year)));
    show(LabelTime, QString::asprintf("%02u:%02u:%02u", unsigned(state.Hour), unsigned(state.Minute),
                                      unsigned(state.Second)));
}

void TFormFbd::OnIoState(bool ok, const TPlcIoState &state)
{
    if (!m_plc)
        return;
    ShowIoState(ok, state);
    // Every poll reads the inputs and outputs first and goes on to the
    // lists only when they came: their failure is the poll's.
    if (!ok) {
        PollFailed();
        return;
    }
    m_answered = true;
    UpdateAnswered(m_update.IoState, true);
    ShowReadStatus();
}

void TFormFbd::OnPolled(bool ok)
{
    if (!m_plc)
        return;
    if (!ok) {
        PollFailed();
        return;
    }
    if (!m_pollFailed)
        return;
    m_pollFailed = false;
    ShowReadStatus();
    // The values lost meanwhile are read again.
    RequestValues();
}

void TFormFbd::PollFailed()
{
    // An update waiting for the poll stays open: the thread keeps its
    // requests until the controller answers again. What was shown before
    // is unknown from now on; values the user loads meanwhile stay.
    if (!m_pollFailed) {
        m_pollFailed = true;
        ShowIoUnknown();
        ShowValuesUnknown();
    }
    ShowReadStatus();
}

void TFormFbd::ShowValuesUnknown()
{
    ShowControlPointValuesUnknown();
    ShowSetPointValuesUnknown();
}

void TFormFbd::ShowControlPointValuesUnknown()
{
    TControlPointList &list = m_plc->ControlPoints();
    const int rows = ListViewWP->topLevelItemCount();
    ListViewWP->setUpdatesEnabled(false);
    for (int i = 0; i < list.Count(); ++i)
        list.Get(i)->Value = 0;
    for (int i = 0; i < rows; ++i)
        SetTextIfChanged(ListViewWP->topLevelItem(i), kColumnValue, kUnknown);
    ListViewWP->setUpdatesEnabled(true);
}

void TFormFbd::ShowSetPointValuesUnknown()
{
    TSetPointList &list = m_plc->SetPoints();
    m_setPointKnown.assign(size_t(list.Count()), false);
    const int rows = ListViewSP->topLevelItemCount();
    ListViewSP->setUpdatesEnabled(false);
    for (int i = 0; i < list.Count(); ++i)
        list.Get(i)->Value = 0;
    for (int i = 0; i < rows; ++i)
        SetTextIfChanged(ListViewSP->topLevelItem(i), kColumnValue, kUnknown);
    ListViewSP->setUpdatesEnabled(true);
}

void TFormFbd::SetIoChannelNames(bool /*ok*/, const QStringList &texts)
{
    // Taken as they come: a name that could not be read arrives empty.
    for (int i = 0; i < kDiCount; ++i) {
        DiNames[size_t(i)] = texts.value(i);
        ImageDI[size_t(i)]->setToolTip(DiNames[size_t(i)]);
        SetTitleText(LabelHdrDI[size_t(i)], QStringLiteral("DI%1: ").arg(i + 1) + DiNames[size_t(i)]);
    }
    for (int i = 0; i < kDoCount; ++i) {
        DoNames[size_t(i)] = texts.value(kDiCount + i);
        ImageDO[size_t(i)]->setToolTip(DoNames[size_t(i)]);
        SetTitleText(LabelHdrDO[size_t(i)], QStringLiteral("DO%1: ").arg(i + 1) + DoNames[size_t(i)]);
    }
    for (int i = 0; i < kAnalogCount; ++i)
        AnalogNames[size_t(i)] = texts.value(kDiCount + kDoCount + i);
    const std::array<QLabel *, kAnalogCount> values = {LabelT[0], LabelT[1], LabelT[2],  LabelT[3], LabelT[4],
                                                       LabelAI[0], LabelAI[1], LabelAO[0], LabelAO[1]};
    const std::array<QLabel *, kAnalogCount> titles = {LabelHdrT[0],  LabelHdrT[1],  LabelHdrT[2],
                                                       LabelHdrT[3],  LabelHdrT[4],  LabelHdrAI[0],
                                                       LabelHdrAI[1], LabelHdrAO[0], LabelHdrAO[1]};
    const QStringList prefixes = {QStringLiteral("T1: "),  QStringLiteral("T2: "),  QStringLiteral("T3: "),
                                  QStringLiteral("T4: "),  QStringLiteral("T5: "),  QStringLiteral("AI1: "),
                                  QStringLiteral("AI2: "), QStringLiteral("AO1: "), QStringLiteral("AO2: ")};
    for (int i = 0; i < kAnalogCount; ++i) {
        values[size_t(i)]->setToolTip(AnalogNames[size_t(i)]);
        SetTitleText(titles[size_t(i)], prefixes[i] + AnalogNames[size_t(i)]);
    }
}

QString TFormFbd::ChannelDisplayName(TIoChannel channel) const
{
    const QString title = GetIoChannelTitle(channel);
    if (title.isEmpty())
        return QString();
    QString user;
    if (channel >= kIoChannelDi1 && channel < kIoChannelDi1 + kDiCount)
        user = DiNames[size_t(channel - kIoChannelDi1)];
    else if (channel >= kIoChannelDo1 && channel < kIoChannelDo1 + kDoCount)
        user = DoNames[size_t(channel - kIoChannelDo1)];
    else if (channel >= kIoChannelT1 && channel < kIoChannelT1 + 5)
        user = AnalogNames[size_t(channel - kIoChannelT1)];
    else if (channel == kIoChannelAi1 || channel == kIoChannelAi2)
        user = AnalogNames[size_t(5 + channel - kIoChannelAi1)];
    else if (channel == kIoChannelAo1 || channel == kIoChannelAo2)
        user = AnalogNames[size_t(7 + channel - kIoChannelAo1)];
    else if (channel == kIoChannelUbat)
        user = QStringLiteral("Напряжение батареи UBAT");
    return user.isEmpty() ? title : title + QStringLiteral(": ") + user;
}

// ---------------------------------------------------------------------------
// Point lists

void TFormFbd::OnControlPointDescriptions(bool ok, const TControlPointList &points)
{
    ListViewWP->clear();
    if (!m_plc)
        return;
    if (!ok) {
        m_controlPointError = kDescriptionError;
        LabelWPCount->setText(QString());
        UpdateAnswered(m_update.ControlPoints, false);
        ShowReadStatus();
        return;
    }
    m_controlPointError.clear();
    m_answered = true;
    TControlPointList &list = m_plc->ControlPoints();
    list.Assign(points);
    const int n = list.Count();
    LabelWPCount->setText(QStringLiteral("Точек контроля: ") + QString::number(n));
    m_plc->State()->ControlPointValueCount = n;

    const QIcon icon = RowIcon(false);
    QList<QTreeWidgetItem *> rows;
    rows.reserve(n);
    for (int i = 0; i < n; ++i) {
        const TControlPoint *point = list.Get(i);
        auto *item = new QTreeWidgetItem({QString::number(i + 1), point->Caption, QString()});
        item->setIcon(0, icon);
        item->setTextAlignment(kColumnValue, Qt::AlignCenter);
        SetRowPoint(item, point);
        rows << item;
    }
    ListViewWP->setUpdatesEnabled(false);
    ListViewWP->addTopLevelItems(rows);
    ListViewWP->setUpdatesEnabled(true);
    // The values follow in the same poll; without points there are none.
    if (n == 0)
        UpdateAnswered(m_update.ControlPoints, true);
    ShowReadStatus();
}

void TFormFbd::FillSetPointRow(QTreeWidgetItem *item, const TSetPoint &point) const
{
    item->setText(2, point.FormatValue());
    item->setText(3, point.FormatLowLimit());
    item->setText(4, point.FormatUpperLimit());
    item->setText(5, QString::number(point.Divider));
    for (int column = kColumnValue; column <= 5; ++column)
        item->setTextAlignment(column, Qt::AlignCenter);
}

void TFormFbd::OnSetPointDescriptions(bool ok, const TSetPointList &points)
{
    ListViewSP->clear();
    if (!m_plc)
        return;
    if (!ok) {
        m_setPointError = kDescriptionError;
        LabelSPCount->setText(QString());
        UpdateAnswered(m_update.SetPoints, false);
        ShowReadStatus();
        return;
    }
    m_setPointError.clear();
    m_answered = true;
    TSetPointList &list = m_plc->SetPoints();
    list.Assign(points);
    const int n = list.Count();
    m_setPointKnown.assign(size_t(n), false);
    LabelSPCount->setText(QStringLiteral("Точек регулирования: ") + QString::number(n));
    m_plc->State()->SetPointValueCount = n;

    const QIcon icon = RowIcon(true);
    QList<QTreeWidgetItem *> rows;
    rows.reserve(n);
    for (int i = 0; i < n; ++i) {
        const TSetPoint *point = list.Get(i);
        auto *item = new QTreeWidgetItem({QString::number(i + 1), point->Caption});
        FillSetPointRow(item, *point);
        item->setIcon(0, icon);
        SetRowPoint(item, point);
        rows << item;
    }
    ListViewSP->setUpdatesEnabled(false);
    ListViewSP->addTopLevelItems(rows);
    ListViewSP->setUpdatesEnabled(true);
    if (n == 0)
        UpdateAnswered(m_update.SetPoints, true);
    ShowReadStatus();
}

void TFormFbd::OnControlPointValues(bool ok, const TRawValues &values)
{
    if (!m_plc)
        return;
    if (ok) {
        m_controlPointError.clear();
        m_answered = true;
        TControlPointList &list = m_plc->ControlPoints();
        const int rows = ListViewWP->topLevelItemCount();
        ListViewWP->setUpdatesEnabled(false);
        const int m = std::min(int(values.size()), list.Count());
        for (int i = 0; i < m; ++i) {
            TControlPoint *point = list.Get(i);
            point->Value = std::bit_cast<float>(values[size_t(i)]);
            if (i < rows)
                SetTextIfChanged(ListViewWP->topLevelItem(i), kColumnValue, point->FormatValue());
        }
        ListViewWP->setUpdatesEnabled(true);
    } else {
        m_controlPointError = kValuesError;
        ShowControlPointValuesUnknown();
    }
    UpdateAnswered(m_update.ControlPoints, ok);
    ShowReadStatus();
}

void TFormFbd::OnSetPointValues(bool ok, const TRawValues &values)
{
    if (!m_plc)
        return;
    if (ok) {
        m_setPointError.clear();
        m_answered = true;
        TSetPointList &list = m_plc->SetPoints();
        m_setPointKnown.resize(size_t(list.Count()), false);
        const int rows = ListViewSP->topLevelItemCount();
        ListViewSP->setUpdatesEnabled(false);
        const int m = std::min(int(values.size()), list.Count());
        for (int i = 0; i < m; ++i) {
            TSetPoint *point = list.Get(i);
            point->Value = std::bit_cast<float>(values[size_t(i)]);
            m_setPointKnown[size_t(i)] = true;
            if (i < rows)
                SetTextIfChanged(ListViewSP->topLevelItem(i), kColumnValue, point->FormatValue());
        }
        ListViewSP->setUpdatesEnabled(true);
    } else {
        m_setPointError = kValuesError;
        ShowSetPointValuesUnknown();
    }
    UpdateAnswered(m_update.SetPoints, ok);
    ShowReadStatus();
}

bool TFormFbd::IsSetPointValueKnown(int index) const
{
    return index >= 0 && size_t(index) < m_setPointKnown.size() && m_setPointKnown[size_t(index)];
}

TControlPoint *TFormFbd::SelectedControlPoint(int &index) const
{
    index = -1;
    if (!m_plc)
        return nullptr;
    const void *point = RowPoint(ListViewWP->currentItem());
    if (!point || !ListViewWP->currentItem()->isSelected())
        return nullptr;
    // Compared by address only: a row whose point has left the list finds
    // nothing and is never read through.
    TControlPointList &list = m_plc->ControlPoints();
    index = list.IndexOf(static_cast<const TControlPoint *>(point));
    return index >= 0 ? list.Get(index) : nullptr;
}

TSetPoint *TFormFbd::SelectedSetPoint(int &index) const
{
    index = -1;
    if (!m_plc)
        return nullptr;
    const void *point = RowPoint(ListViewSP->currentItem());
    if (!point || !ListViewSP->currentItem()->isSelected())
        return nullptr;
    TSetPointList &list = m_plc->SetPoints();
    index = list.IndexOf(static_cast<const TSetPoint *>(point));
    return index >= 0 ? list.Get(index) : nullptr;
}

// ---------------------------------------------------------------------------
// Set point writes

TMapTaskQueue *TFormFbd::PlcTasks() const
{
    const TMapItem *map = m_plc ? MapsList.FindByPlc(m_plc) : nullptr;
    TFrameMap *page = map ? map->Frame() : nullptr;
    TMapThread *thread = page ? page->Thread() : nullptr;
    return thread ? &thread->Tasks() : nullptr;
}

bool TFormFbd::AskSetPointValue(const TSetPoint &setPoint, bool valueKnown, quint32 &raw, double &value)
{
    auto dialog = std::make_unique<TFormFbdSetPoint>(this, setPoint, valueKnown);
    FormFbdSetPoint = dialog.get();
    ++m_modalDepth;
    const int result = dialog->exec();
    --m_modalDepth;
    FormFbdSetPoint = nullptr;
    const bool ok = result == mrOk && dialog->IsValueValid() && !m_closed;
    if (ok) {
        raw = dialog->EnteredRegisterValue();
        value = dialog->EnteredValue();
    }
    dialog.reset();
    if (m_deleteAfterModal && m_modalDepth == 0)
        deleteLater();
    return ok;
}

bool TFormFbd::CheckSetPointStillThere(int index, const QString &caption, QString &why) const
{
    if (!m_plc || !MapsList.FindByPlc(m_plc)) {
        why = QStringLiteral("Контроллер больше не на карте: значение не записано.");
        return false;
    }
    const TSetPoint *point = m_plc->SetPoints().Get(index);
    if (!point || point->Caption != caption) {
        why = QStringLiteral("Точки регулирования ") + Quoted(caption)
              + QStringLiteral(" больше нет в списке контроллера: значение не записано.");
        return false;
    }
    return true;
}

void TFormFbd::pmSpEditClick()
{
    int index = -1;
    const TSetPoint *selected = SelectedSetPoint(index);
    if (!selected)
        return;
    // The dialog works on its own copy: a refresh while it is open may
    // replace the controller's list.
    const TSetPoint copy = *selected;
    quint32 raw = 0;
    double value = 0;
    if (!AskSetPointValue(copy, IsSetPointValueKnown(index), raw, value))
        return;

    QString why;
    if (!CheckSetPointStillThere(index, copy.Caption, why)) {
        ShowMessageError(this, why, kError);
        return;
    }
    const std::optional<quint16> address = SetPointRegister(index);
    if (!address) {
        ShowMessageError(this,
                         QStringLiteral("Точка регулирования ") + Quoted(copy.Caption)
                             + QStringLiteral(" лежит за последним регистром: значение не записано."),
                         kError);
        return;
    }
    TMapTaskQueue *tasks = PlcTasks();
    if (!tasks) {
        ShowMessageError(this, QStringLiteral("Контроллер больше не на карте: значение не записано."), kError);
        return;
    }
    PendingWrite = {*address, std::uint16_t(raw & 0xFFFFu), std::uint16_t(raw >> 16), copy.Caption};
    if (!tasks->AddWriteSetPoint(m_plc->State(), std::int32_t(quint32(*address) | (quint32(PendingWrite.ValueLow) << 16)),
                                 PendingWrite.ValueHigh)) {
        ShowMessageError(this,
                         QStringLiteral("Не удалось поставить запись точки регулирования ") + Quoted(copy.Caption)
                             + QStringLiteral(" в очередь:\n") + tasks->LastError(),
                         kError);
        return;
    }
    m_queuedWrites.push_back({PendingWrite, 0});
}

TFormFbd::TWriteBatch *TFormFbd::FindBatch(int id)
{
    for (TWriteBatch &batch : m_batches)
        if (batch.Id == id)
            return &batch;
    return nullptr;
}

bool TFormFbd::OnSetPointWritten(bool ok, const QByteArray &request)
{
    TSetPointWrite written;
    if (!DecodeWrite(request, written))
        return false;
    // The oldest write of this window with these words: results come back
    // in the order the writes were queued. A result that matches none was
    // queued elsewhere (a map box) and is not this window's to report.
    const auto it = std::find_if(m_queuedWrites.begin(), m_queuedWrites.end(),
                                 [&](const TQueuedWrite &q) { return q.Write.SameWords(written); });
    if (it == m_queuedWrites.end())
        return false;
    const TQueuedWrite queued = *it;
    m_queuedWrites.erase(it);

    if (queued.Batch == 0) {
        if (ok) {
            ShowMessageOk(this,
                          QStringLiteral("Точка регулирования ") + Quoted(queued.Write.Caption)
                              + QStringLiteral(" успешно записана в контроллер ..."),
                          kMessage);
            if (m_plc)
                m_plc->State()->SetPointValueCount = m_plc->SetPoints().Count();
        } else {
            ShowMessageError(this,
                             QStringLiteral("Не удалось записать значение точки регулирования ")
                                 + Quoted(queued.Write.Caption) + QStringLiteral(" ..."),
                             kError);
        }
        return true;
    }

    TWriteBatch *batch = FindBatch(queued.Batch);
    if (!batch)
        return true;
    if (ok)
        ++batch->Written;
    else
        batch->Failed << queued.Write.Caption;
    if (--batch->Outstanding > 0)
        return true;
    const TWriteBatch done = *batch;
    std::erase_if(m_batches, [&](const TWriteBatch &b) { return b.Id == done.Id; });
    if (done.Written > 0 && m_plc)
        m_plc->State()->SetPointValueCount = m_plc->SetPoints().Count();
    ReportBatch(done);
    return true;
}

void TFormFbd::ReportBatch(const TWriteBatch &batch)
{
    QString text = QStringLiteral("Записано точек регулирования: ") + QString::number(batch.Written);
    if (!batch.Failed.isEmpty())
        text += QStringLiteral("\nНе удалось записать: ") + QuotedList(batch.Failed);
    if (!batch.SkippedUnknown.isEmpty())
        text += QStringLiteral("\nПропущены (значение не прочитано): ") + QuotedList(batch.SkippedUnknown);
    if (!batch.SkippedLimits.isEmpty())
        text += QStringLiteral("\nПропущены (значение вне пределов): ") + QuotedList(batch.SkippedLimits);
    if (batch.Failed.isEmpty())
        ShowMessageOk(this, text, kMessage);
    else
        ShowMessageError(this, text, kError);
}

void TFormFbd::pmWriteAllClick()
{
    if (!m_plc)
        return;
    TSetPointList &list = m_plc->SetPoints();
    if (list.Count() == 0)
        return;
    TMapTaskQueue *tasks = PlcTasks();
    if (!tasks) {
        ShowMessageError(this, QStringLiteral("Контроллер больше не на карте: значения не записаны."), kError);
        return;
    }
    // A run whose answers never all came (its map thread was replaced
    // meanwhile) is given up: its writes no longer wait for a report.
    for (const TWriteBatch &old : m_batches)
        std::erase_if(m_queuedWrites, [&](const TQueuedWrite &q) { return q.Batch == old.Id; });
    m_batches.clear();

    TWriteBatch batch;
    batch.Id = m_nextBatch++;
    std::vector<TQueuedWrite> queued;
    for (int i = 0; i < list.Count(); ++i) {
        const TSetPoint &point = *list.Get(i);
        const std::optional<quint16> address = SetPointRegister(i);
        if (!IsSetPointValueKnown(i)) {
            batch.SkippedUnknown << point.Caption;
            continue;
        }
        if (!address || !WithinLimits(point)) {
            batch.SkippedLimits << point.Caption;
            continue;
        }
        const quint32 raw = std::bit_cast<quint32>(point.Value);
        const TSetPointWrite write{*address, std::uint16_t(raw & 0xFFFFu), std::uint16_t(raw >> 16), point.Caption};
        if (!tasks->AddWriteSetPoint(m_plc->State(), std::int32_t(quint32(*address) | (quint32(write.ValueLow) << 16)),
                                     write.ValueHigh)) {
            batch.Failed << point.Caption;
            continue;
        }
        m_queuedWrites.push_back({write, batch.Id});
        ++batch.Outstanding;
    }
    if (batch.Outstanding == 0) {
        ReportBatch(batch);
        return;
    }
    m_batches.push_back(batch);
}

// ---------------------------------------------------------------------------
// Set point files

void TFormFbd::pmSetPointsToFileClick()
{
    if (!m_plc)
        return;
    const QString path = SelectSaveFile(this, QString(), m_plc->GetFolderPath(),
                                        SaveDialogFilter(QStringLiteral("ini - файлы (*.ini)|*.ini")),
                                        QStringLiteral("ini"));
    // The controller may have gone while the dialog was open.
    if (path.isEmpty() || !m_plc)
        return;
    QString error;
    if (!m_plc->SetPoints().SaveToFile(path, &error))
        ShowMessageError(this,
                         QStringLiteral("Не удалось сохранить точки регулирования в файл ") + Quoted(path)
                             + QStringLiteral(":\n") + error,
                         kError);
}

void TFormFbd::pmLoadFromFileClick()
{
    if (!m_plc)
        return;
    const QString path = SelectOpenFile(this, QString(), m_plc->GetFolderPath(), QString());
    if (path.isEmpty() || !m_plc)
        return;
    TSetPointList loaded;
    const int result = loaded.LoadFromFile(path);
    if (result == TSetPointList::kLoadNoFile) {
        ShowMessageError(this, QStringLiteral("Файл") + Quoted(path) + QStringLiteral(" не найден !"), kError);
        return;
    }
    if (result != TSetPointList::kLoadOk) {
        ShowMessageError(this, QStringLiteral("Файл") + Quoted(path) + QStringLiteral(" не содержит точки регулирования !"),
                         kError);
        return;
    }
    TSetPointList &list = m_plc->SetPoints();
    m_setPointKnown.resize(size_t(list.Count()), false);
    int count = 0;
    ListViewSP->setUpdatesEnabled(false);
    for (int k = 0; k < loaded.Count(); ++k) {
        const TSetPoint &from = *loaded.Get(k);
        if (from.Caption.isEmpty())
            continue;
        for (int row = 0; row < ListViewSP->topLevelItemCount(); ++row) {
            QTreeWidgetItem *item = ListViewSP->topLevelItem(row);
            const void *rowPoint = RowPoint(item);
            if (!rowPoint)
                break;
            const int index = list.IndexOf(static_cast<const TSetPoint *>(rowPoint));
            if (index < 0)
                continue;
            TSetPoint *point = list.Get(index);
            // A caption came back from the file as the file stores it.
            if (!SameCaption(from.Caption, point->Caption))
                continue;
            point->Value = from.Value;
            m_setPointKnown[size_t(index)] = true;
            item->setText(kColumnValue, point->FormatValue());
            ++count;
            break;
        }
    }
    ListViewSP->setUpdatesEnabled(true);
    if (count > 0)
        ShowMessageOk(this,
                      QStringLiteral("Прочитано ") + QString::number(count) + QStringLiteral(" точек регулирования ..."),
                      kMessage);
}

// ---------------------------------------------------------------------------
// Exports

void TFormFbd::pmExportCsvClick()
{
    ExportListView(this, windowTitle(), ListViewWP, true);
}

void TFormFbd::pmExportTxtClick()
{
    ExportListView(this, windowTitle(), ListViewWP, false);
}

void TFormFbd::pmExportCsvSpClick()
{
    ExportListView(this, windowTitle(), ListViewSP, true);
}

void TFormFbd::pmExportTxtSpClick()
{
    ExportListView(this, windowTitle(), ListViewSP, false);
}

// ---------------------------------------------------------------------------
// Parameter boxes, drags, the channel menu

namespace {

TFrameMap *ActiveMapPage()
{
    TMapItem *map = MapsHost() ? MapsHost()->GetCurrentMap() : nullptr;
    return map ? map->Frame() : nullptr;
}

} // namespace

void TFormFbd::pmAddWpParameterClick()
{
    int index = -1;
    const TControlPoint *point = SelectedControlPoint(index);
    if (!point)
        return;
    if (TFrameMap *page = ActiveMapPage())
        page->AddControlPointParam(m_plc, *point, index);
}

void TFormFbd::pmAddSpParameterClick()
{
    int index = -1;
    TSetPoint *point = SelectedSetPoint(index);
    if (!point)
        return;
    point->Index = index;
    if (TFrameMap *page = ActiveMapPage())
        page->AddSetPointParam(m_plc, *point);
}

void TFormFbd::pmAddParamInOutClick()
{
    TFrameMap *page = ActiveMapPage();
    if (!page || !m_plc)
        return;
    const QString name = ChannelDisplayName(m_popupChannel);
    if (!name.isEmpty())
        page->AddPlcInOutParam(m_plc, m_popupChannel, name);
}

void TFormFbd::PopupMenuInOutPopup()
{
    pmAddToChartInOut->setText(QStringLiteral("Добавить на график ") + GetIoChannelMenuName(m_popupChannel));
    pmAddToChartInOut->setEnabled(ChartDropTarget() && m_plc && !ChannelDisplayName(m_popupChannel).isEmpty());
}

void TFormFbd::PopupMenuWPPopup()
{
    int index = -1;
    mAddWpToChart->setEnabled(ChartDropTarget() && m_plc && SelectedControlPoint(index));
}

void TFormFbd::PopupMenuSPPopup()
{
    int index = -1;
    mAddSpToChart->setEnabled(ChartDropTarget() && m_plc && SelectedSetPoint(index));
}

// The chart windows take a copy of the value; they find the controller
// again by its id when they add the line.
void TFormFbd::mAddWpToChartClick()
{
    TChartDropTarget *charts = ChartDropTarget();
    int index = -1;
    const TControlPoint *point = SelectedControlPoint(index);
    if (!charts || !m_plc || !point)
        return;
    TValueDrag value;
    value.SetPlc(m_plc);
    value.Kind = 1;   // pkControlPoint
    value.Name = point->Caption;
    value.ControlPoint = *point;
    value.ControlPointIndex = index;
    charts->AddToChart(this, value);
}

void TFormFbd::mAddSpToChartClick()
{
    TChartDropTarget *charts = ChartDropTarget();
    int index = -1;
    TSetPoint *point = SelectedSetPoint(index);
    if (!charts || !m_plc || !point)
        return;
    TValueDrag value;
    value.SetPlc(m_plc);
    value.Kind = 6;   // pkSetPoint
    value.Name = point->Caption;
    value.SetPoint = *point;
    value.SetPoint.Index = index;
    charts->AddToChart(this, value);
}

void TFormFbd::pmAddToChartInOutClick()
{
    TChartDropTarget *charts = ChartDropTarget();
    const QString name = ChannelDisplayName(m_popupChannel);
    if (!charts || !m_plc || name.isEmpty())
        return;
    TValueDrag value;
    value.SetPlc(m_plc);
    value.Kind = 4;   // pkPlcInOut
    value.Name = name;
    value.InOut = m_popupChannel;
    charts->AddToChart(this, value);
}

void TFormFbd::ListViewWPDblClick()
{
    int index = -1;
    const TControlPoint *point = SelectedControlPoint(index);
    if (!point)
        return;
    ValueDrag.SetPlc(m_plc);
    ValueDrag.Name = point->Caption;
    ValueDrag.Kind = 1;   // pkControlPoint
    ValueDrag.ControlPoint = *point;
    ValueDrag.ControlPointIndex = index;
    StartValueDrag(ListViewWP->font().pointSize());
}

void TFormFbd::ListViewSPDblClick()
{
    int index = -1;
    TSetPoint *point = SelectedSetPoint(index);
    if (!point)
        return;
    point->Index = index;
    ValueDrag.SetPlc(m_plc);
    ValueDrag.Name = point->Caption;
    ValueDrag.Kind = 6;   // pkSetPoint
    ValueDrag.SetPoint = *point;
    StartValueDrag(ListViewSP->font().pointSize());
}

void TFormFbd::ImageDI0DblClick(QObject *sender)
{
    const TIoChannel channel = sender ? sender->property(kTag).toInt() : 0;
    const QString name = ChannelDisplayName(channel);
    if (name.isEmpty() || !m_plc)
        return;
    ValueDrag.SetPlc(m_plc);
    ValueDrag.Name = name;
    ValueDrag.Kind = 4;   // pkPlcInOut
    ValueDrag.InOut = channel;
    StartValueDrag(ListViewWP->font().pointSize());
}

// ---------------------------------------------------------------------------
// Map button

QString SetPointButtonValue(const TSetPoint &point, float value)
{
    // A set point shown with more than two decimals keeps them all, so the
    // button writes what was typed.
    const int decimals = GetDividerDecimals(point.Divider);
    const QString mask = decimals > 2 ? QStringLiteral("0.") + QString(decimals, u'#') : QStringLiteral("0.##");
    return FormatFloatMask(mask, double(value));
}

void TFormFbd::pmCreateButtonClick()
{
    int index = -1;
    const TSetPoint *selected = SelectedSetPoint(index);
    if (!selected)
        return;
    const TSetPoint copy = *selected;
    const QString plcName = m_plc->Name();
    quint32 raw = 0;
    double value = 0;
    if (!AskSetPointValue(copy, IsSetPointValueKnown(index), raw, value))
        return;
    TFrameMap *page = ActiveMapPage();
    if (!page)
        return;
    TMapButton *button = page->Buttons()->Add(page->Canvas, 10, 10, copy.Caption);
    page->PlaceNewElement(button);
    TButtonAction action;
    action.Kind = akWriteSetPoint;
    action.PlcName = plcName;
    action.PointName = copy.Caption;
    action.Value = SetPointButtonValue(copy, std::bit_cast<float>(raw));
    button->Actions.Add(action);
    page->WireButtonEvents();
    TMapsList::SetModified(true);
    UndoStack.BeginStep(ukCreate);
    UndoStack.Add(std::make_unique<TUndoButton>(button));
    UndoStack.EndStep();
}

// ---------------------------------------------------------------------------
// The list

TFormFbdList::TFormFbdList()
    : TPlcWindowListOf(QStringLiteral("FBD_FORM_"), [](const TPlc &plc) { return plc.FbdWindow(); })
{
}

TFormFbd *OpenFbdWindow(QWidget *owner, TPlc *plc)
{
    return OpenPlcWindow(
        FormFbdList, owner, plc, [](TPlc *p) { return qobject_cast<TFormFbd *>(p->FbdWindow()); },
        [](TFormFbd &window) { window.RequestAll(); });
}

void InstallFbdWindows()
{
    InstallPlcWindowList(ListHolder(), FormFbdList, TWindowListKind::Fbd);
    SetFbdWindowOpener([](QWidget *owner, TPlc *plc) { OpenFbdWindow(owner, plc); });
}

void CloseAllAndFreeFbdWindows()
{
    SetFbdWindowOpener({});
    FreePlcWindowList(ListHolder(), FormFbdList, TWindowListKind::Fbd);
}
