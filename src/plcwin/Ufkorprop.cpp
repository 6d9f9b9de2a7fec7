/*
 * Builds and runs the KOR values window, a tree of a controller's channels with a context menu,
 * along with the program-wide list that opens, installs and frees such windows. RequestAll empties
 * the controller's catalogue and sets a read flag in its shared state. OnLmrItems rebuilds the
 * rows, stamps each one with a fresh generation and calls RequestValues at once. The answers reach
 * OnLmrValues and are used only while their generation still matches. Every command goes through
 * SelectedChannel, which refuses rows of a replaced catalogue, and a value change ends in
 * QueueWrite on the map thread's task queue.
 */
#include "plcwin/Ufkorprop.h"

#include "params/Chartdrop.h"

#include "maps/Mapslist.h"
#include "maps/Ufrmap.h"
#include "params/Ufdrag.h"
#include "params/Ufvalue.h"
#include "params/Valuedrag.h"
#include "plc/Plc.h"
#include "plc/Utask.h"
#include "plcwin/Korvalue.h"
#include "plcwin/Ufsettime.h"
#include "shell/Dialogs.h"
#include "shell/ExportUi.h"
#include "shell/Fastini.h"
#include "shell/FastiniWidgets.h"
#include "shell/Funcval.h"
#include "shell/Settings.h"
#include "maps/Mapshost.h"

#include <QAction>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

// Stays null until InstallKorPropWindows, which passes it to InstallPlcWindowList together with
// ListHolder's owning pointer.
TFormKorPropList *FormKorPropList = nullptr;

namespace {

// kLmrView names the window-state section that holds the list's column widths; the other texts go
// into the status line and error boxes.
const QString kError = QStringLiteral("Ошибка");
const QString kLmrView = QStringLiteral("LMR_VIEW");
const QString kDescriptionError = QStringLiteral("Ошибка чтения описания");
const QString kValuesError = QStringLiteral("Ошибка чтения значений");
const QString kOk = QStringLiteral("OK");
const QString kUnknown = QStringLiteral("?");
// Shown by QueueWrite when PlcTasks finds no map thread for the controller.
const QString kNotOnMap = QStringLiteral("Контроллер больше не на карте: значение не записано.");

// The initial client size handed to the frame; SizeColumns may widen the window so that every
// column fits.
constexpr int kClientWidth = 896;
constexpr int kClientHeight = 540;
// Row data: the generation of the catalogue the row was made for (the
// row's position is its channel's index in that catalogue).
constexpr int kRowGeneration = Qt::UserRole;

// Catalogue generations, program-wide, so that no two catalogues of any
// window ever share one.
quint64 NextGeneration()
{
    // Incremented before it is returned, so the first generation is 1, never the 0 that
    // m_generation starts with.
    static quint64 last = 0;
    return ++last;
}

std::unique_ptr<TFormKorPropList> &ListHolder()
{
    // A function-local static, made on first use; the install and free calls receive it by
    // reference alongside FormKorPropList.
    static std::unique_ptr<TFormKorPropList> holder;
    return holder;
}

// The picture every row shows: a small gauge.
QIcon RowIcon()
{
    // Drawn afresh on each call; OnLmrItems calls it once per catalogue and gives the same icon to
    // every row.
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

} // namespace

// ---------------------------------------------------------------------------
// Construction

TFormKorProp::TFormKorProp(QWidget *owner, TPlc *plc)
    : TPlcValuesWindow(owner, plc,
                       {QStringLiteral("FormKorProp"), QStringLiteral("Текущие значения"), QStringLiteral("Segoe UI"),
                        QSize(kClientWidth, kClientHeight)},
                       {&TPlc::KorPropWindow, &TPlc::SetKorPropWindow})
{
    // CreateControls needs the frame's PageControl1 and builds the command panel, whose Timer1 is
    // started last; SizeColumns runs after FinishConstruction so it measures the font the window
    // ends up with.
    CreateControls();
    CreateMenu();
    FinishConstruction(QStringLiteral("Состояние PLC KOR-XXX: "));
    SizeColumns();
    // The timer ticks every second from here on, but Timer1Timer asks for values only while the
    // auto-refresh box is checked.
    Timer1->start();
}

void TFormKorProp::CreateControls()
{
    TabSheetWP = new QWidget;
    TabSheetWP->setObjectName(QStringLiteral("TabSheetWP"));
    PageControl1->addTab(TabSheetWP, QStringLiteral(" Параметры "));

    // The current cell gets no frame of its own: the whole row is selected.
    ListViewVal = NewValueList(TabSheetWP, QStringLiteral("ListViewVal"),
                               {QStringLiteral("N"), QStringLiteral("Название"), QStringLiteral("Значение"),
                                QStringLiteral("Описание"), QStringLiteral("Тип"), QStringLiteral("Регистр"),
                                QStringLiteral("Read/Write")},
                               false);
    // Rows must keep catalogue order, because a row's position is its channel's index for
    // SelectedChannel, OnLmrValues and ShowValuesUnknownFrom.
    ListViewVal->setSortingEnabled(false);
    ListViewVal->header()->setSectionsClickable(false);
    for (int column : {kColumnValue, kColumnType, kColumnRegister, kColumnAccess})
        ListViewVal->headerItem()->setTextAlignment(column, Qt::AlignCenter);
    PlaceListOnPage(TabSheetWP, ListViewVal);

    CreateCommandPanel();
    // Placed right of the frame's bevel at x 300.
    LabelCount = NewPanelLabel(QStringLiteral("LabelCount"), QStringLiteral("Всего значений:"), 316, 260);

    connect(ListViewVal, &QTreeWidget::itemDoubleClicked, this, &TFormKorProp::ListViewValDblClick);
}

void TFormKorProp::SizeColumns()
{
    // At least as wide as the longest texts the columns hold in the face
    // actually used, so that a clock value or a type name is never cut.
    const QFontMetrics metrics(ListViewVal->font());
    // Each width is the larger of the default and the sample's pixel width plus 16; a sample
    // measuring 180 px against a default of 150 gives max(150, 196) = 196.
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
    // Seven widths for the seven columns, kColumnN through kColumnAccess; when their sum plus 24
    // exceeds the window width the window is widened, and it is never narrowed here.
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
    mAddToChart = NewMenuItem(PopupMenuVal, "mAddToChart", QStringLiteral("Добавить на график ..."));
    pmAddParameter = NewMenuItem(PopupMenuVal, "pmAddParameter", QStringLiteral("Добавить параметр на карту ..."));
    NewMenuSeparator(PopupMenuVal, "N1");
    pmChange = NewMenuItem(PopupMenuVal, "pmChange", QStringLiteral("Изменить ..."));
    NewMenuSeparator(PopupMenuVal, "N2");
    pmExportCsv = NewMenuItem(PopupMenuVal, "pmExportCsv", QStringLiteral("Экспорт в CSV файл ..."));
    pmExportTxt = NewMenuItem(PopupMenuVal, "pmExportTxt", QStringLiteral("Экспорт в текстовый файл ..."));
    // The chart windows are reached through their registered interface.
    mAddToChart->setEnabled(ChartDropTarget() != nullptr);
    // Stays off until PopupMenuValPopup finds a changeable channel selected.
    pmChange->setEnabled(false);

    // Both Change and chart items are worked out again each time the menu opens, since the
    // selection and the catalogue may have changed since the last time.
    connect(PopupMenuVal, &QMenu::aboutToShow, this, &TFormKorProp::PopupMenuValPopup);
    connect(pmAddParameter, &QAction::triggered, this, &TFormKorProp::pmAddParameterClick);
    connect(mAddToChart, &QAction::triggered, this, &TFormKorProp::mAddToChartClick);
    connect(pmChange, &QAction::triggered, this, &TFormKorProp::pmChangeClick);
    connect(pmExportCsv, &QAction::triggered, this, &TFormKorProp::pmExportCsvClick);
    connect(pmExportTxt, &QAction::triggered, this, &TFormKorProp::pmExportTxtClick);
    // The custom context-menu position is in viewport coordinates, so it is mapped through the
    // viewport to a global point.
    connect(ListViewVal, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenuVal->popup(ListViewVal->viewport()->mapToGlobal(pos)); });
}

// ---------------------------------------------------------------------------
// Column widths, dialogs

void TFormKorProp::ReadColumns(const TFastIni &ini)
{
    // Saved widths are applied only when their section exists; otherwise SizeColumns's widths
    // stay.
    if (ini.SectionExists(kLmrView))
        ReadListColumns(ini, kLmrView, ListViewVal);
}

void TFormKorProp::WriteColumns(TFastIni &ini)
{
    WriteListColumns(ini, kLmrView, ListViewVal);
}

void TFormKorProp::RejectDialogs()
{
    // Only dialogs owned by this window are rejected, because the shared pointers may name a
    // dialog of another window.
    if (FormValue && FormValue->parent() == this)
        FormValue->reject();
    if (FormSetTime && FormSetTime->parent() == this)
        FormSetTime->reject();
}

// ---------------------------------------------------------------------------
// Requests

void TFormKorProp::RequestAll()
{
    if (!m_plc)
        return;
    // With the catalogue empty, RequestValues returns early until the new catalogue is in.
    m_plc->LmrItems().Clear();
    // The rows stay until the new catalogue comes, but they no longer name
    // a channel, and values still on their way for them are not shown.
    m_generation = NextGeneration();
    // The map thread serving the controller's shared state picks up this flag and answers through
    // OnLmrItems.
    m_plc->State()->ReadLmrItems = true;
}

void TFormKorProp::RequestValues()
{
    // Without a catalogue nothing is asked for, so the timer and the refresh button do nothing.
    if (!m_plc || m_plc->LmrItems().IsEmpty())
        return;
    // The request carries the current generation, so that OnLmrValues can drop an answer for a
    // catalogue replaced meanwhile.
    m_plc->SetLmrValueItems(m_plc->LmrItems(), m_generation);
    m_plc->State()->ReadLmrValues = true;
    // Only the answer to a request raised here counts an update in the status bar.
    m_valuesAwaited = true;
}

// ---------------------------------------------------------------------------
// Results

void TFormKorProp::OnLmrItems(bool ok, const TLmrItemList &items)
{
    // Rows are cleared even when the read failed or the window has let go of its controller, so no
    // row of the old catalogue remains.
    ListViewVal->clear();
    if (!m_plc)
        return;
    // On failure the list stays empty and the count label blank; the controller's catalogue is not
    // touched.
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
    // A new generation even after RequestAll's, so values requested before this point carry an
    // older number and are dropped.
    m_generation = NextGeneration();
    const int n = list.Count();
    LabelCount->setText(QStringLiteral("Всего значений: ") + QString::number(n));

    const QIcon icon = RowIcon();
    QList<QTreeWidgetItem *> rows;
    rows.reserve(n);
    // Row i shows channel i, numbered from 1 in column N; its value cell stays empty until values
    // arrive.
    for (int i = 0; i < n; ++i) {
        const TLmrItem &item = *list.Get(i);
        auto *row = new QTreeWidgetItem({QString::number(i + 1), item.LmrName, QString(), item.GetParamTypeName(),
                                         item.GetDataTypeName(), QString::number(item.AddressRead),
                                         item.GetAccessText()});
        row->setIcon(kColumnN, icon);
        for (int column : {kColumnValue, kColumnType, kColumnRegister, kColumnAccess})
            row->setTextAlignment(column, Qt::AlignCenter);
        // Stored on column N so that SelectedChannel and ShowValuesUnknownFrom can tell rows of a
        // replaced catalogue.
        row->setData(kColumnN, kRowGeneration, QVariant::fromValue(m_generation));
        rows << row;
    }
    // Painting is held off while the whole batch is added in one call.
    ListViewVal->setUpdatesEnabled(false);
    ListViewVal->addTopLevelItems(rows);
    ListViewVal->setUpdatesEnabled(true);

    // Values are asked for at once, so a fresh catalogue is filled without waiting for the timer
    // or the button.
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
    // Example: with 10 texts, the last 4 empty and ok false, the loop stops at 6 and read becomes
    // 5, so rows 0 to 4 get values and rows from 5 on show "?"; an all-empty answer gives 0.
    if (!ok) {
        while (read > 0 && values[read - 1].isEmpty())
            --read;
        read = std::max(read - 1, 0);
    }
    // Texts and rows are matched by position, and the row count bounds the loop as well.
    for (int r = 0; r < read && r < rows; ++r) {
        QTreeWidgetItem *row = ListViewVal->topLevelItem(r);
        // Equal texts are left alone: unchanged rows are not redrawn.
        if (row->text(kColumnValue) != values[r])
            row->setText(kColumnValue, values[r]);
    }
    // Read and cleared whatever the result, so each request counts at most one update.
    const bool awaited = std::exchange(m_valuesAwaited, false);
    if (!ok) {
        // Rows from the failed channel on show "?" instead of keeping their previous values.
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
    // A negative first starts at row 0; rows of the current generation look up their channel by
    // position.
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
    // The frame keeps the failed or recovered state and calls ShowPollLost or RequestValues as
    // that state changes.
    PollAnswered(ok);
}

// ---------------------------------------------------------------------------
// Commands

const TLmrItem *TFormKorProp::SelectedChannel(int &index) const
{
    // Reset first, so callers see -1 whenever no channel is returned.
    index = -1;
    if (!m_plc)
        return nullptr;
    QTreeWidgetItem *row = ListViewVal->currentItem();
    // A current row that is not selected counts as no selection.
    if (!row || !row->isSelected())
        return nullptr;
    // A row stamped with an older generation no longer names a channel of the catalogue held now.
    if (row->data(kColumnN, kRowGeneration).value<quint64>() != m_generation)
        return nullptr;
    const int r = ListViewVal->indexOfTopLevelItem(row);
    const TLmrItem *item = m_plc->LmrItems().Get(r);
    // index is set only when the catalogue has an item at that position.
    if (item)
        index = r;
    return item;
}

void TFormKorProp::ListViewValDblClick()
{
    int index = -1;
    const TLmrItem *item = SelectedChannel(index);
    if (!item)
        return;
    // The shared drag record gets the controller, the name and the channel before the drag starts
    // at the list's point size.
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
    // Nothing happens when no map page is current.
    if (TFrameMap *page = CurrentMapPage())
        page->AddLmrItemParam(m_plc, *item);
}

void TFormKorProp::PopupMenuValPopup()
{
    int index = -1;
    const TLmrItem *item = SelectedChannel(index);
    // Change needs a selected channel that can be changed, and the chart item needs a chart target
    // too.
    pmChange->setEnabled(item && IsKorChannelChangeable(*item));
    mAddToChart->setEnabled(item && ChartDropTarget());
}

void TFormKorProp::mAddToChartClick()
{
    // The target is looked up again on click, since the chart windows may have gone after the menu
    // opened.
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
    // true asks for CSV and false for plain text; the window title goes along with the rows.
    ExportListView(this, windowTitle(), ListViewVal, true);
}

void TFormKorProp::pmExportTxtClick()
{
    ExportListView(this, windowTitle(), ListViewVal, false);
}

// ---------------------------------------------------------------------------
// Value change

void TFormKorProp::pmChangeClick()
{
    int index = -1;
    const TLmrItem *selected = SelectedChannel(index);
    // The menu's checks are repeated at click time, and the controller must still be on a map.
    if (!selected || !MapsList.FindByPlc(m_plc) || !IsKorChannelChangeable(*selected))
        return;
    // The dialogs work for a copy: a catalogue read while one is open
    // replaces the controller's records.
    const TLmrItem channel = *selected;
    // index is valid here because SelectedChannel returned a channel; the row's shown text seeds
    // the dialog.
    const QString current = ListViewVal->topLevelItem(index)->text(kColumnValue);

    TKorWrite write;
    bool answered = false;
    QString why;
    // The editor is chosen by the channel's data type; None offers nothing to edit.
    switch (KorEditKind(channel.DataType)) {
    case TKorEditKind::Switch:
    case TKorEditKind::Integer:
    case TKorEditKind::Float: {
        auto dialog = std::make_unique<TFormValue>(this);
        // FormValue names the dialog only while it runs, so that RejectDialogs can end it if the
        // window closes meanwhile.
        FormValue = dialog.get();
        const TKorEditKind kind = KorEditKind(channel.DataType);
        // A switch is preset to 1 for any nonzero current text and to 0 otherwise; an integer is
        // preset within the bounds KorIntegerLimits gives.
        qint64 minimum = 0;
        qint64 maximum = 0;
        if (kind == TKorEditKind::Switch)
            dialog->SetBool(TextToInt(current) != 0 ? 1 : 0);
        else if (kind == TKorEditKind::Integer && KorIntegerLimits(channel.DataType, minimum, maximum))
            dialog->SetInt(KorIntegerPreset(channel.DataType, current), minimum, maximum);
        else
            dialog->SetFloat(TextToFloat(current));
        int result = mrCancel;
        // RunModal reports whether the dialog ran at all; a cancel or invalid text ends without
        // writing.
        const bool open = RunModal([&] { result = dialog->exec(); });
        FormValue = nullptr;
        if (!open || result != mrOk || !dialog->IsTextValid())
            return;
        // Set back to false below when the number does not fit a single-precision float.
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
        // KorStringWrite returns whether it built a write, and otherwise leaves the reason in why.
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
    // Reached only when a dialog was accepted but no write could be built; why holds the reason.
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
    // When the queue refuses the write, its own error text follows the message.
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
    // A window already in the controller's KOR slot is reused; in either case RequestAll reads the
    // catalogue afresh.
    return OpenPlcWindow(
        FormKorPropList, owner, plc, [](TPlc *p) { return qobject_cast<TFormKorProp *>(p->KorPropWindow()); },
        [](TFormKorProp &window) { window.RequestAll(); });
}

void InstallKorPropWindows()
{
    // The list is made before the opener is set; the close function undoes them in reverse order.
    InstallPlcWindowList(ListHolder(), FormKorPropList, TWindowListKind::Kor);
    SetKorWindowOpener([](QWidget *owner, TPlc *plc) { OpenKorPropWindow(owner, plc); });
}

void CloseAllAndFreeKorPropWindows()
{
    // The opener goes first, so no new window can open while the list closes the existing ones.
    SetKorWindowOpener({});
    FreePlcWindowList(ListHolder(), FormKorPropList, TWindowListKind::Kor);
}
