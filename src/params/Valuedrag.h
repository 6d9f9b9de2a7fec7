#pragma once

#include "plc/Cscriptvars.h"
#include "plc/Fbd.h"
#include "plc/Lmritem.h"
#include "plc/Plcdata.h"

#include <QString>

#include <cstdint>

class TPlc;

// The value being dragged from a controller window or the network variables
// window onto a map page (a parameter box) or a chart (a chart line). A
// source fills Kind, Name, the controller and the fields of its kind; the
// fields of other kinds keep what earlier drags left in them and are not
// read. User-interface thread only.
struct TValueDrag
{
    int Kind = 0;               // a TParameterKind, 1..6
    QString Name;               // shown while dragging; header or title for the target
    // The controller's stable identity (TPlcSharedState::Id), 0 for none
    // (a network variable may have none). The target finds the controller
    // again by it when the value is dropped: a controller deleted while the
    // value was on its way is never reached through a stale pointer.
    std::uint64_t PlcId = 0;
    TControlPoint ControlPoint; // kind 1
    int ControlPointIndex = 0;  // kind 1: position in the controller's list
    TCScriptVar CScriptVar;     // kind 2
    int NetVarIndex = 0;        // kind 3
    int NetVarGroup = 0;        // kind 3
    TIoChannel InOut = 0;       // kind 4
    TLmrItem LmrItem;           // kind 5
    TSetPoint SetPoint;         // kind 6, Index = its position in the list

    // PlcId := the controller's identity; none gives 0.
    void SetPlc(const TPlc *plc);
};

// The one record of the program.
extern TValueDrag ValueDrag;
