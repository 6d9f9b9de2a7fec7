#pragma once

#include "shell/Colors.h"

#include <QPen>
#include <QWidget>

// A straight line between two points of its parent, drawn by a small control
// whose bounds just hold the line (plus the pen's width on every side), so it
// covers as little of what lies under it as possible. The chart frames use
// one as their vertical cursor. It lets the mouse through to its parent.
// User-interface thread only.
class TColorLine : public QWidget
{
    Q_OBJECT
public:
    explicit TColorLine(QWidget *owner = nullptr);

    int X1() const { return m_x1; }
    int Y1() const { return m_y1; }
    int X2() const { return m_x2; }
    int Y2() const { return m_y2; }
    const QPen &Pen() const { return m_pen; }

    // End points in the parent's client coordinates; then UpdateBounds.
    void SetPoints(int x1, int y1, int x2, int y2);
    // Bounds: left = min(X1, X2) - w, top = min(Y1, Y2) - w, width =
    // |X2 - X1| + 2w, height = |Y2 - Y1| + 2w, w the pen's width.
    void UpdateBounds();
    void SetColor(TColor color);
    // Then UpdateBounds: the control grows with its pen.
    void SetLineWidth(int width);
    void SetLineStyle(Qt::PenStyle style);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_x1 = 0;
    int m_y1 = 0;
    int m_x2 = 0;
    int m_y2 = 0;
    QPen m_pen;
};
