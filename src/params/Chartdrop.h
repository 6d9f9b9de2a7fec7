#pragma once

#include <QPoint>

class QWidget;
struct TValueDrag;

// What the windows of this subsystem and the controller windows need of the
// chart windows: "Добавить на график ...", a value dropped on a chart window,
// and a drop with Ctrl held that opens a new chart window. The chart window
// list implements it and registers itself; until then none is registered, the
// "Добавить на график ..." commands stay disabled and those drops do nothing.
// User-interface thread only.
class TChartDropTarget
{
public:
    virtual ~TChartDropTarget() = default;

    // The chart window choice: an existing chart window, or a new one whose
    // caption the user types (shown); the window is brought to the front and
    // gets a line of the value's kind (1..6, the fields of TValueDrag that
    // kind reads). Nothing when the user cancels a step.
    virtual void AddToChart(QWidget *owner, const TValueDrag &value) = 0;

    // The chart window whose frame (title bar included) holds the screen
    // point; of several, the first in the screen's window order. Null when
    // there is none.
    virtual QWidget *ChartWindowAt(QPoint screenPoint) = 0;

    // That chart window takes the value of ValueDrag as a line: into its chart
    // frame under the screen point, else into a frame it chooses.
    virtual void DropDraggedValue(QWidget *window, QPoint screenPoint) = 0;

    // A new chart window captioned "Окно графиков " + the first number no chart
    // window uses, owned by the main window, added to the list, shown and
    // brought to the front, takes the value of ValueDrag into a frame it
    // chooses.
    virtual void DropIntoNewWindow() = 0;
};

// Registers target (not owned; it must outlive its registration); null
// unregisters.
void RegisterChartDropTarget(TChartDropTarget *target);
// The registered target; null while there is none.
TChartDropTarget *ChartDropTarget();
