/*
 * Implements what map buttons and captions share: controls that pin their own font and forward
 * mouse presses, moves and releases as signals, the red frame widget, and elements that own a
 * control and a marker and save or load the common keys. Each font setter copies the current font,
 * changes one attribute and passes it through ChangeFont, so FontChanged follows every change.
 * UpdateMarker places the marker from the control's geometry and runs after SetSelected and
 * SetPos. Ids come from one counter shared by all elements.
 */
#include "maps/Umapelement.h"

#include "shell/ColorPaint.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

const QString kFontName = QStringLiteral("Tahoma");

// Elements of all maps share one counter; 0 is never given.
quint64 NextElementId()
{
    // Pre-increment from 0 makes the first id 1, so 0 never names an element.
    static quint64 counter = 0;
    return ++counter;
}

} // namespace

// ---------------------------------------------------------------------------
// TMapElementControl

TMapElementControl::TMapElementControl(QWidget *parent)
    : QWidget(parent)
{
    // Every attribute set here, so no application or style font reaches the
    // control.
    QFont f = font();
    f.setFamily(kFontName);
    f.setItalic(false);
    f.setBold(false);
    f.setUnderline(false);
    f.setStrikeOut(false);
    setFont(f);
    // Runs ChangeFont already in the base constructor; there the virtual FontChanged reaches only
    // the base version, not a derived override.
    SetFontSize(m_fontSize);
}

void TMapElementControl::ChangeFont(const QFont &f)
{
    setFont(f);
    // setFont comes first so that an override of FontChanged, such as a label fitting its size,
    // measures with the new font.
    FontChanged();
}

void TMapElementControl::SetFontSize(int size)
{
    m_fontSize = size;
    QFont f = font();
    // Example: 12 gives 12 points, -16 gives 16 pixels; 0 changes no size, yet m_fontSize still
    // becomes 0 and "FS" is saved as 0.
    if (size > 0)
        f.setPointSize(size);
    else if (size < 0)
        f.setPixelSize(-size);
    ChangeFont(f);
}

void TMapElementControl::SetFontName(const QString &name)
{
    QFont f = font();
    f.setFamily(name);
    ChangeFont(f);
}

void TMapElementControl::SetFontFlag(void (QFont::*set)(bool), bool on)
{
    // The member-function pointer lets the four style setters share one copy, change and apply
    // path.
    QFont f = font();
    (f.*set)(on);
    ChangeFont(f);
}

void TMapElementControl::SetItalic(bool on)
{
    SetFontFlag(&QFont::setItalic, on);
}

void TMapElementControl::SetBold(bool on)
{
    SetFontFlag(&QFont::setBold, on);
}

void TMapElementControl::SetUnderline(bool on)
{
    SetFontFlag(&QFont::setUnderline, on);
}

void TMapElementControl::SetStrikeOut(bool on)
{
    SetFontFlag(&QFont::setStrikeOut, on);
}

void TMapElementControl::mousePressEvent(QMouseEvent *event)
{
    // Accepting keeps the press from going on to the canvas below.
    event->accept();
    // Last: nothing of the control is touched after the handler.
    emit MouseDown(this, event->button(), event->modifiers(), event->position().toPoint());
}

void TMapElementControl::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    emit MouseMove(this, event->buttons(), event->modifiers(), event->position().toPoint());
}

void TMapElementControl::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    emit MouseUp(this, event->button(), event->modifiers(), event->position().toPoint());
}

void TMapElementControl::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
}

// ---------------------------------------------------------------------------
// TMapMarker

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
    // Four strips, each kPenWidth thick, one along each edge.
    painter.fillRect(0, 0, w, kPenWidth, red);
    painter.fillRect(0, h - kPenWidth, w, kPenWidth, red);
    painter.fillRect(0, 0, kPenWidth, h, red);
    painter.fillRect(w - kPenWidth, 0, kPenWidth, h, red);
}

// ---------------------------------------------------------------------------
// TMapElement

TMapElement::TMapElement(TMapElementControl *control, QWidget *parent, int x, int y, int width, int height)
    : m_id(NextElementId())
    , m_control(control)
{
    control->setGeometry(x, y, width, height);
    // A widget shown without a parent would become a top-level window, so only a control on a
    // canvas is shown.
    if (parent)
        control->show();
    // Made on the same canvas as the control; it stays hidden until the element is selected.
    m_marker = new TMapMarker(parent);
}

TMapElement::~TMapElement()
{
    // A QPointer reads null once the canvas has deleted its child, and deleting null does nothing,
    // so no widget is freed twice.
    delete m_control.data();
    delete m_marker.data();
}

int TMapElement::Left() const
{
    const TMapElementControl *c = Control();
    return c ? c->x() : 0;
}

int TMapElement::Top() const
{
    const TMapElementControl *c = Control();
    return c ? c->y() : 0;
}

int TMapElement::Width() const
{
    const TMapElementControl *c = Control();
    return c ? c->width() : 0;
}

int TMapElement::Height() const
{
    const TMapElementControl *c = Control();
    return c ? c->height() : 0;
}

bool TMapElement::SaveCommonKeys(TFastIni &ini, const QString &section, const QString &caption) const
{
    // Erasing first drops keys an earlier save wrote that this one leaves out, such as style keys
    // written only when they differ from a new caption's.
    if (ini.SectionExists(section))
        ini.EraseSection(section);
    ini.WriteString(section, QStringLiteral("Caption"), caption);
    const TMapElementControl *c = Control();
    if (!c)
        return false;
    ini.WriteInteger(section, QStringLiteral("X"), c->x());
    ini.WriteInteger(section, QStringLiteral("Y"), c->y());
    ini.WriteInteger(section, QStringLiteral("W"), c->width());
    ini.WriteInteger(section, QStringLiteral("H"), c->height());
    ini.WriteInteger(section, QStringLiteral("FS"), c->FontSize());
    return true;
}

void TMapElement::LoadBoundsAndFontSize(const TFastIni &ini, const QString &section)
{
    TMapElementControl *c = Control();
    if (!c)
        return;
    const int x = ini.ReadInteger(section, QStringLiteral("X"), c->x());
    const int y = ini.ReadInteger(section, QStringLiteral("Y"), c->y());
    const int w = ini.ReadInteger(section, QStringLiteral("W"), c->width());
    const int h = ini.ReadInteger(section, QStringLiteral("H"), c->height());
    // Example: X -5 and Y -3 in the file place the control at (-5, 0).
    c->setGeometry(x, y < 0 ? 0 : y, w, h);
    // Read after the bounds, with the present size as default, so a missing "FS" keeps it.
    c->SetFontSize(ini.ReadInteger(section, QStringLiteral("FS"), c->FontSize()));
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
    TMapElementControl *c = Control();
    // Without a canvas the marker would become a window of its own.
    if (!m_selected || !c || !m_marker->parentWidget()) {
        m_marker->hide();
        return;
    }
    constexpr int kOut = TMapMarker::kPenWidth;
    // Example: a control 100 x 40 at (10, 10) gets a marker 104 x 44 at (8, 8).
    m_marker->setGeometry(c->x() - kOut, c->y() - kOut, c->width() + 2 * kOut, c->height() + 2 * kOut);
    m_marker->show();
    m_marker->raise();
    // Raised after the marker so the control covers the frame's inner area.
    c->raise();
}

void TMapElement::SetPos(int left, int top)
{
    if (TMapElementControl *c = Control())
        c->move(left, top);
    UpdateMarker();
}

void TMapElement::MoveBy(int dx, int dy)
{
    // Left and Top read 0 once the control is gone; SetPos then moves nothing but still updates
    // the marker.
    SetPos(Left() + dx, Top() + dy);
}

void TMapElement::RememberPosition()
{
    DragLeft = Left();
    DragTop = Top();
}

void SetControlBound(QWidget *control, int which, int value)
{
    if (!control)
        return;
    QRect r = control->geometry();
    switch (which) {
    case 0:
        // moveLeft and moveTop keep the size; setWidth and setHeight keep the top-left corner. Any
        // other value of which, negative included, sets the height.
        r.moveLeft(value);
        break;
    case 1:
        r.moveTop(value);
        break;
    case 2:
        r.setWidth(value);
        break;
    default:
        r.setHeight(value);
        break;
    }
    control->setGeometry(r);
}
