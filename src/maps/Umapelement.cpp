#include "maps/Umapelement.h"

#include "shell/ColorPaint.h"

#include <QPainter>

namespace {

// Elements of all maps share one counter; 0 is never given.
quint64 NextElementId()
{
    static quint64 counter = 0;
    return ++counter;
}

} // namespace

TMapMarker::TMapMarker(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Marker"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void TMapMarker::paintEvent(QPaintEvent *)
{
    // The pen lies inside the bounds, so its outer edge is the marker's edge
    // and the element's control covers the rest.
    QPainter painter(this);
    const QColor red = ColorToQColor(clRed);
    const int w = width();
    const int h = height();
    painter.fillRect(0, 0, w, kPenWidth, red);
    painter.fillRect(0, h - kPenWidth, w, kPenWidth, red);
    painter.fillRect(0, 0, kPenWidth, h, red);
    painter.fillRect(w - kPenWidth, 0, kPenWidth, h, red);
}

// ---------------------------------------------------------------------------
// TMapElement

TMapElement::TMapElement()
    : m_id(NextElementId())
{
}

TMapElement::~TMapElement()
{
    delete m_marker.data();
}

void TMapElement::CreateMarker(QWidget *parent)
{
    m_marker = new TMapMarker(parent);
}

int TMapElement::Left() const
{
    const QWidget *c = Control();
    return c ? c->x() : 0;
}

int TMapElement::Top() const
{
    const QWidget *c = Control();
    return c ? c->y() : 0;
}

int TMapElement::Width() const
{
    const QWidget *c = Control();
    return c ? c->width() : 0;
}

int TMapElement::Height() const
{
    const QWidget *c = Control();
    return c ? c->height() : 0;
}

void TMapElement::SetSelected(bool on)
{
    m_selected = on;
    UpdateMarker();
}

void TMapElement::UpdateMarker()
{
    if (!m_marker)
        return;
    QWidget *c = Control();
    // Without a canvas the marker would become a window of its own.
    if (!m_selected || !c || !m_marker->parentWidget()) {
        m_marker->hide();
        return;
    }
    constexpr int kOut = TMapMarker::kPenWidth;
    m_marker->setGeometry(c->x() - kOut, c->y() - kOut, c->width() + 2 * kOut, c->height() + 2 * kOut);
    m_marker->show();
    m_marker->raise();
    c->raise();
}

void TMapElement::SetPos(int left, int top)
{
    if (QWidget *c = Control())
        c->move(left, top);
    UpdateMarker();
}

void TMapElement::MoveBy(int dx, int dy)
{
    SetPos(Left() + dx, Top() + dy);
}

void TMapElement::RememberPosition()
{
    DragLeft = Left();
    DragTop = Top();
}
