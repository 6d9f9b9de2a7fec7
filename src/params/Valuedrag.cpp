/*
 * Defines the one drag record; SetPlc keeps the controller's identity.
 */
#include "params/Valuedrag.h"

#include "plc/Plc.h"

TValueDrag ValueDrag;

void TValueDrag::SetPlc(const TPlc *plc)
{
    PlcId = plc ? plc->State()->Id() : 0;
}
