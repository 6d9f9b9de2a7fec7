/*
 * Shows the event journal of one FBD controller. LoadEvents reads the events from the controller's
 * FBD scheme file into a table. RequestEvents then asks the controller's shared state for the
 * event coils and sets m_awaiting, and OnEventBits paints each row's state and badge once the bits
 * arrive. OnPolled blanks the states when a poll fails and asks for them again after the
 * controller answers; m_awaiting, m_pollFailed, m_readError and m_answered hold this state between
 * calls. A one-second timer asks again while auto-refresh is checked. The window takes the
 * controller's events-window slot when it is made and gives it up on close, and the list keeps
 * these windows as the sections "FBD_EVENTS_FORM_...".
 */
#include "plcwin/Uffbdevents.h"

#include "maps/Ufrmap.h"
#include "plc/Plc.h"
#include "plcwin/Fbdscheme.h"
#include "plcwin/Ufreportview.h"
#include "shell/Dialogs.h"
#include "shell/ExportUi.h"
#include "shell/Fastini.h"
#include "shell/FastiniWidgets.h"
#include "shell/Settings.h"
#include "shell/Ufdialog.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

// The program's list of events windows; it is null until InstallFbdEventsWindows, and
// OpenFbdEvents goes through it.
TFormFbdEventsList *FormFbdEventsList = nullptr;

namespace {

std::unique_ptr<TFormFbdEventsList> &ListHolder()
{
    // A function-local static that owns the list, handed to InstallPlcWindowList and
    // FreePlcWindowList.
    static std::unique_ptr<TFormFbdEventsList> list;
    return list;
}

// The window's client size, the button panel's height in pixels and the timer period in
// milliseconds.
constexpr int kClientWidth = 856;
constexpr int kClientHeight = 441;
constexpr int kPanelHeight = 42;
constexpr int kTimerMs = 1000;

// The section of the parameters file that holds the table's column widths.
const QString kColumnsSection = QStringLiteral("FBD_EVENTS");
const QString kReadError = QStringLiteral("Ошибка");
const QString kUnknown = QStringLiteral("?");

// A round badge with a sign in it.
QPixmap DrawBadge(const QColor &fill, const QColor &sign, QChar text)
{
    // The disc is inset 1 pixel inside the 16×16 transparent pixmap so that its 1-pixel darker
    // outline is not clipped.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(fill.darker(150), 1));
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(1, 1, 14, 14));
    // A null QChar draws a plain disc with no sign; the grey fifth picture uses this.
    if (!text.isNull()) {
        QFont font = painter.font();
        font.setPixelSize(11);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(sign);
        painter.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, QString(text));
    }
    return pixmap;
}

QPixmap DrawWarning()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangle;
    triangle.moveTo(8, 1);
    triangle.lineTo(15, 14.5);
    triangle.lineTo(1, 14.5);
    triangle.closeSubpath();
    const QColor amber(245, 180, 20);
    painter.setPen(QPen(amber.darker(160), 1));
    painter.setBrush(amber);
    painter.drawPath(triangle);
    QFont font = painter.font();
    font.setPixelSize(10);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // The text box starts at y 4, lower than the triangle's top, so the "!" sits in the wider part
    // of the shape.
    painter.drawText(QRectF(1, 4, 14, 11), Qt::AlignCenter, QStringLiteral("!"));
    return pixmap;
}

// 120, or what the longest kind needs in the window's font when the
// platform's face is wider than the one the width was chosen for.
int KindColumnWidth()
{
    // The text is measured in the same pixel font the constructor sets on the window, plus 14
    // pixels of padding.
    const QFontMetrics metrics(PixelFont(QStringLiteral("Segoe UI"), 13));
    return std::max(120, metrics.horizontalAdvance(QStringLiteral("Предупреждение")) + 14);
}

} // namespace

QIcon TFormFbdEvents::Picture(int index)
{
    // Drawn once: a result repaints up to 280 rows every second.
    static const std::array<QIcon, 5> pictures{
        QIcon(DrawBadge(QColor(40, 110, 210), Qt::white, QLatin1Char('i'))),
        QIcon(DrawBadge(QColor(40, 160, 70), Qt::white, QLatin1Char('!'))),
        QIcon(DrawWarning()),
        QIcon(DrawBadge(QColor(215, 40, 35), Qt::white, QChar(0x00D7))),
        QIcon(DrawBadge(QColor(200, 200, 200), Qt::white, QChar())),
    };
    // Any index outside 0..4, including the -1 that ShowStatesUnknown passes, gives an empty icon.
    return index >= 0 && index < int(pictures.size()) ? pictures[size_t(index)] : QIcon();
}

TFormFbdEvents::TFormFbdEvents(QWidget *owner, TPlc *plc)
    : QWidget(nullptr, Qt::Window), m_plc(plc)
{
    // No parent: a window with one is kept above it and gets no task-bar
    // button of its own. It still goes with its owner.
    setObjectName(QStringLiteral("FormFbdEvents"));
    // Closing the window deletes it, and the owner's destroyed signal deletes it too; the lambda
    // uses this as its context, so the connection goes away if the window is deleted first.
    setAttribute(Qt::WA_DeleteOnClose);
    if (owner)
        connect(owner, &QObject::destroyed, this, [this] { delete this; });
    setFont(PixelFont(QStringLiteral("Segoe UI"), 13));
    resize(kClientWidth, kClientHeight);

    ListView = MakeReportView(this, QStringLiteral("ListView"),
                              {{QString(), 40, false},
                               {QStringLiteral("Nпп"), TReportColumn::kDefaultWidth, true},
                               {QStringLiteral("Событие"), 120, false},
                               {QStringLiteral("Текст"), 300, false},
                               {QStringLiteral("Тип"), KindColumnWidth(), false},
                               {QStringLiteral("Условие"), 80, true},
                               {QStringLiteral("Значение"), 100, true}});

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(kPanelHeight);
    BitBtnRenew = new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload), QStringLiteral("  Обновить"),
                                  Panel1);
    BitBtnRenew->setObjectName(QStringLiteral("BitBtnRenew"));
    BitBtnRenew->setGeometry(8, 7, 113, 28);
    CheckBoxAuto = new QCheckBox(QStringLiteral("Автообновление"), Panel1);
    CheckBoxAuto->setObjectName(QStringLiteral("CheckBoxAuto"));
    CheckBoxAuto->setGeometry(136, 11, 140, 20);
    Bevel1 = new QFrame(Panel1);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::VLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(284, 5, 2, 32);
    LabelEventCount = new QLabel(QStringLiteral("Событий:"), Panel1);
    LabelEventCount->setObjectName(QStringLiteral("LabelEventCount"));
    LabelEventCount->setTextFormat(Qt::PlainText);
    LabelEventCount->setGeometry(300, 11, 200, 20);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(true);
    // Panel 0 is fixed at 300 pixels and shows the update count; panel 1 shows the read result.
    // Each panel gets the event filter so a click on it resets the count.
    for (size_t i = 0; i < StatusPanels.size(); ++i) {
        auto *panel = new TElidedLabel(StatusBar1);
        // The result panel grows when "Ошибка" needs more than its 50; a
        // text the window is too narrow for is cut with "…", whole in the hint.
        if (i == 0)
            panel->setFixedWidth(300);
        else
            panel->setMinimumWidth(50);
        panel->installEventFilter(this);
        StatusBar1->addWidget(panel);
        StatusPanels[i] = panel;
    }
    StatusBar1->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A stretch of 1 gives all extra height to the table; the panel and the status bar keep their
    // own heights.
    layout->addWidget(ListView, 1);
    layout->addWidget(Panel1);
    layout->addWidget(StatusBar1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    pmReload = PopupMenu1->addAction(QStringLiteral("Обновить список событий"));
    pmReload->setObjectName(QStringLiteral("pmReload"));
    pmReload->setShortcut(Qt::Key_F5);
    // F5 works while the menu is closed too.
    addAction(pmReload);
    PopupMenu1->addSeparator();
    pmExportCsv = PopupMenu1->addAction(QStringLiteral("Экспорт в CSV файл ..."));
    pmExportCsv->setObjectName(QStringLiteral("pmExportCsv"));
    pmExportText = PopupMenu1->addAction(QStringLiteral("Экспорт в текстовый файл ..."));
    pmExportText->setObjectName(QStringLiteral("pmExportText"));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kTimerMs);

    connect(BitBtnRenew, &QPushButton::clicked, this, &TFormFbdEvents::BitBtnRenewClick);
    connect(Timer1, &QTimer::timeout, this, &TFormFbdEvents::Timer1Timer);
    connect(pmReload, &QAction::triggered, this, &TFormFbdEvents::pmReloadClick);
    connect(pmExportCsv, &QAction::triggered, this, &TFormFbdEvents::pmExportCsvClick);
    connect(pmExportText, &QAction::triggered, this, &TFormFbdEvents::pmExportTextClick);
    // The signal's position is in viewport coordinates, so it is mapped from the viewport to
    // screen coordinates.
    connect(ListView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu1->popup(ListView->viewport()->mapToGlobal(at)); });

    setWindowTitle(QStringLiteral("События PLC FBD: ") + (plc ? plc->GetTitle() : QString()));
    // The list's lookup lambda reads this same slot through FbdEventsWindow.
    if (plc)
        plc->SetFbdEventsWindow(this);
    // The timer ticks every second from the start; Timer1Timer asks for states only while
    // CheckBoxAuto is checked.
    Timer1->start();
}

TFormFbdEvents::~TFormFbdEvents() = default;

void TFormFbdEvents::LoadEvents()
{
    if (!m_plc)
        return;
    // The old events and rows are dropped before the file is read, so a failed read leaves an
    // empty table, and RequestEvents then sends nothing because m_events is empty.
    m_events.Clear();
    ListView->setRowCount(0);

    TFbdScheme scheme;
    if (!ReadFbdScheme(FbdSchemePath(m_plc), scheme)) {
        ShowMessageError(this, FbdSchemeMissingText(), QStringLiteral("Ошибка"));
        return;
    }
    m_events = std::move(scheme.Events);

    // One repaint for the whole list.
    ListView->setUpdatesEnabled(false);
    const int count = m_events.Count();
    ListView->setRowCount(count);
    for (int i = 0; i < count; ++i) {
        const TFbdEvent &event = *m_events.Get(i);
        // The picture and state cells start empty until OnEventBits fills them.
        SetReportCell(ListView, i, colPicture, QString());
        SetReportCell(ListView, i, colNumber, QString::number(i + 1));
        SetReportCell(ListView, i, colName, event.Name);
        SetReportCell(ListView, i, colText, event.Text);
        SetReportCell(ListView, i, colKind, event.GetKindText());
        SetReportCell(ListView, i, colCondition, event.GetConditionText());
        SetReportCell(ListView, i, colState, QString());
    }
    ListView->setUpdatesEnabled(true);
    LabelEventCount->setText(QStringLiteral("Событий: ") + QString::number(count));
}

void TFormFbdEvents::LoadAndRequest()
{
    LoadEvents();
    RequestEvents();
}

void TFormFbdEvents::RequestEvents()
{
    if (!m_plc || m_events.IsEmpty())
        return;
    // The request covers as many coils as the events need; m_awaiting marks it as outstanding
    // until OnEventBits gets its answer.
    m_plc->State()->RequestEvents(m_events.GetCoilCount());
    m_awaiting = true;
}

void TFormFbdEvents::CountRequest()
{
    ++m_requestCount;
    StatusPanels[0]->setText(QStringLiteral("Обновление ") + QString::number(m_requestCount));
}

void TFormFbdEvents::ShowReadStatus()
{
    // The error text wins; otherwise "OK" once any read has succeeded; before that the panel is
    // empty.
    StatusPanels[1]->setText(!m_readError.isEmpty() ? m_readError : m_answered ? QStringLiteral("OK") : QString());
}

void TFormFbdEvents::ShowStatesUnknown()
{
    // Only the first kMaxFbdEvents rows ever get a state; rows after them keep empty cells.
    const int shown = std::min(m_events.Count(), kMaxFbdEvents);
    ListView->setUpdatesEnabled(false);
    for (int i = 0; i < shown; ++i) {
        SetReportCell(ListView, i, colState, kUnknown);
        SetReportPicture(ListView, i, -1, QIcon());
    }
    ListView->setUpdatesEnabled(true);
}

void TFormFbdEvents::OnEventBits(bool ok)
{
    if (!m_plc)
        return;
    // A request is served whole in one poll: its answer, good or bad, ends
    // it; only a good one counts.
    const bool counted = ok && m_awaiting;
    m_awaiting = false;
    if (!ok) {
        m_readError = kReadError;
        ShowStatesUnknown();
        ShowReadStatus();
        return;
    }
    // The states come only from a poll that got through.
    m_pollFailed = false;
    m_readError.clear();
    m_answered = true;

    // One copy, taken now; rows past the bits keep no state.
    const TFbdEventBits bits = m_plc->EventBits();
    const int shown = std::min(m_events.Count(), kMaxFbdEvents);
    ListView->setUpdatesEnabled(false);
    for (int i = 0; i < shown; ++i) {
        const bool active = IsFbdEventActive(bits, i);
        // An active row's badge is the event's Kind, used as an index into Picture; an inactive
        // row gets kInactivePicture.
        const int picture = active ? m_events.Get(i)->Kind : kInactivePicture;
        SetReportCell(ListView, i, colState, active ? QStringLiteral("1") : QStringLiteral("0"));
        SetReportPicture(ListView, i, picture, Picture(picture));
    }
    ListView->setUpdatesEnabled(true);
    if (counted)
        CountRequest();
    ShowReadStatus();
}

void TFormFbdEvents::OnPolled(bool ok)
{
    if (!m_plc)
        return;
    if (!ok) {
        // The thread keeps a request it could not serve until the controller
        // answers again; what the rows showed is unknown from now on. Rows a
        // reload emptied meanwhile stay empty: they show nothing either.
        if (!m_pollFailed) {
            m_pollFailed = true;
            ShowStatesUnknown();
        }
        m_readError = PollErrorText(m_plc->PollFault());
        ShowReadStatus();
        return;
    }
    // A good poll that follows no failure changes nothing.
    if (!m_pollFailed)
        return;
    m_pollFailed = false;
    // A request still out is kept by the thread until it is served; a
    // second one would read and count the states twice (the results of
    // polls made before the window asked may reach it only after it asked).
    // The reason stays until the states come.
    if (m_awaiting)
        return;
    // The states lost meanwhile are asked for again; the reason goes now
    // when there is nothing to ask for.
    RequestEvents();
    // RequestEvents sets m_awaiting only when there is a controller and at least one event, for
    // example not for a scheme with no events; otherwise the error is cleared at once.
    if (!m_awaiting) {
        m_readError.clear();
        ShowReadStatus();
    }
}

void TFormFbdEvents::SavePlacement(TFastIni &ini, const QString &section) const
{
    // The auto-refresh check box is saved along with the window's placement and restored by
    // LoadPlacement.
    SavePlcWindowPlacement(ini, section, m_plc, CheckBoxAuto->isChecked(), this);
}

void TFormFbdEvents::LoadPlacement(const TFastIni &ini, const QString &section)
{
    bool autoRefresh = false;
    LoadPlcWindowPlacement(ini, section, autoRefresh, this);
    CheckBoxAuto->setChecked(autoRefresh);
}

void TFormFbdEvents::RestoreRequests()
{
    // Reloads the scheme and asks for the states, the same as LoadAndRequest.
    LoadEvents();
    RequestEvents();
}

void TFormFbdEvents::BitBtnRenewClick()
{
    // The button only asks for the states again and does not re-read the scheme, unlike
    // pmReloadClick.
    RequestEvents();
}

void TFormFbdEvents::Timer1Timer()
{
    if (CheckBoxAuto->isChecked())
        RequestEvents();
}

void TFormFbdEvents::pmReloadClick()
{
    LoadAndRequest();
}

void TFormFbdEvents::pmExportCsvClick()
{
    ExportListView(this, windowTitle(), ListView, true);
}

void TFormFbdEvents::pmExportTextClick()
{
    ExportListView(this, windowTitle(), ListView, false);
}

void TFormFbdEvents::StatusBar1MouseDown()
{
    m_requestCount = 0;
    // Resets the counter; the text reads "Обновлений: 0" until the next counted answer replaces it
    // with "Обновление n".
    StatusPanels[0]->setText(QStringLiteral("Обновлений: 0"));
}

void TFormFbdEvents::FormShow()
{
    const TFastIni *ini = ParamsIni();
    // The column widths are read only when the section exists; otherwise the constructor's widths
    // stay.
    if (ini && ini->SectionExists(kColumnsSection))
        ReadListColumns(*ini, kColumnsSection, ListView);
}

void TFormFbdEvents::FormClose()
{
    if (TFastIni *ini = ParamsIni())
        WriteListColumns(*ini, kColumnsSection, ListView);
    // The slot is cleared only if it still points to this window, so a newer window registered for
    // the same controller keeps it.
    if (m_plc && m_plc->FbdEventsWindow() == this)
        m_plc->SetFbdEventsWindow(nullptr);
    // With m_plc null, LoadEvents, RequestEvents, OnEventBits and OnPolled all return at once
    // after the close.
    m_plc = nullptr;
    Timer1->stop();
}

void TFormFbdEvents::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events from the window system, such as restoring from minimised, are
    // skipped, so the column widths are read only on a show the program makes.
    if (!event->spontaneous())
        FormShow();
}

void TFormFbdEvents::closeEvent(QCloseEvent *event)
{
    FormClose();
    QWidget::closeEvent(event);
}

bool TFormFbdEvents::eventFilter(QObject *watched, QEvent *event)
{
    // A press on the status bar or either of its first two panels resets the update count; the
    // event still goes on to the default handling.
    if (event->type() == QEvent::MouseButtonPress
        && (watched == StatusBar1 || watched == StatusPanels[0] || watched == StatusPanels[1]))
        StatusBar1MouseDown();
    return QWidget::eventFilter(watched, event);
}

TFormFbdEventsList::TFormFbdEventsList()
    : TPlcWindowListOf(QStringLiteral("FBD_EVENTS_FORM_"), [](const TPlc &plc) { return plc.FbdEventsWindow(); })
{
}

TFormFbdEvents *OpenFbdEvents(QWidget *owner, TPlc *plc)
{
    // Found through the list rather than the slot alone, and the journal is
    // loaded as well as requested.
    return OpenPlcWindow(
        FormFbdEventsList, owner, plc, [](TPlc *p) { return FormFbdEventsList->FindByPlc(p); },
        [](TFormFbdEvents &window) { window.LoadAndRequest(); });
}

void InstallFbdEventsWindows()
{
    InstallPlcWindowList(ListHolder(), FormFbdEventsList, TWindowListKind::FbdEvents);
    // The opener is installed after the list; CloseAllAndFreeFbdEventsWindows clears it before
    // freeing the list.
    SetFbdEventsOpener([](QWidget *owner, TPlc *plc) { OpenFbdEvents(owner, plc); });
}

void CloseAllAndFreeFbdEventsWindows()
{
    SetFbdEventsOpener({});
    FreePlcWindowList(ListHolder(), FormFbdEventsList, TWindowListKind::FbdEvents);
}
