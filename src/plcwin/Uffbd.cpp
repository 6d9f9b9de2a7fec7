/*
 * Shows the FBD state of one controller: control points, set points, and inputs and outputs on
 * three tab pages, built on TPlcValuesWindow with the controller's FBD window slot. Requests are
 * flags and counts set on the controller's shared state. m_update records which answers one
 * refresh still awaits, and it counts the refresh once all of them came without failure. The
 * inputs and outputs reading of each poll arrives in OnIoState and refreshes the read status.
 * TFormFbdList keeps these windows; InstallFbdWindows registers it together with the opener that
 * OpenFbdWindow serves, and CloseAllAndFreeFbdWindows undoes both in reverse order.
 */
#include "plcwin/Uffbd.h"

#include "maps/Ufrmap.h"
#include "params/Chartdrop.h"
#include "params/Uffbdsetpoint.h"
#include "plc/Plc.h"
#include "plcwin/Uffbdinternal.h"
#include "shell/Fastini.h"
#include "shell/FastiniWidgets.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

using namespace fbdwindow_detail;

// Set by InstallFbdWindows and cleared by CloseAllAndFreeFbdWindows; OpenFbdWindow returns none
// while it is null.
TFormFbdList *FormFbdList = nullptr;

namespace {

const QString kWpView = QStringLiteral("FBDWP_VIEW");
const QString kSpView = QStringLiteral("FBDSP_VIEW");
const QString kOk = QStringLiteral("OK");
const QString kUnknown = QStringLiteral("?");

constexpr int kClientWidth = 884;
constexpr int kClientHeight = 415;

// The program's one list, made by InstallFbdWindows.
std::unique_ptr<TFormFbdList> &ListHolder()
{
    // A function-local static made on the first call, so the holder exists whenever Install or
    // Free reaches it.
    static std::unique_ptr<TFormFbdList> holder;
    return holder;
}

QTreeWidget *NewListView(QWidget *parent, const QString &name, const QStringList &columns,
                         const std::vector<int> &widths)
{
    QTreeWidget *list = NewValueList(parent, name, columns, true);
    // Widths apply to the first columns in order, and headings from the value column on are
    // centered.
    for (size_t i = 0; i < widths.size(); ++i)
        list->header()->resizeSection(int(i), widths[i]);
    for (int i = kColumnValue; i < columns.size(); ++i)
        list->headerItem()->setTextAlignment(i, Qt::AlignCenter);
    return list;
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
    // CreateMenus connects the pop-ups of the lists and the page control, so the controls must
    // exist first; the timer starts only after the window is fully built.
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
    // These actions are added to the window so that F5 and F6 work with no menu open. The chart
    // actions above were enabled once, from ChartDropTarget at construction time.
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

    // A scroll area reports customContextMenuRequested positions in its viewport's coordinates, so
    // each list maps them from its viewport.
    const auto popupAt = [](QMenu *menu, QWidget *source) {
        return [menu, source](const QPoint &pos) { menu->popup(source->mapToGlobal(pos)); };
    };
    connect(ListViewWP, &QWidget::customContextMenuRequested, this,
            popupAt(PopupMenuWP, ListViewWP->viewport()));
    connect(ListViewSP, &QWidget::customContextMenuRequested, this,
            popupAt(PopupMenuSP, ListViewSP->viewport()));
    // A right click on the page tabs shows the control point menu, whichever page is current.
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
    // A window without a controller requests nothing; being shown only refreshes the values and
    // does not reread the lists.
    if (!m_plc)
        return;
    RequestValues();
}

void TFormFbd::RejectDialogs()
{
    // Only a set point dialog parented to this window is rejected; one with another parent stays
    // open.
    if (FormFbdSetPoint && FormFbdSetPoint->parent() == this)
        FormFbdSetPoint->reject();
}

bool TFormFbd::eventFilter(QObject *watched, QEvent *event)
{
    // The status line is the frame's; the controls of the inputs and
    // outputs page carry their channel.
    const QVariant tag = watched->property(kChannelTag);
    // Objects without the channel tag, such as the status line, go to the base filter.
    if (!tag.isValid())
        return TPlcValuesWindow::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonDblClick) {
        ImageDI0DblClick(watched);
        return true;
    }
    if (type == QEvent::ContextMenu) {
        // The channel is stored before the menu opens, so the handlers of the inputs and outputs
        // menu know which channel was clicked.
        m_popupChannel = tag.toInt();
        PopupMenuInOut->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    }
    // Other events on tagged controls are not consumed.
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Requests

QString TFormFbd::ReadResultText() const
{
    // Control point errors outrank set point errors. With neither, the text is "OK" once any
    // reading came, and empty before that.
    if (!m_controlPointError.isEmpty())
        return m_controlPointError;
    if (!m_setPointError.isEmpty())
        return m_setPointError;
    return m_answered ? kOk : QString();
}

void TFormFbd::BeginUpdate(bool controlPoints, bool setPoints)
{
    // An update already open is widened, not restarted: BeginUpdate(true, false) then
    // BeginUpdate(false, true) awaits both lists, and a Failed from the first request stays.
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
    // awaited is one of m_update's own flags; an answer for a part that is not awaited, or one
    // that arrives with no update open, changes nothing.
    if (!m_update.Open || !awaited)
        return;
    awaited = false;
    if (!ok)
        m_update.Failed = true;
    // The update closes when its last awaited part answers, and it is counted only when no part
    // failed: an update awaiting only IoState closes at the first good reading.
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
    // The current list sizes go to the shared state before the update opens. A list with no
    // entries is not awaited, and with both lists empty the next inputs and outputs reading
    // completes the update.
    m_plc->State()->ControlPointValueCount = controlPoints;
    m_plc->State()->SetPointValueCount = setPoints;
    BeginUpdate(controlPoints > 0, setPoints > 0);
}

void TFormFbd::RequestAll()
{
    if (!m_plc)
        return;
    // Both lists and m_setPointKnown are emptied and all three reads are flagged, so the update
    // awaits both lists.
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
    // Rereads only the control point list; the set points keep their contents.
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
        // A failed reading leaves m_answered and the update untouched and goes to PollFailed.
        PollFailed();
        return;
    }
    m_answered = true;
    // Marks the inputs and outputs part as answered; this closes the update only when no list is
    // awaited.
    UpdateAnswered(m_update.IoState, true);
    ShowReadStatus();
}

void TFormFbd::OnPolled(bool ok)
{
    // The poll's overall result goes to the base class.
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

// Zeroes every stored value and shows "?" in every row; the two loops run on their own counts, the
// list's and the view's.
void TFormFbd::ShowControlPointValuesUnknown()
{
    TControlPointList &list = m_plc->ControlPoints();
    const int rows = ListViewWP->topLevelItemCount();
    // Updates are off during the loop, so the view repaints once.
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
    // Every set point is marked unknown, and the flags are resized to the list's current count.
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
    // The ok flag is ignored, so the names shown are whatever texts came.
    ShowIoChannelNames(texts);
}

// ---------------------------------------------------------------------------
// The list

TFormFbdList::TFormFbdList()
    : TPlcWindowListOf(QStringLiteral("FBD_FORM_"), [](const TPlc &plc) { return plc.FbdWindow(); })
{
}

TFormFbd *OpenFbdWindow(QWidget *owner, TPlc *plc)
{
    // find looks in the controller's FBD slot. RequestAll runs for an existing window too, so
    // every open rereads both lists and the project texts.
    return OpenPlcWindow(
        FormFbdList, owner, plc, [](TPlc *p) { return qobject_cast<TFormFbd *>(p->FbdWindow()); },
        [](TFormFbd &window) { window.RequestAll(); });
}

void InstallFbdWindows()
{
    InstallPlcWindowList(ListHolder(), FormFbdList, TWindowListKind::Fbd);
    // The opener is set after the list exists, so an open through it finds FormFbdList.
    SetFbdWindowOpener([](QWidget *owner, TPlc *plc) { OpenFbdWindow(owner, plc); });
}

void CloseAllAndFreeFbdWindows()
{
    // The opener is cleared first, so no window opens while the list is being freed.
    SetFbdWindowOpener({});
    FreePlcWindowList(ListHolder(), FormFbdList, TWindowListKind::Fbd);
}
