// Selection and arrangement on the map page: the selection frame
// (TMapShape) with its corner handles, the rubber band, resizing and moving
// the framed element, and finding a free place for what another window adds.

#include "maps/Ufrmap.h"

#include <QPainter>
#include <QPen>
#include <QScrollArea>

#include <cstdlib>

#include "maps/Mapplace.h"
#include "maps/Mapslist.h"
#include "maps/Ufrmapelem.h"
#include "maps/Umapbutton.h"
#include "maps/Umapcaption.h"
#include "params/Tparam.h"
#include "params/Tparamlist.h"
#include "shell/Funcpos.h"

namespace {

constexpr int kHandleSize = 9;
// The centre pixel of a 9-pixel handle is at index 4, so moving a handle to a corner minus 4
// centres it on that corner.
constexpr int kHandleOffset = 4;   // a 9-pixel handle centred on a corner

} // namespace

// ---------------------------------------------------------------------------
// TMapShape

TMapShape::TMapShape(TKind kind, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
{
    // Child widgets draw no background of their own: the map shows through.
    if (m_kind == Handle)
        resize(kHandleSize, kHandleSize);
    // Both the frame and the handles show the move cursor.
    setCursor(Qt::SizeAllCursor);
}

void TMapShape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_kind == Handle) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x40, 0x80, 0xE0), 1));
        painter.setBrush(QColor(0xA8, 0xD8, 0xFF));
        // The circle is inset by half a pixel so that the 1-pixel pen stays inside the widget.
        painter.drawEllipse(QRectF(0.5, 0.5, width() - 1.0, height() - 1.0));
        return;
    }
    QPen pen(Qt::blue);
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The line runs from 0 to width-1 so that the right and bottom lines fall inside the widget.
    // The max with 0 covers a zero-size rubber band at the press.
    painter.drawRect(0, 0, std::max(width() - 1, 0), std::max(height() - 1, 0));
}

// ---------------------------------------------------------------------------
// Selection frame

void TFrameMap::FrameElement(QWidget *control, int tag)
{
    if (!control)
        return;
    const QRect r = control->geometry();
    // The frame starts one pixel up and left of the control and is one pixel larger. For a control
    // at 10,20 sized 50x30, the frame is at 9,19 sized 51x31, so its lines fall at x 9 and 59 and
    // at y 19 and 49, on the control's last column and row. Resizing and moving undo this with +1
    // and -1.
    ShapeSelect->setGeometry(r.x() - 1, r.y() - 1, r.width() + 1, r.height() + 1);
    ShapeSelect->show();
    // The handles are placed after the frame's geometry is set, because ShowCornerHandles reads
    // it.
    ShowCornerHandles(true);
    ShapeSelect->raise();
    ShapeSelect->Tag = tag;
}

void TFrameMap::ShowCornerHandles(bool visible)
{
    // Handles are moved only around a visible frame. For a frame at 9,19 sized 51x31, they go to
    // 5,15, 56,15, 5,46 and 56,46.
    if (!ShapeSelect->isHidden()) {
        const QRect r = ShapeSelect->geometry();
        const int l = r.x() - kHandleOffset;
        const int t = r.y() - kHandleOffset;
        ImageLT->move(l, t);
        ImageRT->move(l + r.width(), t);
        ImageLB->move(l, t + r.height());
        ImageRB->move(l + r.width(), t + r.height());
        for (TMapShape *handle : {ImageLT, ImageRT, ImageLB, ImageRB})
            handle->raise();
    }
    // Visibility is set even when the frame is hidden, so hiding the frame always hides the
    // handles.
    for (TMapShape *handle : {ImageLT, ImageRT, ImageLB, ImageRB})
        handle->setVisible(visible);
}

void TFrameMap::ClearSelectionFrame()
{
    // PopupElement is cleared along with the current elements, and the tag ssNone keeps the
    // frame's mouse moves from moving anything.
    CurrentParam = nullptr;
    CurrentButton = nullptr;
    CurrentCaption = nullptr;
    PopupElement = nullptr;
    ShapeSelect->hide();
    ShowCornerHandles(false);
    ShapeSelect->raise();
    ShapeSelect->Tag = ssNone;
}

void TFrameMap::FrameCaption(TMapCaption *caption)
{
    // A caption without a label counts as no caption: the frame is hidden and CurrentCaption ends
    // up null. The current box and button are cleared in both cases.
    if (caption && caption->Label()) {
        FrameElement(caption->Label(), ssCaption);
    } else {
        caption = nullptr;
        ShapeSelect->hide();
        ShowCornerHandles(false);
        ShapeSelect->raise();
        ShapeSelect->Tag = ssNone;
    }
    CurrentParam = nullptr;
    CurrentButton = nullptr;
    CurrentCaption = caption;
}

void TFrameMap::RefreshCaptionFrame(TMapCaption *caption)
{
    // Only the caption that is currently framed is framed again, so the frame follows its label's
    // geometry.
    if (caption && caption == CurrentCaption)
        FrameCaption(caption);
}

void TFrameMap::EndRubberBand()
{
    // Only a rubber band ends here; a frame around an element keeps its tag.
    if (ShapeSelect->Tag != ssRubberBand)
        return;
    ShapeSelect->Tag = ssNone;

    // A band of 8 x 8 pixels and more selects the elements with a corner
    // inside it and frames the one element when it holds exactly one. A
    // smaller band is a click.
    const QRect band = ShapeSelect->geometry();
    if (band.width() >= 8 && band.height() >= 8) {
        // Right and bottom are one past the last pixel. A band at 100,50 sized 20x10 selects in
        // the span 100 to 120 and 50 to 60.
        const int right = band.x() + band.width();
        const int bottom = band.y() + band.height();
        m_params->SelectInRect(band.x(), band.y(), right, bottom);
        m_buttons->SelectInRect(band.x(), band.y(), right, bottom);
        m_captions->SelectInRect(band.x(), band.y(), right, bottom);
        if (SelectedElementCount() == 1) {
            // The one element is framed instead of selected.
            CurrentParam = m_params->FirstSelected();
            // When exactly one element is selected, the priority is box, then button, then
            // caption.
            CurrentButton = CurrentParam ? nullptr : m_buttons->FirstSelected();
            CurrentCaption = CurrentParam || CurrentButton ? nullptr : m_captions->FirstSelected();
            if (CurrentParam) {
                CurrentParam->SetSelected(false);
                FrameElement(CurrentParam, ssParam);
            } else if (CurrentButton) {
                CurrentButton->SetSelected(false);
                FrameElement(CurrentButton->SpeedButton(), ssButton);
            } else {
                CurrentCaption->SetSelected(false);
                FrameElement(CurrentCaption->Label(), ssCaption);
            }
            return;
        }
    }
    // A band that was too small, or that selected none or several elements, ends here. The frame
    // is hidden and the current elements are cleared, while the selected elements stay selected.
    ShapeSelect->hide();
    ShowCornerHandles(false);
    ShapeSelect->raise();
    CurrentParam = nullptr;
    CurrentButton = nullptr;
    CurrentCaption = nullptr;
}

// --- rubber band ---------------------------------------------------------------

void TFrameMap::ScrollBox1MouseDown(Qt::MouseButton button, QPoint pos)
{
    if (button != Qt::LeftButton)
        return;
    // The band starts with zero size at the press point and is tagged so that moves stretch it.
    RubberStart = pos;
    ShapeSelect->setGeometry(pos.x(), pos.y(), 0, 0);
    ShapeSelect->raise();
    ShapeSelect->Tag = ssRubberBand;
    ShapeSelect->show();
    ShowCornerHandles(true);
    // The current element stays framed until the release decides.
    m_params->DeselectAll();
    m_buttons->DeselectAll();
    m_captions->DeselectAll();
}

void TFrameMap::ScrollBox1MouseMove(QPoint pos)
{
    // MousePoint is updated on every move, even with no band, because CreatePlc places new
    // controllers there.
    MousePoint = pos;
    if (ShapeSelect->Tag != ssRubberBand)
        return;
    // The band is normalised so that dragging up or left still gives a positive size. From a start
    // of 100,100 to a pointer at 60,130, the band is at 60,100 sized 40x30.
    ShapeSelect->setGeometry(std::min(pos.x(), RubberStart.x()), std::min(pos.y(), RubberStart.y()),
                             std::abs(pos.x() - RubberStart.x()), std::abs(pos.y() - RubberStart.y()));
    ShapeSelect->show();
    ShowCornerHandles(true);
    ShapeSelect->raise();
}

void TFrameMap::ScrollBox1MouseUp()
{
    EndRubberBand();
}

// --- corner handles ------------------------------------------------------------

void TFrameMap::ImageLTMouseDown(TMapShape *handle)
{
    if (!handle)
        return;
    // The pressed handle's tag, 1 to 4, becomes ActiveHandle. The switch below treats them as
    // left-top, right-top, left-bottom and right-bottom.
    ActiveHandle = handle->Tag;
    handle->raise();
}

void TFrameMap::ImageLTMouseUp()
{
    // Clearing ActiveHandle makes further moves over any handle do nothing until the next press.
    ActiveHandle = 0;
}

void TFrameMap::ImageLTMouseMove(TMapShape *handle, QPoint pos)
{
    // Moves count only while a handle is pressed and only from that same handle.
    if (ActiveHandle < 1 || ActiveHandle > 4 || !handle || handle->Tag != ActiveHandle)
        return;
    // The handle's centre follows the pointer; the two neighbours follow the
    // handle. A handle never comes nearer to the opposite side than the
    // smallest element size: dragged past it, the frame keeps that size
    // instead of turning over into a zero or negative width or height.
    constexpr int kMinSpan = kMinFramedElementSize + 1;
    // pos is relative to the handle, so this puts the handle's centre under the pointer. A handle
    // at 56,15 with the pointer at 7,4 goes to 59,15.
    int left = handle->x() + pos.x() - kHandleOffset;
    int top = handle->y() + pos.y() - kHandleOffset;
    switch (ActiveHandle) {
    case 1:
        // The left-top handle stays at least kMinSpan left of the right-top handle and above the
        // left-bottom handle.
        left = std::min(left, ImageRT->x() - kMinSpan);
        top = std::min(top, ImageLB->y() - kMinSpan);
        ImageLT->move(left, top);
        ImageLB->move(left, ImageLB->y());
        ImageRT->move(ImageRT->x(), top);
        break;
    case 2:
        left = std::max(left, ImageLT->x() + kMinSpan);
        top = std::min(top, ImageRB->y() - kMinSpan);
        ImageRT->move(left, top);
        ImageRB->move(left, ImageRB->y());
        ImageLT->move(ImageLT->x(), top);
        break;
    case 3:
        left = std::min(left, ImageRB->x() - kMinSpan);
        top = std::max(top, ImageLT->y() + kMinSpan);
        ImageLB->move(left, top);
        ImageLT->move(left, ImageLT->y());
        ImageRB->move(ImageRB->x(), top);
        break;
    default:
        left = std::max(left, ImageLB->x() + kMinSpan);
        top = std::max(top, ImageRT->y() + kMinSpan);
        ImageRB->move(left, top);
        ImageRT->move(left, ImageRT->y());
        ImageLB->move(ImageLB->x(), top);
        break;
    }
    // The frame's corner is the left-top handle plus the offset, and its size is the distance
    // between the handles.
    const QRect frame(ImageLT->x() + kHandleOffset, ImageLT->y() + kHandleOffset, ImageRT->x() - ImageLT->x(),
                      ImageLB->y() - ImageLT->y());
    ShapeSelect->setGeometry(frame);

    // The framed element takes the frame's bounds less the frame's own line
    // at the left and the top. Resizing records no undo step.
    if (ShapeSelect->Tag == ssParam && CurrentParam && IsOwnParam(CurrentParam)) {
        CurrentParam->SetAutoWidth(false);
        // Auto width is switched off so that the box keeps the width given here.
        CurrentParam->SetBounds(frame.x() + 1, frame.y() + 1, frame.width() - 1, frame.height() - 1);
        TMapsList::SetModified(true);
    } else if (QWidget *control = FramedElementControl()) {
        control->setGeometry(frame.x() + 1, frame.y() + 1, frame.width() - 1, frame.height() - 1);
        TMapsList::SetModified(true);
    }
}

// --- the frame -------------------------------------------------------------------

void TFrameMap::ShapeSelectMouseDown(QPoint pos)
{
    // The press point is kept so that moves shift the frame by the pointer's offset from it.
    ShapeGrab = pos;
    const std::uint32_t now = MapTickCount();
    // The unsigned difference also holds across a wrap of the tick counter. A last press at
    // 4294967000 and now at 500 give 796, which counts as the second press.
    if (std::uint32_t(now - LastShapeClick) > 999) {
        LastShapeClick = now;
        return;
    }
    // A second press within a second opens the framed element's properties.
    LastShapeClick = 0;
    if (!FindOwnerForm(this))
        return;
    // Each element is checked to be still on some map before its properties open.
    if (CurrentParam && MapsList.FindByParam(CurrentParam))
        OpenParamProperties(CurrentParam);
    else if (CurrentButton && MapsList.FindByButton(CurrentButton))
        m_elements->OpenButtonProperties(CurrentButton);
    else if (CurrentCaption && MapsList.FindByCaption(CurrentCaption))
        m_elements->OpenCaptionProperties(CurrentCaption);
}

void TFrameMap::ShapeSelectMouseMove(QPoint pos, Qt::MouseButtons buttons)
{
    QWidget *control = FramedElementControl();
    // Only a framed button or caption moves here. A framed box gives no control, so dragging its
    // frame does nothing.
    if (!control || !(buttons & Qt::LeftButton))
        return;
    QRect frame = ShapeSelect->geometry();
    // Adding the pointer's offset from the grab point keeps the grabbed spot under the pointer.
    frame.translate(pos - ShapeGrab);
    ShapeSelect->setGeometry(frame);
    ShapeSelect->show();
    ShowCornerHandles(true);
    ShapeSelect->raise();
    control->setGeometry(frame.x() + 1, frame.y() + 1, frame.width() - 1, frame.height() - 1);
    TMapsList::SetModified(true);
}

QWidget *TFrameMap::FramedElementControl() const
{
    // The element must still be in this page's list, and the frame's tag must match its kind.
    if (ShapeSelect->Tag == ssButton && CurrentButton && m_buttons->IndexOf(CurrentButton) >= 0)
        return CurrentButton->SpeedButton();
    if (ShapeSelect->Tag == ssCaption && CurrentCaption && m_captions->IndexOf(CurrentCaption) >= 0)
        return CurrentCaption->Label();
    return nullptr;
}

// --- placing what another window adds ---------------------------------------

QRect TFrameMap::VisibleCanvasRect() const
{
    // The scroll area moves its widget to minus the scroll offsets.
    return QRect(-Canvas->pos(), ScrollBox1->viewport()->size());
}

QPoint TFrameMap::FreePlaceFor(QSize size, QPoint start, const void *except) const
{
    std::vector<TPlaceRect> taken;
    // The taken rectangles are those of every icon, box, button and caption on this page except
    // the one being placed. That one is compared by address through except.
    taken.reserve(size_t(m_plcs->Count() + m_params->Count() + m_buttons->Count() + m_captions->Count()));
    for (int i = 0; i < m_plcs->Count(); ++i) {
        const TPlc *plc = m_plcs->Get(i);
        if (const TPlcIconView *icon = plc->Icon(); icon && plc != except)
            taken.push_back({icon->Left(), icon->Top(), icon->Width(), icon->Height()});
    }
    for (int i = 0; i < m_params->Count(); ++i) {
        const TParameter *box = m_params->Get(i);
        if (box != except)
            taken.push_back({box->Left(), box->Top(), box->Width(), box->Height()});
    }
    // The button and caption lists hold owning pointers, so each element is reached through get()
    // to compare it with except.
    const auto addElements = [&](const auto &items) {
        for (const auto &element : items)
            if (static_cast<const TMapElement *>(element.get()) != except)
                taken.push_back({element->Left(), element->Top(), element->Width(), element->Height()});
    };
    addElements(m_buttons->Items());
    addElements(m_captions->Items());

    const QRect visible = VisibleCanvasRect();
    // The free place is searched for within the part of the canvas now in view.
    return FindFreePlace(taken, size, start, {visible.x(), visible.y(), visible.width(), visible.height()});
}

void TFrameMap::PlaceNewParam(TParameter *box, QPoint start)
{
    // The box is passed as except so that its own current spot does not count as taken.
    if (box)
        box->move(FreePlaceFor(QSize(box->Width(), box->Height()), start, box));
}

void TFrameMap::PlaceNewElement(TMapElement *element, QPoint start)
{
    if (element) {
        const QPoint at = FreePlaceFor(QSize(element->Width(), element->Height()), start, element);
        element->SetPos(at.x(), at.y());
    }
}

void TFrameMap::PlaceNewPlc(TPlc *plc, QPoint start)
{
    const TPlcIconView *icon = plc ? plc->Icon() : nullptr;
    if (icon) {
        // The controller, not its icon, is passed as except, because the controller loop compares
        // against the controller. A null controller or one without an icon is left where it is.
        const QPoint at = FreePlaceFor(QSize(icon->Width(), icon->Height()), start, plc);
        plc->SetPosition(at.x(), at.y());
    }
}
