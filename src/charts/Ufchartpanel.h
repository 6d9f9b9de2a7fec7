#pragma once

#include "charts/Chartstore.h"

#include <QString>

class QLineEdit;

// What the panels beside the charts of the live chart window and of the
// record viewer have in common: the Y scale's limit edits stepped by their
// arrows, and the texts of the values list at a cursor. User-interface
// thread only.

// An arrow beside a Y scale edit moves that limit by 1. The step that would
// bring it onto or past the other limit is not taken; a minimum still goes
// down and a maximum up freely. The edit shows the new number as "0.###":
// its window applies it when the text changes.
void StepScaleMinimum(QLineEdit &minimum, const QLineEdit &maximum, bool up);
void StepScaleMaximum(const QLineEdit &minimum, QLineEdit &maximum, bool up);

// The values list's header for the cursor at x: "hh:nn:ss  dd/mm/yyyy".
QString CursorValuesHeader(TDateTime x);
// The value of the point nearest to x, written with format; empty when
// there are no points.
QString ValueNearest(const TChartPointStore &points, TDateTime x, const QString &format);
