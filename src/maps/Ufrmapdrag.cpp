// Drag and drop on the map page: dragging controller icons and parameter
// boxes (deferred until the pointer moved 5 pixels, one undo step at the
// end), and a value dropped from another window becoming a new box.

#include "maps/Ufrmap.h"

#include <QMenu>

#include "maps/Mapslist.h"
#include "maps/Ufrmapelem.h"
#include "params/Tparam.h"
#include "params/Tparamlist.h"
#include "params/Valuedrag.h"
#include "plc/Ufplcicon.h"
#include "shell/Funcpos.h"

// ---------------------------------------------------------------------------
// Dragging controllers

void TFrameMap::PlcMouseDown(TPlcIcon *icon, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos)
{
    // Only the left button starts a drag. Other buttons are ignored here, and the context menu has
    // its own handler.
    if (button != Qt::LeftButton)
        return;
    TPlc *plc = m_plcs->FindByIcon(icon);
    if (!plc)
        return;
    // A new press is a new gesture: what a double click left behind does not
    // reach it.
    DragCancel = false;
    // Ctrl+click opens the development environment instead of dragging, and drops any pending
    // drag.
    if (modifiers & Qt::ControlModifier) {
        m_plcDrag.Cancel();
        OpenDevelopmentEnvironment(plc);
        return;
    }
    // DragGrab is the pointer's offset inside the icon. Moves subtract it so the icon keeps that
    // grab point under the pointer.
    DragGrab = pos;
    icon->raise();
    m_plcDrag.Press(icon, icon->mapTo(Canvas, pos));
    // The position before the drag is kept so that PlcEndDrag can record it as the undo position.
    plc->DragLeft = icon->x();
    plc->DragTop = icon->y();
}

void TFrameMap::PlcMouseMove(TPlcIcon *icon, Qt::MouseButtons buttons, Qt::KeyboardModifiers, QPoint pos)
{
    if (!m_plcDrag.Holds(icon))
        return;
    if (!(buttons & Qt::LeftButton)) {
        // The release went elsewhere: no drag goes on without the button.
        m_plcDrag.Cancel();
        return;
    }
    // Canvas coordinates scroll with the map, so the grab point stays under
    // the pointer however far the map is scrolled.
    const QPoint point = icon->mapTo(Canvas, pos);
    // Until Reached reports enough travel from the press point, moves are ignored, so a plain
    // click does not shift the icon.
    if (!m_plcDrag.Reached(point))
        return;
    TPlc *plc = m_plcs->FindByIcon(icon);
    if (!plc) {
        m_plcDrag.Cancel();
        return;
    }
    // A double click inside this gesture sets DragCancel, so the first move past the threshold
    // ends the drag instead of moving the icon.
    if (DragCancel) {
        DragCancel = false;
        m_plcDrag.Cancel();
        return;
    }
    // Example: a grab at (10,5) inside the icon with the pointer at canvas (210,105) puts the icon
    // at (200,100).
    plc->SetPosition(point.x() - DragGrab.x(), point.y() - DragGrab.y());
    TMapsList::SetModified(true);
}

void TFrameMap::PlcMouseUp(TPlcIcon *icon, Qt::MouseButton button, Qt::KeyboardModifiers, QPoint)
{
    // Only when Finish returns true does the gesture become an undo step.
    if (button == Qt::LeftButton && m_plcDrag.Holds(icon) && m_plcDrag.Finish())
        PlcEndDrag(icon);
}

void TFrameMap::PlcDblClick(TPlcIcon *icon)
{
    // An open gesture is closed first so the movement so far is recorded. Then DragCancel stops
    // the rest of that gesture.
    if (m_plcDrag.Holds(icon) && m_plcDrag.Finish())
        PlcEndDrag(icon);
    DragCancel = true;
    OpenDevelopmentEnvironment(m_plcs->FindByIcon(icon));
}

void TFrameMap::PlcContextMenu(TPlcIcon *icon, QPoint globalPos)
{
    if (!m_plcs->FindByIcon(icon))
        return;
    // The icon is remembered so that the menu's commands know which controller they act on.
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

// ---------------------------------------------------------------------------
// Dragging boxes

void TFrameMap::ParamMouseDown(TParameter *box, Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                               QPoint pos)
{
    if (!IsOwnParam(box))
        return;
    DragCancel = false;
    // The middle button or Shift toggles selection without starting a drag.
    if (button == Qt::MiddleButton || (modifiers & Qt::ShiftModifier)) {
        box->SetSelected(!box->Selected());
        return;
    }
    if (button != Qt::LeftButton)
        return;
    if (modifiers & Qt::ControlModifier) {
        m_paramDrag.Cancel();
        // Ctrl+left click acts like a double click.
        ParamDblClick(box);
        return;
    }
    DragGrab = pos;
    m_paramDrag.Press(box, box->mapTo(Canvas, pos));
    // The start positions of this box and of every selected box and element are saved, so that
    // ParamEndDrag can record where each of them began.
    box->RememberPosition();
    m_params->RememberSelectedPositions();
    m_elements->RememberSelectedPositions();
    // The selection comes to the front first, then the grabbed box is raised above it.
    m_params->BringSelectedToFront();
    box->raise();
}

void TFrameMap::ParamMouseMove(TParameter *box, Qt::MouseButtons buttons, Qt::KeyboardModifiers, QPoint pos)
{
    if (!m_paramDrag.Holds(box))
        return;
    if (!(buttons & Qt::LeftButton)) {
        m_paramDrag.Cancel();
        return;
    }
    const QPoint point = box->mapTo(Canvas, pos);
    if (!m_paramDrag.Reached(point))
        return;
    if (DragCancel) {
        DragCancel = false;
        m_paramDrag.Cancel();
        return;
    }
    // The point where the box was grabbed stays under the pointer.
    MoveParamBy(box, point.x() - DragGrab.x() - box->Left(), point.y() - DragGrab.y() - box->Top());
}

void TFrameMap::ParamMouseUp(TParameter *box, Qt::MouseButton button, Qt::KeyboardModifiers, QPoint)
{
    if (button == Qt::LeftButton && m_paramDrag.Holds(box) && m_paramDrag.Finish())
        ParamEndDrag(box);
}

void TFrameMap::ParamDblClick(TParameter *box)
{
    if (!IsOwnParam(box))
        return;
    if (m_paramDrag.Holds(box) && m_paramDrag.Finish())
        ParamEndDrag(box);
    DragCancel = true;
    // Without an owner form, no dialog is opened.
    if (!FindOwnerForm(this))
        return;
    // Set-point boxes open the set-point editor, and all other boxes open their properties.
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
    // A box that ended where it started adds no undo step.
    if (box->Left() == box->DragLeft && box->Top() == box->DragTop)
        return;
    UndoStack.BeginStep(ukMove);
    // A selected box records the whole selection, including selected buttons and captions, as one
    // step. An unselected box is recorded alone.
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
    // A network variable needs no controller. Every other kind must lie between pkControlPoint and
    // pkSetPoint and have a controller found by PlcId, and a zero PlcId is not looked up.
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
        // Kinds inside the range that have no case add nothing.
        return;
    }
    // The new box is placed at the drop point. If adding failed, box stays null and nothing is
    // moved.
    if (box)
        box->move(x, y);
}
