/*
 * Builds every map-button picture once and hands it out by index. Pictures returns one drawing
 * function per index, and a function's position in that vector is the picture's number. MakeImages
 * paints each function into its own transparent 24 x 24 image. ImageList24 keeps the finished list
 * in a function-local static, so all of this happens on the first call only. Power, Arrow and Bulb
 * are shared by pictures that differ only in colour or rotation.
 */
#include "maps/Buttonimages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <functional>

namespace {

using TDraw = std::function<void(QPainter &)>;

// The base colours of all pictures; outlines use darker() variants of the fill, so each shape
// keeps a visible edge on a background of its own colour.
const QColor kGreen(40, 150, 60);
const QColor kRed(205, 45, 40);
const QColor kBlue(40, 100, 190);
const QColor kYellow(245, 200, 40);
const QColor kGrey(120, 120, 120);
const QColor kDark(50, 50, 50);

// Round caps and joins soften the ends of the short, thick strokes most pictures use (up to 4
// pixels on a 24 pixel image).
QPen Pen(const QColor &c, qreal w)
{
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Qt arc angles are in sixteenths of a degree, with 0 at three o'clock, so 120 * 16 is 120
// degrees; a negative span runs clockwise. The ring's rectangle is centred at (12, 13) with radius
// 8.
void Power(QPainter &p, const QColor &c)
{
    p.setPen(Pen(c, 2.6));
    p.setBrush(Qt::NoBrush);
    // An open ring with a bar through its gap.
    p.drawArc(QRectF(4, 5, 16, 16), 120 * 16, -240 * 16);
    p.drawLine(QPointF(12, 2.5), QPointF(12, 12));
}

// The arrow is defined pointing up around the origin. Moving the origin to the image centre and
// then rotating turns it clockwise, because the y axis points down: 90 points right, 180 down, 270
// left. The tip (0, -10) lands at pixel (12, 2) for angle 0. The transform is left on the painter,
// which draws only this one picture.
void Arrow(QPainter &p, qreal angleDegrees)
{
    p.translate(12, 12);
    p.rotate(angleDegrees);
    const QPolygonF shape({{0, -10}, {9, 0}, {4, 0}, {4, 10}, {-4, 10}, {-4, 0}, {-9, 0}});
    p.setPen(Pen(kBlue.darker(130), 1));
    p.setBrush(kBlue);
    p.drawPolygon(shape);
}

// The glass circle spans y 1.5..15.5 and the base starts at 15.5, so the two touch; the two lines
// mark the threads of the base.
void Bulb(QPainter &p, const QColor &glass)
{
    p.setPen(Pen(kDark, 1.2));
    p.setBrush(glass);
    p.drawEllipse(QRectF(5, 1.5, 14, 14));
    p.setBrush(kGrey);
    p.drawRect(QRectF(8.5, 15.5, 7, 5));
    p.drawLine(QPointF(8.5, 18), QPointF(15.5, 18));
    p.drawLine(QPointF(10.5, 21.5), QPointF(13.5, 21.5));
}

// A button stores only its picture's number, so a new picture must be appended at the end;
// inserting or reordering would change what saved buttons show.
std::vector<TDraw> Pictures()
{
    return {
        // 0: empty, "no picture"
        [](QPainter &) {},
        // 1, 2: power on, power off
        [](QPainter &p) { Power(p, kGreen); },
        [](QPainter &p) { Power(p, kRed); },
        // 3: start
        [](QPainter &p) {
            p.setPen(Pen(kGreen.darker(130), 1));
            p.setBrush(kGreen);
            p.drawPolygon(QPolygonF({{6, 3}, {20, 12}, {6, 21}}));
        },
        // 4: stop
        [](QPainter &p) {
            p.setPen(Pen(kRed.darker(130), 1));
            p.setBrush(kRed);
            p.drawRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
        },
        // 5: pause
        [](QPainter &p) {
            p.setPen(Pen(kBlue.darker(130), 1));
            p.setBrush(kBlue);
            p.drawRect(QRectF(5, 4, 5, 16));
            p.drawRect(QRectF(14, 4, 5, 16));
        },
        // 6..9: arrows up, down, left, right
        [](QPainter &p) { Arrow(p, 0); },
        [](QPainter &p) { Arrow(p, 180); },
        [](QPainter &p) { Arrow(p, 270); },
        [](QPainter &p) { Arrow(p, 90); },
        // 10: more
        [](QPainter &p) {
            p.setPen(Pen(kGreen, 4));
            p.drawLine(QPointF(12, 4), QPointF(12, 20));
            p.drawLine(QPointF(4, 12), QPointF(20, 12));
        },
        // 11: less
        [](QPainter &p) {
            p.setPen(Pen(kRed, 4));
            p.drawLine(QPointF(4, 12), QPointF(20, 12));
        },
        // 12: done
        [](QPainter &p) {
            p.setPen(Pen(kGreen, 3.5));
            p.drawPolyline(QPolygonF({{4, 13}, {10, 19}, {20, 5}}));
        },
        // 13: cancel
        [](QPainter &p) {
            p.setPen(Pen(kRed, 3.5));
            p.drawLine(QPointF(5, 5), QPointF(19, 19));
            p.drawLine(QPointF(19, 5), QPointF(5, 19));
        },
        // 14, 15: lamp lit, lamp dark
        [](QPainter &p) { Bulb(p, kYellow); },
        [](QPainter &p) { Bulb(p, QColor(200, 200, 200)); },
        // 16: warning
        [](QPainter &p) {
            p.setPen(Pen(kDark, 1.2));
            p.setBrush(kYellow);
            p.drawPolygon(QPolygonF({{12, 2}, {22.5, 21}, {1.5, 21}}));
            p.setPen(Pen(kDark, 2.4));
            p.drawLine(QPointF(12, 8), QPointF(12, 14));
            p.drawPoint(QPointF(12, 18));
        },
        // 17: fan
        [](QPainter &p) {
            // Each blade is drawn at the same place, then the painter turns 120 degrees. After
            // three blades it has turned a full circle, and the hub is drawn on top at the centre.
            p.translate(12, 12);
            p.setPen(Pen(kBlue.darker(140), 1));
            p.setBrush(kBlue);
            for (int i = 0; i < 3; ++i) {
                QPainterPath blade;
                blade.moveTo(0, 0);
                blade.cubicTo(2, -4, 8, -10, 3, -10.5);
                blade.cubicTo(-1, -11, -3, -5, 0, 0);
                p.drawPath(blade);
                p.rotate(120);
            }
            p.setBrush(kDark);
            p.drawEllipse(QPointF(0, 0), 2, 2);
        },
        // 18: temperature
        [](QPainter &p) {
            p.setPen(Pen(kDark, 1.2));
            p.setBrush(Qt::white);
            p.drawRoundedRect(QRectF(9.5, 2, 5, 15), 2.5, 2.5);
            p.setBrush(kRed);
            p.drawEllipse(QPointF(12, 18), 4, 4);
            p.setPen(Pen(kRed, 2));
            p.drawLine(QPointF(12, 8), QPointF(12, 16));
        },
        // 19: refresh
        [](QPainter &p) {
            p.setPen(Pen(kGreen, 2.6));
            p.setBrush(Qt::NoBrush);
            // The arc starts at the top (90 degrees) and runs 270 degrees counter-clockwise. The
            // triangle sits at its start point (12, 4) as the arrowhead.
            p.drawArc(QRectF(4, 4, 16, 16), 90 * 16, 270 * 16);
            p.setPen(Pen(kGreen, 1));
            p.setBrush(kGreen);
            p.drawPolygon(QPolygonF({{12, 0.5}, {17.5, 4}, {12, 7.5}}));
        },
        // 20: lock
        [](QPainter &p) {
            p.setPen(Pen(kDark, 2.2));
            p.setBrush(Qt::NoBrush);
            // Span 0..180 degrees is the upper half of the ellipse, which forms the shackle; the
            // two short lines extend its ends down into the body.
            p.drawArc(QRectF(7, 2.5, 10, 12), 0, 180 * 16);
            p.drawLine(QPointF(7, 8.5), QPointF(7, 11));
            p.drawLine(QPointF(17, 8.5), QPointF(17, 11));
            p.setPen(Pen(kDark, 1));
            p.setBrush(kYellow.darker(115));
            p.drawRoundedRect(QRectF(4.5, 11, 15, 11), 1.5, 1.5);
        },
        // 21: home
        [](QPainter &p) {
            p.setPen(Pen(kDark, 1.2));
            p.setBrush(kRed);
            p.drawPolygon(QPolygonF({{12, 2}, {22, 11}, {2, 11}}));
            p.setBrush(QColor(235, 225, 200));
            p.drawRect(QRectF(5, 11, 14, 10));
            p.setBrush(kBlue);
            p.drawRect(QRectF(10, 14, 4, 7));
        },
    };
}

std::vector<QImage> MakeImages()
{
    std::vector<QImage> images;
    for (const TDraw &draw : Pictures()) {
        // Premultiplied ARGB is the format QPainter draws into fastest. The fill is needed because
        // a new QImage's pixels are not initialised.
        QImage image(TButtonImageList::kSize, TButtonImageList::kSize, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(painter);
        // end() finishes painting before the image is moved out; a fresh painter per picture keeps
        // one picture's translate or rotate from reaching the next.
        painter.end();
        images.push_back(std::move(image));
    }
    return images;
}

} // namespace

bool TButtonImageList::Draw(QPainter &painter, int x, int y, int index) const
{
    // Negative numbers and numbers past the last picture draw nothing, so a stored index this list
    // does not know is shown as empty.
    if (!HasImage(index))
        return false;
    painter.drawImage(x, y, m_images[size_t(index)]);
    return true;
}

const TButtonImageList &ImageList24()
{
    // A function-local static is initialised exactly once, even if first called from two threads
    // at once.
    static const TButtonImageList list(MakeImages());
    return list;
}
