#include "params/Ufdrag.h"

#include <QCloseEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <chrono>

#include "params/Chartdrop.h"
#include "params/Kindicons.h"
#include "params/Valuedrag.h"
#include "shell/Funcpos.h"
#include "params/Paramproject.h"
#include "shell/Mainwindow.h"

TFormDrag *FormDrag = nullptr;

namespace {

// A release this soon after the start is the end of the double click that
// started the drag, not a drop.
constexpr quint32 kSwallowMs = 1000;
// The panel that holds the icon, and the icon.
constexpr int kPanelWidth = 16;
constexpr int kIconSize = 16;

TDragHooks g_hooks;

QPoint CursorPos()
{
    return g_hooks.CursorPos ? g_hooks.CursorPos() : QCursor::pos();
}

quint32 TickCount()
{
    if (g_hooks.TickCount)
        return g_hooks.TickCount();
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return quint32(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

bool OverMainWindow(QPoint point)
{
    if (g_hooks.OverMainWindow)
        return g_hooks.OverMainWindow(point);
    const QWidget *main = MainWindowWidget();
    return main && main->isVisible() && !main->isMinimized() && main->frameGeometry().contains(point);
}

} // namespace

TValuePage *DragCurrentMapPage()
{
    if (g_hooks.CurrentMapPage)
        return g_hooks.CurrentMapPage();
    return ParamProject() ? ParamProject()->CurrentPage() : nullptr;
}

void SetDragHooks(TDragHooks hooks)
{
    g_hooks = std::move(hooks);
}

void StartValueDrag(int fontSize)
{
    CloseValueDrag();
    // Owned by the main window, so it goes with it at the latest; closing
    // frees it before.
    auto *form = new TFormDrag(fontSize, MainWindowWidget());
    FormDrag = form;
    form->ShowValue(ValueDrag.Kind, ValueDrag.Name);
    form->FollowPointer();
    form->show();
    form->raise();
    form->activateWindow();
}

void CloseValueDrag()
{
    if (FormDrag)
        FormDrag->close();
}

TFormDrag::TFormDrag(int fontSize, QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FormDrag"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Moves arrive with no button held.
    setMouseTracking(true);
    StartTick = TickCount();
    const int prepared = PrepareForm(this);
    FontSize = fontSize > 0 ? fontSize : prepared;
    resize(363, 25);

    Shape1 = new QFrame(this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setFrameShape(QFrame::Box);
    Shape1->setAutoFillBackground(true);
    QPalette white = Shape1->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    Shape1->setPalette(white);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAutoFillBackground(true);
    QPalette shadow = Panel1->palette();
    shadow.setColor(QPalette::Window, shadow.color(QPalette::Dark));
    Panel1->setPalette(shadow);

    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setPalette(white);

    // The window answers the mouse itself, whatever part is under it.
    for (QWidget *child : {static_cast<QWidget *>(Shape1), Panel1, static_cast<QWidget *>(Image1),
                           static_cast<QWidget *>(Label1)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

TFormDrag::~TFormDrag()
{
    if (FormDrag == this)
        FormDrag = nullptr;
}

void TFormDrag::ShowValue(int kind, const QString &name)
{
    if (kind > 0 && kind <= kKindIconCount)
        Image1->setPixmap(ValueKindIcon(kind));
    Label1->setText(name);
    QFont font = this->font();
    font.setPointSize(FontSize);
    setFont(font);

    const int height = 2 * FontSize;
    const int width = QFontMetrics(font).horizontalAdvance(name) + kIconSize + 16;
    setFixedSize(width, height);
    Shape1->setGeometry(0, 0, width, height);
    Panel1->setGeometry(0, 0, kPanelWidth, height);
    Image1->setGeometry(0, (height - kIconSize) / 2, kIconSize, kIconSize);
    Label1->setGeometry(kPanelWidth, 1, width - kPanelWidth - 1, height - 2);
}

void TFormDrag::FollowPointer()
{
    const QPoint p = CursorPos();
    move(p.x() - FontSize - 24, p.y() - FontSize);
}

void TFormDrag::Label1MouseMove()
{
    FollowPointer();
}

void TFormDrag::Label1MouseLeave()
{
    FollowPointer();
}

void TFormDrag::Label1MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift)
{
    if (quint32(TickCount() - StartTick) < kSwallowMs)
        return;
    // The pointer and the keys go back first: a target may ask something in
    // a dialog of its own.
    releaseMouse();
    releaseKeyboard();
    hide();
    if (button == Qt::LeftButton)
        Drop(CursorPos(), shift.testFlag(Qt::ControlModifier));
    close();
}

void TFormDrag::Drop(QPoint point, bool ctrl)
{
    TChartDropTarget *charts = ChartDropTarget();
    if (charts) {
        if (QWidget *window = charts->ChartWindowAt(point)) {
            charts->DropDraggedValue(window, point);
            return;
        }
    }
    if (!OverMainWindow(point))
        return;
    if (ctrl) {
        if (charts)
            charts->DropIntoNewWindow();
        return;
    }
    TValuePage *page = DragCurrentMapPage();
    if (!page)
        return;
    // The canvas carries the boxes: its coordinates hold however far the
    // map is scrolled. A drop by the map's edge, or over the window's menu or
    // tabs, keeps the box on the map, where it can be reached.
    const QPoint q = page->DropCanvas()->mapFromGlobal(point);
    page->AddDraggedValue(std::max(0, q.x() - 2 * FontSize), std::max(0, q.y() - FontSize));
}

void TFormDrag::FormKeyDown(int key)
{
    // Ctrl stays free for the drop that opens a new chart window.
    if (key != Qt::Key_Control)
        close();
}

void TFormDrag::Grab()
{
    if (!isVisible())
        return;
    grabMouse();
    grabKeyboard();
}

void TFormDrag::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    Grab();
    // On X11 a grab fails while the window is not mapped yet, which may come
    // after the show: grab again once it is surely there.
    for (const int ms : {50, 250})
        QTimer::singleShot(ms, this, &TFormDrag::Grab);
}

void TFormDrag::closeEvent(QCloseEvent *event)
{
    releaseMouse();
    releaseKeyboard();
    if (FormDrag == this)
        FormDrag = nullptr;
    event->accept();
}

void TFormDrag::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    Label1MouseMove();
}

void TFormDrag::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    Label1MouseUp(event->button(), event->modifiers());
}

void TFormDrag::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    Label1MouseLeave();
}

void TFormDrag::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    FormKeyDown(event->key());
}
