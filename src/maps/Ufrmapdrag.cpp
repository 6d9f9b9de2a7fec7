// Drag and drop on the map page: dragging controller icons and parameter
// boxes (deferred until the pointer moved 5 pixels, one undo step at the
// end), and a value dropped from another window becoming a new box.

#include "maps/Ufrmap.h"

#include <QMenu>

#include <cstdlib>

#include "maps/Mapslist.h"
#include "maps/Ufrmapelem.h"
#include "params/Tparam.h"
#include "params/Tparamlist.h"
#include "params/Valuedrag.h"
#include "plc/Ufplcicon.h"
#include "shell/Funcpos.h"

namespace {

constexpr int kDragThreshold = 5;

} // namespace

// ---------------------------------------------------------------------------
// Dragging controllers

void TFrameMap::PlcMouseDown(TPlcIcon *icon, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos)
{
    if (button != Qt::LeftButton)
        return;
    TPlc *plc = m_plcs->FindByIcon(icon);
    if (!plc)
        return;
    // A new press is a new gesture: what a double click left behind does not
    // reach it.
    DragCancel = false;
    if (modifiers & Qt::ControlModifier) {
        CancelDrag();
        OpenDevelopmentEnvironment(plc);
        return;
    }
    DragGrab = pos;
    icon->raise();
    m_dragIcon = icon;
    m_dragging = false;
    m_dragPress = icon->mapTo(Canvas, pos);
    plc->DragLeft = icon->x();
    plc->DragTop = icon->y();
}

void TFrameMap::PlcMouseMove(TPlcIcon *icon, Qt::MouseButtons buttons, Qt::KeyboardModifiers, QPoint pos)
{
    if (!icon || icon != m_dragIcon)
        return;
    if (!(buttons & Qt::LeftButton)) {
        // The release went elsewhere: no drag goes on without the button.
        CancelDrag();
        return;
    }
    // Canvas coordinates scroll with the map, so the grab point stays under
    // the pointer however far the map is scrolled.
    const QPoint point = icon->mapTo(Canvas, pos);
    if (!m_dragging) {
        if (std::abs(point.x() - m_dragPress.x()) < kDragThreshold
            && std::abs(point.y() - m_dragPress.y()) < kDragThreshold)
            return;
        m_dragging = true;
    }
    TPlc *plc = m_plcs->FindByIcon(icon);
    if (!plc) {
        CancelDrag();
        return;
    }
    if (DragCancel) {
        DragCancel = false;
        CancelDrag();
        return;
    }
    plc->SetPosition(point.x() - DragGrab.x(), point.y() - DragGrab.y());
    TMapsList::SetModified(true);
}

void TFrameMap::PlcMouseUp(TPlcIcon *icon, Qt::MouseButton button, Qt::KeyboardModifiers, QPoint)
{
    if (button != Qt::LeftButton || !icon || icon != m_dragIcon)
        return;
    const bool dropped = m_dragging;
    CancelDrag();
    if (dropped)
        PlcEndDrag(icon);
}

void TFrameMap::PlcDblClick(TPlcIcon *icon)
{
    if (icon && icon == m_dragIcon) {
        const bool dropped = m_dragging;
        CancelDrag();
        if (dropped)
            PlcEndDrag(icon);
    }
    DragCancel = true;
    OpenDevelopmentEnvironment(m_plcs->FindByIcon(icon));
}

void TFrameMap::PlcContextMenu(TPlcIcon *icon, QPoint globalPos)
{
    if (!m_plcs->FindByIcon(icon))
        return;
    PopupComponent = icon;
    PopupMenuPlc->popup(globalPos);
}

void TFrameMap::PlcEndDrag(TPlcIcon *icon)
{
    TPlc *plc = m_plcs->FindByIcon(icon);
    if (!plc)
        return;
    UndoStack.BeginStep(ukMove);
    UndoStack.AddAt(std::make_unique<TUndoPlc>(plc), plc->DragLeft, plc->DragTop);
    UndoStack.EndStep();
}

void TFrameMap::CancelDrag()
{
    m_dragIcon = nullptr;
    m_dragging = false;
}

// ---------------------------------------------------------------------------
// Dragging boxes

void TFrameMap::ParamMouseDown(TParameter *box, Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                               QPoint pos)
{
    if (!IsOwnParam(box))
        return;
    DragCancel = false;
    if (button == Qt::MiddleButton || (modifiers & Qt::ShiftModifier)) {
        box->SetSelected(!box->Selected());
        return;
    }
    if (button != Qt::LeftButton)
        return;
    if (modifiers & Qt::ControlModifier) {
        CancelParamDrag();
        ParamDblClick(box);
        return;
    }
    DragGrab = pos;
    m_dragBox = box;
    m_paramDragging = false;
    m_paramDragPress = box->mapTo(Canvas, pos);
    box->RememberPosition();
    m_params->RememberSelectedPositions();
    m_elements->RememberSelectedPositions();
    m_params->BringSelectedToFront();
    box->raise();
}

void TFrameMap::ParamMouseMove(TParameter *box, Qt::MouseButtons buttons, Qt::KeyboardModifiers, QPoint pos)
{
    if (!box || box != m_dragBox)
        return;
    if (!(buttons & Qt::LeftButton)) {
        CancelParamDrag();
        return;
    }
    const QPoint point = box->mapTo(Canvas, pos);
    if (!m_paramDragging) {
        if (std::abs(point.x() - m_paramDragPress.x()) < kDragThreshold
            && std::abs(point.y() - m_paramDragPress.y()) < kDragThreshold)
            return;
        m_paramDragging = true;
    }
    if (DragCancel) {
        DragCancel = false;
        CancelParamDrag();
        return;
    }
    // The point where the box was grabbed stays under the pointer.
    MoveParamBy(box, point.x() - DragGrab.x() - box->Left(), point.y() - DragGrab.y() - box->Top());
}

void TFrameMap::ParamMouseUp(TParameter *box, Qt::MouseButton button, Qt::KeyboardModifiers, QPoint)
{
    if (button != Qt::LeftButton || !box || box != m_dragBox)
        return;
    const bool dropped = m_paramDragging;
    CancelParamDrag();
    if (dropped)
        ParamEndDrag(box);
}

void TFrameMap::ParamDblClick(TParameter *box)
{
    if (!IsOwnParam(box))
        return;
    if (box == m_dragBox) {
        const bool dropped = m_paramDragging;
        CancelParamDrag();
        if (dropped)
            ParamEndDrag(box);
    }
    DragCancel = true;
    if (!FindOwnerForm(this))
        return;
    if (box->IsSetPoint())
        EditParamSetPoint(box);
    else
        OpenParamProperties(box);
}

void TFrameMap::ParamContextMenu(TParameter *box, QPoint globalPos)
{
    if (!IsOwnParam(box))
        return;
    ParamPopupComponent = box;
    PopupMenuParam->popup(globalPos);
}

void TFrameMap::ParamEndDrag(TParameter *box)
{
    if (!IsOwnParam(box))
        return;
    if (box->Left() == box->DragLeft && box->Top() == box->DragTop)
        return;
    UndoStack.BeginStep(ukMove);
    if (box->Selected()) {
        for (int i = 0; i < m_params->Count(); ++i) {
            TParameter *selected = m_params->Get(i);
            if (selected->Selected())
                UndoStack.AddAt(std::make_unique<TUndoParam>(selected), selected->DragLeft, selected->DragTop);
        }
        m_elements->AddSelectedButtonsAt();
        m_elements->AddSelectedCaptionsAt();
    } else {
        UndoStack.AddAt(std::make_unique<TUndoParam>(box), box->DragLeft, box->DragTop);
    }
    UndoStack.EndStep();
}

void TFrameMap::CancelParamDrag()
{
    m_dragBox = nullptr;
    m_paramDragging = false;
}

// ---------------------------------------------------------------------------
// Values dropped from other windows

QWidget *TFrameMap::DropCanvas() const
{
    return Canvas;
}

void TFrameMap::AddDraggedValue(int x, int y)
{
    const TValueDrag &drag = ValueDrag;
    TPlc *plc = drag.PlcId ? MapsList.FindPlcById(drag.PlcId) : nullptr;
    if (drag.Kind != pkNetVar && (drag.Kind < pkControlPoint || drag.Kind > pkSetPoint || !plc))
        return;
    TParameter *box = nullptr;
    switch (drag.Kind) {
    case pkControlPoint:
        box = AddControlPointParam(plc, drag.ControlPoint, drag.ControlPointIndex);
        break;
    case pkCScriptVar:
        box = AddCScriptVarParam(plc, drag.CScriptVar);
        break;
    case pkNetVar:
        box = AddNetVarParam(drag.NetVarIndex, drag.NetVarGroup, drag.Name);
        break;
    case pkPlcInOut:
        box = AddPlcInOutParam(plc, drag.InOut, drag.Name);
        break;
    case pkLmrItem:
        box = AddLmrItemParam(plc, drag.LmrItem);
        break;
    case pkSetPoint:
        box = AddSetPointParam(plc, drag.SetPoint);
        break;
    default:
        return;
    }
    if (box)
        box->move(x, y);
}
