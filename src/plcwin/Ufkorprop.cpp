#include "plcwin/Ufkorprop.h"

#include "params/Chartdrop.h"

#include "maps/Mapslist.h"
#include "maps/Ufrmap.h"
#include "params/Ufdrag.h"
#include "params/Ufvalue.h"
#include "params/Valuedrag.h"
#include "plc/Plc.h"
#include "plc/Umapthread.h"
#include "plc/Utask.h"
#include "plcwin/Korvalue.h"
#include "plcwin/Ufsettime.h"
#include "shell/Dialogs.h"
#include "shell/ExportUi.h"
#include "shell/Fastini.h"
#include "shell/FastiniWidgets.h"
#include "shell/Funcpos.h"
#include "shell/Funcval.h"
#include "shell/Settings.h"
#include "maps/Mapshost.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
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

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

TFormKorPropList *FormKorPropList = nullptr;

namespace {

const QString kError = QStringLiteral("Ошибка");
const QString kLmrView = QStringLiteral("LMR_VIEW");
const QString kDescriptionError = QStringLiteral("Ошибка чтения описания");
const QString kValuesError = QStringLiteral("Ошибка чтения значений");
const QString kPollError = QStringLiteral("Ошибка опроса контроллера");
const QString kOk = QStringLiteral("OK");
const QString kUnknown = QStringLiteral("?");
const QString kNotOnMap = QStringLiteral("Контроллер больше не на карте: значение не записано.");

constexpr int kClientWidth = 896;
constexpr int kClientHeight = 540;
// Row data: the generation of the catalogue the row was made for (the
// row's position is its channel's index in that catalogue).
constexpr int kRowGeneration = Qt::UserRole;

// Catalogue generations, program-wide, so that no two catalogues of any
// window ever share one.
quint64 NextGeneration()
{
    static quint64 last = 0;
    return ++last;
}

std::unique_ptr<TFormKorPropList> &ListHolder()
{
    static std::unique_ptr<TFormKorPropList> holder;
    return holder;
}

// The picture every row shows: a small gauge.
QIcon RowIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(30, 110, 60), 1.2));
    painter.setBrush(QColor(120, 200, 140));
    painter.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
    painter.setPen(QPen(Qt::white, 1.6));
    painter.drawLine(QPointF(4, 10), QPointF(7, 6));
    painter.drawLine(QPointF(7, 6), QPointF(9, 8.5));
    painter.drawLine(QPointF(9, 8.5), QPointF(12, 4.5));
    return QIcon(pixmap);
}

// Grid lines between the cells, as the report view draws them.
class TGridDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        // No frame around the current cell of a whole-row list.
        opt.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, opt, index);
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        const QRect r = option.rect;
        painter->drawLine(r.topRight(), r.bottomRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->restore();
    }
};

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

TFrameMap *ActiveMapPage()
{
    TMapItem *map = MapsHost() ? MapsHost()->GetCurrentMap() : nullptr;
    return map ? map->Frame() : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

TFormKorProp::TFormKorProp(QWidget *owner, TPlc *plc) : QWidget(nullptr, Qt::Window), m_plc(plc)
{
    // No parent, as the FBD window: a window with one is kept above its
    // owner and gets no task-bar button of its own. It still goes with its
    // owner.
    if (owner)
        connect(owner, &QObject::destroyed, this, [this] { delete this; });
    setObjectName(QStringLiteral("FormKorProp"));
    setWindowTitle(QStringLiteral("Текущие значения"));
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(13);
    setFont(font);
    resize(kClientWidth, kClientHeight);

    CreateControls();
    CreateMenu();
    PrepareForm(this);
    SizeColumns();

    if (m_plc) {
        setWindowTitle(QStringLiteral("Состояние PLC KOR-XXX: ") + m_plc->GetTitle());
        m_plc->SetKorPropWindow(this);
    }
    PageControl1->setCurrentIndex(0);
    Timer1->start();
}

TFormKorProp::~TFormKorProp()
{
    // Destroyed without a close (its owner went first): the controller's
    // slot must not name it any longer.
    if (m_plc && m_plc->KorPropWindow() == this)
        m_plc->SetKorPropWindow(nullptr);
}

void TFormKorProp::CreateControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(PageControl1, 1);
    TabSheetWP = new QWidget;
    TabSheetWP->setObjectName(QStringLiteral("TabSheetWP"));
    PageControl1->addTab(TabSheetWP, QStringLiteral(" Параметры "));

    ListViewVal = new QTreeWidget(TabSheetWP);
    ListViewVal->setObjectName(QStringLiteral("ListViewVal"));
    ListViewVal->setRootIsDecorated(false);
    ListViewVal->setItemsExpandable(false);
    ListViewVal->setUniformRowHeights(true);
    ListViewVal->setAllColumnsShowFocus(true);
    ListViewVal->setSelectionMode(QAbstractItemView::SingleSelection);
    ListViewVal->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListViewVal->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListViewVal->setContextMenuPolicy(Qt::CustomContextMenu);
    ListViewVal->setItemDelegate(new TGridDelegate(ListViewVal));
    ListViewVal->setSortingEnabled(false);
    ListViewVal->setHeaderLabels({QStringLiteral("N"), QStringLiteral("Название"), QStringLiteral("Значение"),
                                  QStringLiteral("Описание"), QStringLiteral("Тип"), QStringLiteral("Регистр"),
                                  QStringLiteral("Read/Write")});
    ListViewVal->header()->setSectionsMovable(false);
    ListViewVal->header()->setStretchLastSection(false);
    ListViewVal->header()->setSectionsClickable(false);
    for (int column : {kColumnValue, kColumnType, kColumnRegister, kColumnAccess})
        ListViewVal->headerItem()->setTextAlignment(column, Qt::AlignCenter);
    auto *pageLayout = new QVBoxLayout(TabSheetWP);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(ListViewVal);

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
    LabelCount = new QLabel(QStringLiteral("Всего значений:"), Panel1);
    LabelCount->setObjectName(QStringLiteral("LabelCount"));
    LabelCount->setTextFormat(Qt::PlainText);
    LabelCount->setGeometry(316, 12, 260, 17);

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

    connect(BitBtnRenew, &QPushButton::clicked, this, &TFormKorProp::BitBtnRenewClick);
    connect(Timer1, &QTimer::timeout, this, &TFormKorProp::Timer1Timer);
    connect(ListViewVal, &QTreeWidget::itemDoubleClicked, this, &TFormKorProp::ListViewValDblClick);
}

void TFormKorProp::SizeColumns()
{
    // At least as wide as the longest texts the columns hold in the face
    // actually used, so that a clock value or a type name is never cut.
    const QFontMetrics metrics(ListViewVal->font());
    const auto fit = [&](int least, const QString &sample) {
        return std::max(least, metrics.horizontalAdvance(sample) + 16);
    };
    const int widths[] = {50,
                          fit(150, QStringLiteral("Температура воздуха")),
                          fit(120, QStringLiteral("00/00/0000  00:00:00")),
                          fit(207, QStringLiteral("Редко читаемая переменная")),
                          fit(80, QStringLiteral("Двойное знаковое слово")),
                          70,
                          fit(80, QStringLiteral("Read/Write"))};
    int total = 0;
    for (int i = 0; i < 7; ++i) {
        ListViewVal->header()->resizeSection(i, widths[i]);
        total += widths[i];
    }
    // Every column in view at the first opening.
    if (total + 24 > width())
        resize(total + 24, height());
}

void TFormKorProp::CreateMenu()
{
    PopupMenuVal = new QMenu(this);
    PopupMenuVal->setObjectName(QStringLiteral("PopupMenuVal"));
    mAddToChart = NewItem(PopupMenuVal, "mAddToChart", QStringLiteral("Добавить на график ..."));
    pmAddParameter = NewItem(PopupMenuVal, "pmAddParameter", QStringLiteral("Добавить параметр на карту ..."));
    NewSeparator(PopupMenuVal, "N1");
    pmChange = NewItem(PopupMenuVal, "pmChange", QStringLiteral("Изменить ..."));
    NewSeparator(PopupMenuVal, "N2");
    pmExportCsv = NewItem(PopupMenuVal, "pmExportCsv", QStringLiteral("Экспорт в CSV файл ..."));
    pmExportTxt = NewItem(PopupMenuVal, "pmExportTxt", QStringLiteral("Экспорт в текстовый файл ..."));
    // The chart windows are reached through their registered interface.
    mAddToChart->setEnabled(ChartDropTarget() != nullptr);
    pmChange->setEnabled(false);

    connect(PopupMenuVal, &QMenu::aboutToShow, this, &TFormKorProp::PopupMenuValPopup);
    connect(pmAddParameter, &QAction::triggered, this, &TFormKorProp::pmAddParameterClick);
    connect(mAddToChart, &QAction::triggered, this, &TFormKorProp::mAddToChartClick);
    connect(pmChange, &QAction::triggered, this, &TFormKorProp::pmChangeClick);
    connect(pmExportCsv, &QAction::triggered, this, &TFormKorProp::pmExportCsvClick);
    connect(pmExportTxt, &QAction::triggered, this, &TFormKorProp::pmExportTxtClick);
    connect(ListViewVal, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenuVal->popup(ListViewVal->viewport()->mapToGlobal(pos)); });
}

// ---------------------------------------------------------------------------
// Showing, closing, placement

void TFormKorProp::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TFormKorProp::FormShow()
{
    // A window reopened from its own list section stands where it stood; the
    // place all KOR windows share is only for one the user opens anew.
    if (m_placed)
        ClampFormToScreens(this);
    else
        RestoreFormPosition(this);
    m_placed = true;
    if (const TFastIni *ini = ParamsIni(); ini && ini->SectionExists(kLmrView))
        ReadListColumns(*ini, kLmrView, ListViewVal);
}

void TFormKorProp::closeEvent(QCloseEvent *event)
{
    FormClose();
    QWidget::closeEvent(event);
}

void TFormKorProp::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    if (TFastIni *ini = ParamsIni())
        WriteListColumns(*ini, kLmrView, ListViewVal);
    Timer1->stop();
    if (m_plc && m_plc->KorPropWindow() == this)
        m_plc->SetKorPropWindow(nullptr);
    // From here on nothing of the window touches the controller.
    m_plc = nullptr;
    SaveFormPosition(this);
    // A dialog of this window still running (the controller went while it
    // was open) ends first; the window goes once it has returned.
    if (m_modalDepth > 0) {
        m_deleteAfterModal = true;
        if (FormValue && FormValue->parent() == this)
            FormValue->reject();
        if (FormSetTime && FormSetTime->parent() == this)
            FormSetTime->reject();
        return;
    }
    deleteLater();
}

void TFormKorProp::SavePlacement(TFastIni &ini, const QString &section) const
{
    SavePlcWindowPlacement(ini, section, m_plc, CheckBoxAuto->isChecked(), this);
}

void TFormKorProp::LoadPlacement(const TFastIni &ini, const QString &section)
{
    bool autoRefresh = false;
    LoadPlcWindowPlacement(ini, section, autoRefresh, this);
    CheckBoxAuto->setChecked(autoRefresh);
    m_placed = true;
}

bool TFormKorProp::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == StatusBar1 || watched == StatusPanels[0] || watched == StatusPanels[1])
        && event->type() == QEvent::MouseButtonPress)
        StatusBar1MouseDown();
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Requests

void TFormKorProp::ShowStatus(int panel, const QString &text)
{
    StatusPanels[size_t(panel)]->setText(text);
}

void TFormKorProp::CountUpdate()
{
    ++RequestCount;
    ShowStatus(0, QStringLiteral("Обновление ") + QString::number(RequestCount));
}

void TFormKorProp::ShowReadStatus()
{
    ShowStatus(1, m_pollFailed ? kPollError : m_readStatus);
}

void TFormKorProp::RequestAll()
{
    if (!m_plc)
        return;
    m_plc->LmrItems().Clear();
    // The rows stay until the new catalogue comes, but they no longer name
    // a channel, and values still on their way for them are not shown.
    m_generation = NextGeneration();
    m_plc->State()->ReadLmrItems = true;
}

void TFormKorProp::RequestValues()
{
    if (!m_plc || m_plc->LmrItems().IsEmpty())
        return;
    m_plc->SetLmrValueItems(m_plc->LmrItems(), m_generation);
    m_plc->State()->ReadLmrValues = true;
    m_valuesAwaited = true;
}

void TFormKorProp::Timer1Timer()
{
    if (!m_plc || !CheckBoxAuto->isChecked())
        return;
    RequestValues();
}

void TFormKorProp::BitBtnRenewClick()
{
    if (!m_plc)
        return;
    RequestValues();
}

void TFormKorProp::StatusBar1MouseDown()
{
    RequestCount = 0;
    ShowStatus(0, QStringLiteral("Обновлений: 0"));
}

// ---------------------------------------------------------------------------
// Results

void TFormKorProp::OnLmrItems(bool ok, const TLmrItemList &items)
{
    ListViewVal->clear();
    if (!m_plc)
        return;
    if (!ok) {
        m_readStatus = kDescriptionError;
        ShowReadStatus();
        LabelCount->setText(QString());
        return;
    }
    m_readStatus = kOk;
    ShowReadStatus();
    TLmrItemList &list = m_plc->LmrItems();
    list.Assign(items);
    m_generation = NextGeneration();
    const int n = list.Count();
    LabelCount->setText(QStringLiteral("Всего значений: ") + QString::number(n));

    const QIcon icon = RowIcon();
    QList<QTreeWidgetItem *> rows;
    rows.reserve(n);
    for (int i = 0; i < n; ++i) {
        const TLmrItem &item = *list.Get(i);
        auto *row = new QTreeWidgetItem({QString::number(i + 1), item.LmrName, QString(), item.GetParamTypeName(),
                                         item.GetDataTypeName(), QString::number(item.AddressRead),
                                         item.GetAccessText()});
        row->setIcon(kColumnN, icon);
        for (int column : {kColumnValue, kColumnType, kColumnRegister, kColumnAccess})
            row->setTextAlignment(column, Qt::AlignCenter);
        row->setData(kColumnN, kRowGeneration, QVariant::fromValue(m_generation));
        rows << row;
    }
    ListViewVal->setUpdatesEnabled(false);
    ListViewVal->addTopLevelItems(rows);
    ListViewVal->setUpdatesEnabled(true);

    RequestValues();
}

void TFormKorProp::OnLmrValues(bool ok, const QStringList &values, quint64 generation)
{
    if (!m_plc)
        return;
    // Read for a catalogue this window has replaced since: its texts belong
    // to other channels.
    if (generation != m_generation)
        return;
    const int rows = ListViewVal->topLevelItemCount();
    // A failed read stopped at its last text (the thread marks the channel
    // it failed on): the channels before it were read, the rest were not.
    int read = int(std::min<qsizetype>(m_plc->LmrItems().Count(), values.size()));
    if (!ok) {
        while (read > 0 && values[read - 1].isEmpty())
            --read;
        read = std::max(read - 1, 0);
    }
    for (int r = 0; r < read && r < rows; ++r) {
        QTreeWidgetItem *row = ListViewVal->topLevelItem(r);
        // Equal texts are left alone: unchanged rows are not redrawn.
        if (row->text(kColumnValue) != values[r])
            row->setText(kColumnValue, values[r]);
    }
    const bool awaited = std::exchange(m_valuesAwaited, false);
    if (!ok) {
        ShowValuesUnknownFrom(read);
        m_readStatus = kValuesError;
        ShowReadStatus();
        return;
    }
    m_readStatus = kOk;
    ShowReadStatus();
    if (awaited)
        CountUpdate();
}

void TFormKorProp::ShowValuesUnknownFrom(int first)
{
    const TLmrItemList &list = m_plc->LmrItems();
    const int rows = ListViewVal->topLevelItemCount();
    for (int r = std::max(first, 0); r < rows; ++r) {
        QTreeWidgetItem *row = ListViewVal->topLevelItem(r);
        const bool current = row->data(kColumnN, kRowGeneration).value<quint64>() == m_generation;
        const TLmrItem *item = current ? list.Get(r) : nullptr;
        // A write-only channel never shows a value; a row of a catalogue
        // being replaced may still show an old one.
        const bool shows = item ? item->IsReadable() : !row->text(kColumnValue).isEmpty();
        if (shows && row->text(kColumnValue) != kUnknown)
            row->setText(kColumnValue, kUnknown);
    }
}

void TFormKorProp::OnPolled(bool ok)
{
    if (!m_plc)
        return;
    if (!ok) {
        // A value read waiting for this poll stays asked for: the thread
        // keeps it until the controller answers again.
        if (!m_pollFailed) {
            m_pollFailed = true;
            ShowValuesUnknownFrom(0);
        }
        ShowReadStatus();
        return;
    }
    if (!m_pollFailed)
        return;
    m_pollFailed = false;
    ShowReadStatus();
    // The values lost meanwhile are read again.
    RequestValues();
}

// ---------------------------------------------------------------------------
// Commands

const TLmrItem *TFormKorProp::SelectedChannel(int &index) const
{
    index = -1;
    if (!m_plc)
        return nullptr;
    QTreeWidgetItem *row = ListViewVal->currentItem();
    if (!row || !row->isSelected())
        return nullptr;
    if (row->data(kColumnN, kRowGeneration).value<quint64>() != m_generation)
        return nullptr;
    const int r = ListViewVal->indexOfTopLevelItem(row);
    const TLmrItem *item = m_plc->LmrItems().Get(r);
    if (item)
        index = r;
    return item;
}

TMapTaskQueue *TFormKorProp::PlcTasks() const
{
    const TMapItem *map = m_plc ? MapsList.FindByPlc(m_plc) : nullptr;
    TFrameMap *page = map ? map->Frame() : nullptr;
    TMapThread *thread = page ? page->Thread() : nullptr;
    return thread ? &thread->Tasks() : nullptr;
}

void TFormKorProp::ListViewValDblClick()
{
    int index = -1;
    const TLmrItem *item = SelectedChannel(index);
    if (!item)
        return;
    ValueDrag.SetPlc(m_plc);
    ValueDrag.Name = item->LmrName;
    ValueDrag.Kind = 5;   // pkLmrItem
    ValueDrag.LmrItem = *item;
    StartValueDrag(ListViewVal->font().pointSize());
}

void TFormKorProp::pmAddParameterClick()
{
    int index = -1;
    const TLmrItem *item = SelectedChannel(index);
    if (!item)
        return;
    if (TFrameMap *page = ActiveMapPage())
        page->AddLmrItemParam(m_plc, *item);
}

void TFormKorProp::PopupMenuValPopup()
{
    int index = -1;
    const TLmrItem *item = SelectedChannel(index);
    pmChange->setEnabled(item && IsKorChannelChangeable(*item));
    mAddToChart->setEnabled(item && ChartDropTarget());
}

void TFormKorProp::mAddToChartClick()
{
    TChartDropTarget *charts = ChartDropTarget();
    int index = -1;
    const TLmrItem *item = SelectedChannel(index);
    if (!charts || !item)
        return;
    // A copy: the chart windows find the controller again by its id.
    TValueDrag value;
    value.SetPlc(m_plc);
    value.Kind = 5;   // pkLmrItem
    value.Name = item->LmrName;
    value.LmrItem = *item;
    charts->AddToChart(this, value);
}

void TFormKorProp::pmExportCsvClick()
{
    ExportListView(this, windowTitle(), ListViewVal, true);
}

void TFormKorProp::pmExportTxtClick()
{
    ExportListView(this, windowTitle(), ListViewVal, false);
}

// ---------------------------------------------------------------------------
// Value change

template <class F>
bool TFormKorProp::RunModal(F &&run)
{
    ++m_modalDepth;
    run();
    --m_modalDepth;
    const bool open = !m_closed;
    if (m_deleteAfterModal && m_modalDepth == 0)
        deleteLater();
    return open;
}

void TFormKorProp::pmChangeClick()
{
    int index = -1;
    const TLmrItem *selected = SelectedChannel(index);
    if (!selected || !MapsList.FindByPlc(m_plc) || !IsKorChannelChangeable(*selected))
        return;
    // The dialogs work for a copy: a catalogue read while one is open
    // replaces the controller's records.
    const TLmrItem channel = *selected;
    const QString current = ListViewVal->topLevelItem(index)->text(kColumnValue);

    TKorWrite write;
    bool answered = false;
    QString why;
    switch (KorEditKind(channel.DataType)) {
    case TKorEditKind::Switch:
    case TKorEditKind::Integer:
    case TKorEditKind::Float: {
        auto dialog = std::make_unique<TFormValue>(this);
        FormValue = dialog.get();
        const TKorEditKind kind = KorEditKind(channel.DataType);
        qint64 minimum = 0;
        qint64 maximum = 0;
        if (kind == TKorEditKind::Switch)
            dialog->SetBool(TextToInt(current) != 0 ? 1 : 0);
        else if (kind == TKorEditKind::Integer && KorIntegerLimits(channel.DataType, minimum, maximum))
            dialog->SetInt(KorIntegerPreset(channel.DataType, current), minimum, maximum);
        else
            dialog->SetFloat(TextToFloat(current));
        int result = mrCancel;
        const bool open = RunModal([&] { result = dialog->exec(); });
        FormValue = nullptr;
        if (!open || result != mrOk || !dialog->IsTextValid())
            return;
        answered = true;
        if (kind == TKorEditKind::Switch) {
            write = KorBitWrite(channel, dialog->GetBool());
        } else if (kind == TKorEditKind::Integer) {
            write = KorIntegerWrite(channel, dialog->GetInt());
        } else {
            const double value = dialog->GetFloat();
            // A number beyond a single's range would reach the controller as
            // infinity.
            if (channel.DataType == ldtFloat && !std::isfinite(float(value))) {
                answered = false;
                why = QStringLiteral("Число вне пределов типа float: значение не записано.");
            } else {
                write = KorFloatWrite(channel, value);
            }
        }
        break;
    }
    case TKorEditKind::String: {
        QString text = current;
        bool ok = false;
        const bool open = RunModal([&] { ok = InputText(this, text, QStringLiteral("Введите новое значение")); });
        if (!open || !ok)
            return;
        answered = KorStringWrite(channel, text, write, why);
        break;
    }
    case TKorEditKind::Time: {
        auto dialog = std::make_unique<TFormSetTime>(this);
        FormSetTime = dialog.get();
        int result = mrCancel;
        const bool open = RunModal([&] { result = dialog->exec(); });
        FormSetTime = nullptr;
        TSetTimeRecord record;
        if (!open || result != mrOk || !dialog->GetEnteredDateTime(record))
            return;
        write = KorTimeWrite(channel, record);
        answered = true;
        break;
    }
    case TKorEditKind::None:
        return;
    }
    if (!answered) {
        ShowMessageError(this, why, kError);
        return;
    }
    QueueWrite(write);
}

void TFormKorProp::QueueWrite(const TKorWrite &write)
{
    // The controller may have left its map while the dialog was open.
    TMapTaskQueue *tasks = PlcTasks();
    if (!tasks) {
        ShowMessageError(this, kNotOnMap, kError);
        return;
    }
    if (!QueueKorWrite(*tasks, m_plc->State(), write))
        ShowMessageError(this, QStringLiteral("Не удалось поставить запись значения в очередь:\n") + tasks->LastError(),
                         kError);
}

// ---------------------------------------------------------------------------
// The list

TFormKorPropList::TFormKorPropList()
    : TPlcWindowListOf(QStringLiteral("KOR_FORM_"), [](const TPlc &plc) { return plc.KorPropWindow(); })
{
}

TFormKorProp *OpenKorPropWindow(QWidget *owner, TPlc *plc)
{
    return OpenPlcWindow(
        FormKorPropList, owner, plc, [](TPlc *p) { return qobject_cast<TFormKorProp *>(p->KorPropWindow()); },
        [](TFormKorProp &window) { window.RequestAll(); });
}

void InstallKorPropWindows()
{
    InstallPlcWindowList(ListHolder(), FormKorPropList, TWindowListKind::Kor);
    SetKorWindowOpener([](QWidget *owner, TPlc *plc) { OpenKorPropWindow(owner, plc); });
}

void CloseAllAndFreeKorPropWindows()
{
    SetKorWindowOpener({});
    FreePlcWindowList(ListHolder(), FormKorPropList, TWindowListKind::Kor);
}
