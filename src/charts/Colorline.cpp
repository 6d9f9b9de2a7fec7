/*
 * Draws a line as a small transparent child widget whose geometry just encloses the two end points
 * and the pen. Each change of points or width recomputes the bounds, and painting maps parent
 * coordinates into the widget.
 */
#include "charts/Colorline.h"

#include "shell/ColorPaint.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

TColorLine::TColorLine(QWidget *owner) : QWidget(owner), m_pen(Qt::black, 1, Qt::SolidLine, Qt::FlatCap)
{
    setObjectName(QStringLiteral("ColorLine"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // Zero size until SetPoints gives it bounds.
    setGeometry(0, 0, 0, 0);
}

void TColorLine::SetPoints(int x1, int y1, int x2, int y2)
{
    m_x1 = x1;
    m_y1 = y1;
    m_x2 = x2;
    m_y2 = y2;
    UpdateBounds();
}

void TColorLine::UpdateBounds()
{
    const int w = m_pen.width();
    setGeometry(std::min(m_x1, m_x2) - w, std::min(m_y1, m_y2) - w, std::abs(m_x2 - m_x1) + 2 * w,
                std::abs(m_y2 - m_y1) + 2 * w);
}

void TColorLine::SetColor(TColor color)
{
    m_pen.setColor(ColorToQColor(color));
    update();
}

void TColorLine::SetLineWidth(int width)
{
    // A negative width is held at 0, so the bounds never shrink inside the line's box.
    m_pen.setWidth(std::max(width, 0));
    UpdateBounds();
    update();
}

void TColorLine::SetLineStyle(Qt::PenStyle style)
{
    m_pen.setStyle(style);
    update();
}

void TColorLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(m_pen);
    const QPoint origin = pos();
    // The end points are in parent coordinates, so the widget's own position is subtracted.
    painter.drawLine(m_x1 - origin.x(), m_y1 - origin.y(), m_x2 - origin.x(), m_y2 - origin.y());
}
