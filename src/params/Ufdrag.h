#pragma once

// The floating window that carries a dragged value (ValueDrag) from a
// controller window or the network variables window to a map page or a chart.
//
// API in brief (user-interface thread only):
//   fill ValueDrag, then StartValueDrag(fontSize)
//   FormDrag                  the one floating window, null while none
//   CloseValueDrag()          closes it when there is one (a click in the
//                             source's grid, a project closing)
//   SetDragHooks(hooks)       pointer, clock and main-window look-up for tests
// The window follows the pointer with no button held: it grabs the mouse and
// the keyboard while it is shown, so no move, release or key is lost to
// another window. A left release after the first second drops the value: a
// chart window under the pointer takes it (through ChartDropTarget), else over
// the main window a Ctrl release opens a new chart window with it and a plain
// release puts a box on the current map under the pointer. Any other button,
// and any key but Ctrl, cancel.

#include <QPoint>
#include <QWidget>
#include <QtGlobal>

#include <functional>

class QFrame;
class QLabel;
class TValuePage;

// Shows the floating window for the current contents of ValueDrag; fontSize
// is the font size of the source window's list or grid. A floating window
// still shown is closed first.
void StartValueDrag(int fontSize);

// Closes the floating window when there is one (FormDrag becomes null).
void CloseValueDrag();

// What the floating window asks of its surroundings. A test replaces them; an
// empty member keeps the program's own.
struct TDragHooks
{
    // The pointer on the screen (QCursor::pos).
    std::function<QPoint()> CursorPos;
    // A millisecond count that wraps (steady clock).
    std::function<quint32()> TickCount;
    // Whether the main window's frame, title bar included, holds the screen
    // point (edges included).
    std::function<bool(QPoint)> OverMainWindow;
    // The page of the main window's current map; null when there is none.
    std::function<TValuePage *()> CurrentMapPage;
};

// Installs hooks for every later drag (members left empty: the program's
// own); SetDragHooks({}) restores all.
void SetDragHooks(TDragHooks hooks);
// The page of the main window's current map, through the hooks; null when
// there is none. Commands that put a value on the current map use it too.
TValuePage *DragCurrentMapPage();

class TFormDrag : public QWidget
{
    Q_OBJECT

public:
    explicit TFormDrag(int fontSize, QWidget *owner = nullptr);
    ~TFormDrag() override;

    // --- controls (objectName = member name) ------------------------------------
    QFrame *Shape1 = nullptr;  // the white background
    QLabel *Label1 = nullptr;  // the value's name
    QWidget *Panel1 = nullptr; // 16 wide at the left, holds the icon
    QLabel *Image1 = nullptr;  // the kind's 16 x 16 picture

    // --- fields ----------------------------------------------------------------
    // Tick count when the window was made.
    quint32 StartTick = 0;
    // The font size given to StartValueDrag.
    int FontSize = 0;

    // Shows the record's kind picture and name and sizes the window to them.
    void ShowValue(int kind, const QString &name);
    // Puts the window at the pointer: the pointer rests just right of the
    // icon, halfway down the window.
    void FollowPointer();

    // --- handlers -----------------------------------------------------------------
    // Every pointer move (anywhere: the mouse is grabbed) and leave.
    void Label1MouseMove();
    void Label1MouseLeave();
    // A button released: the drop, a cancel, or nothing in the first second.
    void Label1MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift);
    // Any key but Ctrl closes the window.
    void FormKeyDown(int key);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Grab();
    void Drop(QPoint point, bool ctrl);
};

// The one floating window shown; null while there is none.
extern TFormDrag *FormDrag;
