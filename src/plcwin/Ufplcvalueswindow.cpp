/*
 * Provides the frame shared by the controller value windows: a top-level window with a tab
 * control, a command panel with a refresh button, an auto-refresh box and a one-second timer, and
 * a two-panel status line, along with helpers that build lists and menu items. A derived window
 * calls CreateCommandPanel and then FinishConstruction in its constructor, which registers it in
 * the controller slot given by a getter and setter pair. After that the frame drives it through
 * RequestValues, ReadColumns, WriteColumns, ReadResultText, ShowPollLost and RejectDialogs.
 * Closing clears the slot, drops the controller and deletes the window, later if one of its
 * dialogs is still running.
 */
#include "plcwin/Ufplcvalueswindow.h"

#include "maps/Mapslist.h"
#include "maps/Ufrmap.h"
#include "plc/Plc.h"
#include "plc/Umapthread.h"
#include "shell/Fastini.h"
#include "shell/Funcpos.h"
#include "shell/Settings.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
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

namespace {

// Grid lines between the cells, as the report view draws them.
class TGridDelegate : public QStyledItemDelegate
{
public:
    // With currentCellFrame false, the focus frame of the current cell is not drawn.
    TGridDelegate(QObject *parent, bool currentCellFrame)
        : QStyledItemDelegate(parent), m_currentCellFrame(currentCellFrame)
    {
    }

    // Paints the item normally, then right and bottom lines in the palette's Mid colour, so
    // neighbouring cells form a grid.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        if (!m_currentCellFrame)
            opt.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, opt, index);
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        const QRect r = option.rect;
        painter->drawLine(r.topRight(), r.bottomRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->restore();
    }

private:
    bool m_currentCellFrame;
};

} // namespace

// ---------------------------------------------------------------------------
// Construction

TPlcValuesWindow::TPlcValuesWindow(QWidget *owner, TPlc *plc, const TLook &look, TSlot slot)
    : QWidget(nullptr, Qt::Window), m_plc(plc), m_slot(slot)
{
    // No parent: a window with one is kept above its owner and gets no
    // task-bar button of its own. It still goes with its owner.
    if (owner)
        connect(owner, &QObject::destroyed, this, [this] { delete this; });
    setObjectName(look.ObjectName);
    setWindowTitle(look.Title);
    QFont font(look.FontFace);
    font.setPixelSize(13);
    setFont(font);
    resize(look.ClientSize);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // Zero margins and spacing, and stretch 1 so only PageControl1 grows; CreateCommandPanel
    // appends the panel and status bar below it.
    layout->addWidget(PageControl1, 1);
}

TPlcValuesWindow::~TPlcValuesWindow()
{
    // Destroyed without a close (its owner went first): the controller's
    // slot must not name it any longer.
    if (m_plc && (m_plc->*m_slot.Get)() == this)
        (m_plc->*m_slot.Set)(nullptr);
}

void TPlcValuesWindow::CreateCommandPanel()
{
    // Relies on the layout made in the constructor; the panel and the status bar are appended in
    // that order.
    auto *layout = static_cast<QVBoxLayout *>(this->layout());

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

    // The status bar is the bottom-most control, Panel1 directly above it.
    // A text longer than a narrowed window leaves its panel (a poll's failure
    // with its reason) is cut with "…" and shown whole as the panel's hint.
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(true);
    layout->addWidget(StatusBar1);
    // Panel 0 shows the update count and panel 1 the read or poll status; clicks on either panel
    // reach eventFilter.
    for (int i = 0; i < 2; ++i) {
        auto *panel = new TElidedLabel(StatusBar1);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->installEventFilter(this);
        StatusPanels[size_t(i)] = panel;
    }
    StatusPanels[0]->setMinimumWidth(300);
    StatusBar1->addWidget(StatusPanels[0]);
    StatusPanels[1]->setMinimumWidth(50);
    // Panel 1 takes the stretch, so it absorbs changes of width.
    StatusBar1->addWidget(StatusPanels[1], 1);
    StatusBar1->installEventFilter(this);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Only the interval is set here; the derived constructor starts the timer.
    Timer1->setInterval(1000);

    connect(BitBtnRenew, &QPushButton::clicked, this, &TPlcValuesWindow::BitBtnRenewClick);
    connect(Timer1, &QTimer::timeout, this, &TPlcValuesWindow::Timer1Timer);
}

QLabel *TPlcValuesWindow::NewPanelLabel(const QString &name, const QString &text, int x, int width)
{
    auto *label = new QLabel(text, Panel1);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    // Labels sit on Panel1 at y 12 with height 17, level with the check box.
    label->setGeometry(x, 12, width, 17);
    return label;
}

void TPlcValuesWindow::FinishConstruction(const QString &titlePrefix)
{
    // Without a controller, the window keeps its look's title and fills no slot.
    PrepareForm(this);
    if (m_plc) {
        setWindowTitle(titlePrefix + m_plc->GetTitle());
        (m_plc->*m_slot.Set)(this);
    }
    PageControl1->setCurrentIndex(0);
}

QTreeWidget *NewValueList(QWidget *parent, const QString &name, const QStringList &columns, bool currentCellFrame)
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
    // The delegate is parented to the list, so it goes with it.
    list->setItemDelegate(new TGridDelegate(list, currentCellFrame));
    list->setHeaderLabels(columns);
    list->header()->setSectionsMovable(false);
    list->header()->setStretchLastSection(false);
    return list;
}

void PlaceListOnPage(QWidget *page, QTreeWidget *list)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list);
}

QAction *NewMenuItem(QMenu *menu, const char *name, const QString &caption)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    return action;
}

void NewMenuSeparator(QMenu *menu, const char *name)
{
    menu->addSeparator()->setObjectName(QLatin1String(name));
}

// ---------------------------------------------------------------------------
// Showing, closing, placement

void TPlcValuesWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only shows the program makes place the window and read the columns, not those the window
    // system sends, such as restoring from minimized.
    if (!event->spontaneous())
        FormShow();
}

void TPlcValuesWindow::FormShow()
{
    // A window reopened from its own list section stands where it stood; the
    // place all windows of its kind share is only for one the user opens
    // anew.
    if (m_placed)
        ClampFormToScreens(this);
    else
        RestoreFormPosition(this);
    // Set after the first show, so later shows only keep the window within the screens.
    m_placed = true;
    if (const TFastIni *ini = ParamsIni())
        ReadColumns(*ini);
    Shown();
}

void TPlcValuesWindow::closeEvent(QCloseEvent *event)
{
    FormClose();
    QWidget::closeEvent(event);
}

void TPlcValuesWindow::FormClose()
{
    // Guards against a second close while deletion waits for a dialog.
    if (m_closed)
        return;
    m_closed = true;
    // Columns are written while the list still shows them, before the controller is released.
    if (TFastIni *ini = ParamsIni())
        WriteColumns(*ini);
    // Stops the ticks for good; Timer1Timer would also return once m_plc is null.
    Timer1->stop();
    if (m_plc && (m_plc->*m_slot.Get)() == this)
        (m_plc->*m_slot.Set)(nullptr);
    // From here on nothing of the window touches the controller.
    m_plc = nullptr;
    SaveFormPosition(this);
    // A dialog of this window still running (the controller went while it
    // was open) ends first; the window goes once it has returned.
    if (m_modalDepth > 0) {
        m_deleteAfterModal = true;
        RejectDialogs();
        return;
    }
    deleteLater();
}

void TPlcValuesWindow::SavePlacement(TFastIni &ini, const QString &section) const
{
    SavePlcWindowPlacement(ini, section, m_plc, CheckBoxAuto->isChecked(), this);
}

void TPlcValuesWindow::LoadPlacement(const TFastIni &ini, const QString &section)
{
    bool autoRefresh = false;
    LoadPlcWindowPlacement(ini, section, autoRefresh, this);
    CheckBoxAuto->setChecked(autoRefresh);
    // A window given a saved placement keeps it on first show instead of the position shared by
    // its kind.
    m_placed = true;
}

bool TPlcValuesWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A press on the bar or on either panel resets the count; returning false lets the press go on
    // to the widget.
    if (watched == StatusBar1 || watched == StatusPanels[0] || watched == StatusPanels[1]) {
        if (event->type() == QEvent::MouseButtonPress)
            StatusBar1MouseDown();
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Requests and the status line

void TPlcValuesWindow::ShowStatus(int panel, const QString &text)
{
    StatusPanels[size_t(panel)]->setText(text);
}

void TPlcValuesWindow::CountUpdate()
{
    // Counts answered value requests; after three answers panel 0 shows the count 3.
    ++RequestCount;
    ShowStatus(0, QStringLiteral("Обновление ") + QString::number(RequestCount));
}

void TPlcValuesWindow::ShowReadStatus()
{
    // A poll failure outranks the last read result in panel 1 until the controller answers again.
    if (m_pollFailed)
        ShowStatus(1, PollErrorText(m_plc ? m_plc->PollFault() : TPollFault()));
    else
        ShowStatus(1, ReadResultText());
}

void TPlcValuesWindow::Timer1Timer()
{
    // Ticks are ignored unless auto-refresh is checked and a controller remains.
    if (!m_plc || !CheckBoxAuto->isChecked())
        return;
    RequestValues();
}

void TPlcValuesWindow::BitBtnRenewClick()
{
    if (!m_plc)
        return;
    RequestValues();
}

void TPlcValuesWindow::StatusBar1MouseDown()
{
    RequestCount = 0;
    ShowStatus(0, QStringLiteral("Обновлений: 0"));
}

void TPlcValuesWindow::PollFailed()
{
    // ShowPollLost runs only at the first failure of a run, so values are marked unknown once,
    // while the status text is refreshed on every failure.
    if (!m_pollFailed) {
        m_pollFailed = true;
        ShowPollLost();
    }
    ShowReadStatus();
}

void TPlcValuesWindow::PollAnswered(bool ok)
{
    if (!m_plc)
        return;
    if (!ok) {
        PollFailed();
        return;
    }
    // A success that follows another success changes nothing; only the first success after a
    // failure clears the state.
    if (!m_pollFailed)
        return;
    m_pollFailed = false;
    ShowReadStatus();
    // The values lost meanwhile are read again.
    RequestValues();
}

TMapTaskQueue *TPlcValuesWindow::PlcTasks() const
{
    // Walks from the controller to its map, the map's page and the page's thread; any missing link
    // gives null, as when the controller has left its map.
    const TMapItem *map = m_plc ? MapsList.FindByPlc(m_plc) : nullptr;
    TFrameMap *page = map ? map->Frame() : nullptr;
    TMapThread *thread = page ? page->Thread() : nullptr;
    return thread ? &thread->Tasks() : nullptr;
}
