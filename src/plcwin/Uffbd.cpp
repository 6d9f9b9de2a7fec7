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
#include "shell/Settings.h"
#include "maps/Mapshost.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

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
const QString kOk = QStringLiteral("OK");
const QString kUnknown = QStringLiteral("?");

constexpr int kClientWidth = 884;
constexpr int kClientHeight = 415;
constexpr int kColumnValue = 2;   // "Значение" in both lists

// The program's one list, made by InstallFbdWindows.
std::unique_ptr<TFormFbdList> &ListHolder()
{
    static std::unique_ptr<TFormFbdList> holder;
    return holder;
}

// The two row pictures.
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

QTreeWidget *NewListView(QWidget *parent, const QString &name, const QStringList &columns,
                         const std::vector<int> &widths)
{
    QTreeWidget *list = NewValueList(parent, name, columns, true);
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

TFormFbd::TFormFbd(QWidget *owner, TPlc *plc)
    : TPlcValuesWindow(owner, plc,
                       {QStringLiteral("FormFbd"), QStringLiteral("Состояние FBD"), QStringLiteral("Tahoma"),
                        QSize(kClientWidth, kClientHeight)},
                       {&TPlc::FbdWindow, &TPlc::SetFbdWindow})
{
    CreateControls();
    CreateMenus();
    FinishConstruction(QStringLiteral("Состояние PLC FBD: "));
    ResetIoPage();
    Timer1->start();
}

void TFormFbd::CreateControls()
{
    // The lists' pop-up menu opens on the page tabs too.
    PageControl1->setContextMenuPolicy(Qt::CustomContextMenu);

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
    PlaceListOnPage(TabSheetWP, ListViewWP);

    ListViewSP = NewListView(TabSheet1, QStringLiteral("ListViewSP"),
                             {QStringLiteral("N"), QStringLiteral("Название"), QStringLiteral("Значение"),
                              QStringLiteral("Нижний предел"), QStringLiteral("Верхний предел"),
                              QStringLiteral("Делитель")},
                             {50, 300, 100, 120, 120, 80});
    PlaceListOnPage(TabSheet1, ListViewSP);

    CreateIoPage(TabSheet2, this);

    CreateCommandPanel();
    LabelWPCount = NewPanelLabel(QStringLiteral("LabelWPCount"), QStringLiteral("Точек контроля:"), 316, 220);
    LabelSPCount = NewPanelLabel(QStringLiteral("LabelSPCount"), QStringLiteral("Точек регулирования:"), 546, 260);

    connect(ListViewWP, &QTreeWidget::itemDoubleClicked, this, &TFormFbd::ListViewWPDblClick);
    connect(ListViewSP, &QTreeWidget::itemDoubleClicked, this, &TFormFbd::ListViewSPDblClick);
}

void TFormFbd::CreateMenus()
{
    PopupMenuWP = new QMenu(this);
    PopupMenuWP->setObjectName(QStringLiteral("PopupMenuWP"));
    mAddWpToChart = NewMenuItem(PopupMenuWP, "mAddWpToChart", QStringLiteral("Добавить на график ..."));
    pmAddWpParameter = NewMenuItem(PopupMenuWP, "pmAddWpParameter", QStringLiteral("Добавить параметр на карту ..."));
    NewMenuSeparator(PopupMenuWP, "N3");
    mRenewWP = NewMenuItem(PopupMenuWP, "mRenewWP", QStringLiteral("Обновить список точек контроля"));
    mRenewWP->setShortcut(QKeySequence(Qt::Key_F5));
    NewMenuSeparator(PopupMenuWP, "N2");
    pmExportCsv = NewMenuItem(PopupMenuWP, "pmExportCsv", QStringLiteral("Экспорт в CSV файл ..."));
    pmExportTxt = NewMenuItem(PopupMenuWP, "pmExportTxt", QStringLiteral("Экспорт в текстовый файл ..."));

    PopupMenuSP = new QMenu(this);
    PopupMenuSP->setObjectName(QStringLiteral("PopupMenuSP"));
    mAddSpToChart = NewMenuItem(PopupMenuSP, "mAddSpToChart", QStringLiteral("Добавить на график ..."));
    pmAddSpParameter = NewMenuItem(PopupMenuSP, "pmAddSpParameter", QStringLiteral("Добавить параметр на карту ..."));
    NewMenuSeparator(PopupMenuSP, "N1");
    pmRenewSP = NewMenuItem(PopupMenuSP, "pmRenewSP", QStringLiteral("Обновить список точек регулирования"));
    pmRenewSP->setShortcut(QKeySequence(Qt::Key_F6));
    NewMenuSeparator(PopupMenuSP, "N6");
    pmSpEdit = NewMenuItem(PopupMenuSP, "pmSpEdit", QStringLiteral("Изменить значение ..."));
    pmCreateButton = NewMenuItem(PopupMenuSP, "pmCreateButton", QStringLiteral("Создать кнопку ..."));
    NewMenuSeparator(PopupMenuSP, "N5");
    pmSetPointsToFile = NewMenuItem(PopupMenuSP, "pmSetPointsToFile", QStringLiteral("Сохранить в файл ..."));
    pmLoadFromFile = NewMenuItem(PopupMenuSP, "pmLoadFromFile", QStringLiteral("Загрузить из файла ..."));
    pmWriteAll = NewMenuItem(PopupMenuSP, "pmWriteAll",
                             QStringLiteral("Записать в контроллер значения точек регулирования"));
    NewMenuSeparator(PopupMenuSP, "N4");
    pmExportCsvSp = NewMenuItem(PopupMenuSP, "pmExportCsvSp", QStringLiteral("Экспорт в CSV файл ..."));
    pmExportTxtSp = NewMenuItem(PopupMenuSP, "pmExportTxtSp", QStringLiteral("Экспорт в текстовый файл ..."));

    PopupMenuInOut = new QMenu(this);
    PopupMenuInOut->setObjectName(QStringLiteral("PopupMenuInOut"));
    pmAddToChartInOut = NewMenuItem(PopupMenuInOut, "pmAddToChartInOut", QStringLiteral("Добавить на график ..."));
    pmAddParamInOut = NewMenuItem(PopupMenuInOut, "pmAddParamInOut", QStringLiteral("Добавить параметр на карту ..."));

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
// Showing, closing, the channel controls

void TFormFbd::ReadColumns(const TFastIni &ini)
{
    ReadListColumns(ini, kWpView, ListViewWP);
    ReadListColumns(ini, kSpView, ListViewSP);
}

void TFormFbd::WriteColumns(TFastIni &ini)
{
    WriteListColumns(ini, kWpView, ListViewWP);
    WriteListColumns(ini, kSpView, ListViewSP);
}

void TFormFbd::Shown()
{
    if (!m_plc)
        return;
    RequestValues();
}

void TFormFbd::RejectDialogs()
{
    if (FormFbdSetPoint && FormFbdSetPoint->parent() == this)
        FormFbdSetPoint->reject();
}

bool TFormFbd::eventFilter(QObject *watched, QEvent *event)
{
    // The status line is the frame's; the controls of the inputs and
    // outputs page carry their channel.
    const QVariant tag = watched->property(kChannelTag);
    if (!tag.isValid())
        return TPlcValuesWindow::eventFilter(watched, event);
    const QEvent::Type type = event->type();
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

QString TFormFbd::ReadResultText() const
{
    if (!m_controlPointError.isEmpty())
        return m_controlPointError;
    if (!m_setPointError.isEmpty())
        return m_setPointError;
    return m_answered ? kOk : QString();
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

// ---------------------------------------------------------------------------
// Inputs and outputs

void TFormFbd::ShowIoState(bool ok, const TPlcIoState &state)
{
    if (!m_plc)
        return;
    ShowIoReading(ok, state);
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
    PollAnswered(ok);
}

void TFormFbd::ShowPollLost()
{
    // Values the user loads meanwhile stay.
    ShowIoUnknown();
    ShowValuesUnknown();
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
    ShowIoChannelNames(texts);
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

bool TFormFbd::AskSetPointValue(const TSetPoint &setPoint, bool valueKnown, quint32 &raw, double &value)
{
    auto dialog = std::make_unique<TFormFbdSetPoint>(this, setPoint, valueKnown);
    FormFbdSetPoint = dialog.get();
    int result = mrCancel;
    const bool open = RunModal([&] { result = dialog->exec(); });
    FormFbdSetPoint = nullptr;
    const bool ok = result == mrOk && dialog->IsValueValid() && open;
    if (ok) {
        raw = dialog->EnteredRegisterValue();
        value = dialog->EnteredValue();
    }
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

void TFormFbd::pmAddWpParameterClick()
{
    int index = -1;
    const TControlPoint *point = SelectedControlPoint(index);
    if (!point)
        return;
    if (TFrameMap *page = CurrentMapPage())
        page->AddControlPointParam(m_plc, *point, index);
}

void TFormFbd::pmAddSpParameterClick()
{
    int index = -1;
    TSetPoint *point = SelectedSetPoint(index);
    if (!point)
        return;
    point->Index = index;
    if (TFrameMap *page = CurrentMapPage())
        page->AddSetPointParam(m_plc, *point);
}

void TFormFbd::pmAddParamInOutClick()
{
    TFrameMap *page = CurrentMapPage();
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
    const TIoChannel channel = sender ? sender->property(kChannelTag).toInt() : 0;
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
    TFrameMap *page = CurrentMapPage();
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
