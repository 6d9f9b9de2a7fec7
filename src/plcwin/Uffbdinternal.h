#pragma once

// What the units of the FBD window (Uffbd*.cpp) share among themselves and
// nothing else uses: the value column of both lists and the rows' links to
// their points (Uffbdpoints.cpp).
//
// User-interface thread only.

class QString;
class QTreeWidgetItem;

namespace fbdwindow_detail {

constexpr int kColumnValue = 2;   // "Значение" in both lists

// The point a row stands for: its record in the controller's list when it
// was made. Only compared, never followed, until the list confirms it.
const void *RowPoint(const QTreeWidgetItem *item);

// Sets the row's text only when it differs, sparing the list a repaint.
void SetTextIfChanged(QTreeWidgetItem *item, int column, const QString &text);

} // namespace fbdwindow_detail
