#include "params/Ufdrag.h"

void StartValueDrag(int /*fontSize*/)
{
    // The floating window is not built yet: a drag does nothing.
}
