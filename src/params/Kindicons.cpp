/*
 * Paints the six value-kind pictures at run time. Each Draw helper paints one motif, and Draw
 * wraps it in a transparent, antialiased 16 by 16 image. ValueKindIcon keeps all six in a
 * function-local static array indexed by kind minus one, and hands out pixmaps made from them.
 */
#include "params/Kindicons.h"

#include "params/Paramvalue.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <array>

namespace {

// The dark outline colour shared by the motifs, so their edges match.
const QColor kOutline(0x30, 0x38, 0x40);

// Control point: a round gauge with its needle.
void DrawControlPoint(QPainter &p)
{
    p.setPen(QPen(kOutline, 1));
    p.setBrush(QColor(0xD8, 0xE8, 0xFF));
    // Coordinates at half pixels centre one-pixel antialiased lines on a pixel row or column, so
    // the outlines stay sharp instead of being smeared over two pixels.
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setPen(QPen(QColor(0x20, 0x50, 0xC0), 1.6));
    p.drawLine(QPointF(8, 8), QPointF(12, 4.5));
    p.setBrush(QColor(0x20, 0x50, 0xC0));
    p.drawEllipse(QPointF(8, 8), 1.6, 1.6);
    p.setPen(QPen(kOutline, 1));
    p.drawLine(QPointF(4, 8), QPointF(5, 8));
    p.drawLine(QPointF(8, 4), QPointF(8, 5));
}

// Z-urirez variable: a memory cell, two words in a box.
void DrawCScriptVar(QPainter &p)
{
    p.setPen(QPen(kOutline, 1));
    p.setBrush(QColor(0xDC, 0xF4, 0xD8));
    p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x30, 0x90, 0x30));
    p.drawRect(QRectF(4, 5, 8, 2));
    p.drawRect(QRectF(4, 9, 5, 2));
}

// Network variable: three stations on one line.
void DrawNetVar(QPainter &p)
{
    p.setPen(QPen(QColor(0xB0, 0x60, 0x10), 1.4));
    p.drawLine(QPointF(3, 12), QPointF(13, 12));
    for (const double x : {3.0, 8.0, 13.0})
        p.drawLine(QPointF(x, 12), QPointF(x, 8));
    p.setPen(QPen(kOutline, 1));
    p.setBrush(QColor(0xFF, 0xB0, 0x40));
    for (const double x : {3.0, 8.0, 13.0})
        p.drawRect(QRectF(x - 2.5, 3.5, 5, 4));
}

// Input or output: a lit lamp.
void DrawInOut(QPainter &p)
{
    p.setPen(QPen(kOutline, 1));
    p.setBrush(QColor(0x40, 0xC0, 0x40));
    p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xD0, 0xFF, 0xD0));
    p.drawEllipse(QRectF(5, 5, 3.5, 3.5));
}

// KOR value: three bars of a level meter.
void DrawLmrItem(QPainter &p)
{
    p.setPen(QPen(kOutline, 1));
    p.setBrush(QColor(0x20, 0xA0, 0xA8));
    p.drawRect(QRectF(1.5, 9.5, 3, 5));
    p.drawRect(QRectF(6.5, 5.5, 3, 9));
    p.drawRect(QRectF(11.5, 1.5, 3, 13));
}

// Set point: a slider with its knob.
void DrawSetPoint(QPainter &p)
{
    p.setPen(QPen(kOutline, 1.4));
    p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
    p.setPen(QPen(kOutline, 1));
    p.setBrush(QColor(0xC0, 0x40, 0xA0));
    QPainterPath knob;
    knob.moveTo(7, 2.5);
    knob.lineTo(12, 2.5);
    knob.lineTo(12, 10.5);
    knob.lineTo(9.5, 13.5);
    knob.lineTo(7, 10.5);
    knob.closeSubpath();
    p.drawPath(knob);
}

QImage Draw(void (*draw)(QPainter &))
{
    // Premultiplied ARGB with a transparent fill keeps the area around each motif see-through.
    QImage image(kKindIconSize, kKindIconSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // Antialiasing smooths the circles and slanted lines at this small size.
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return image;
}

} // namespace

QPixmap ValueKindIcon(int kind)
{
    // Drawn once; kept as images, which may outlive the application object.
    static const std::array<QImage, kKindIconCount> icons = {
        Draw(DrawControlPoint), Draw(DrawCScriptVar), Draw(DrawNetVar),
        Draw(DrawInOut),        Draw(DrawLmrItem),    Draw(DrawSetPoint),
    };
    // Guards the mapping: kind 1 must be the first array slot and the set point kind the last, so
    // the range check below matches the array.
    static_assert(pkControlPoint == 1 && pkSetPoint == kKindIconCount);
    if (kind < pkControlPoint || kind > pkSetPoint)
        return QPixmap();
    // Kind 3 takes slot 2, the network-variable picture; each call converts a fresh pixmap from
    // the kept image.
    return QPixmap::fromImage(icons[size_t(kind - 1)]);
}
