#pragma once

// A press on a widget of the map page that becomes a drag only once the
// pointer has moved 5 pixels from the press point, so that a click never
// moves anything. Points are in canvas coordinates. User-interface thread
// only.

#include <QPoint>
#include <QPointer>

#include <cstdlib>

template <class W>
class TDeferredDrag
{
public:
    static constexpr int kThreshold = 5;

    // widget was pressed at point; no drag yet.
    void Press(W *widget, QPoint point)
    {
        m_widget = widget;
        m_dragging = false;
        m_press = point;
    }
    // The pressed or dragged widget; none without a gesture or once it is gone.
    W *Widget() const { return m_widget.data(); }
    bool Holds(const W *widget) const { return widget && widget == m_widget.data(); }
    // The pointer is at point: true once the drag has begun, now or before.
    bool Reached(QPoint point)
    {
        if (!m_dragging && std::abs(point.x() - m_press.x()) < kThreshold
            && std::abs(point.y() - m_press.y()) < kThreshold)
            return false;
        m_dragging = true;
        return true;
    }
    // Ends the gesture; true when it had become a drag.
    bool Finish()
    {
        const bool dropped = m_dragging;
        Cancel();
        return dropped;
    }
    void Cancel()
    {
        m_widget = nullptr;
        m_dragging = false;
    }

private:
    QPointer<W> m_widget;
    bool m_dragging = false;
    QPoint m_press;
};
