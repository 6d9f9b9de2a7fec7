#pragma once

// The floating window that carries a dragged value (ValueDrag) from a
// controller window or the network variables window to a map page or a chart.
// User-interface thread only.

// Shows the floating window for the current contents of ValueDrag; fontSize
// is the font size of the source window's list or grid.
void StartValueDrag(int fontSize);
