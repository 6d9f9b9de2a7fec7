#pragma once

#include "charts/Chartframecolumn.h"
#include "charts/Ufrchartview.h"

// The charts of the record opened in the record viewer, top to bottom:
// makes, names, numbers, stacks and frees them and hands them the time
// range, the time labels and the cursor. The list owns its frames; one that
// its owner frees first leaves the list with it. User-interface thread only.

// Numbers the frames' object names ("FrameChartView_1" ...) across every
// list of the program run; never reset.
extern int ChartViewFrameCounter;

class TChartViewFrameList : public TChartFrameColumn<TFrameChartView>
{
public:
    TChartViewFrameList() = default;

    // A new frame on owner, named "FrameChartView_" n, captioned, numbered
    // by its place and stacked at the bottom.
    TFrameChartView *Add(QWidget *owner, const QString &caption);
    // Frees every frame.
    using TChartFrameColumn::Clear;

    // x > 0: every frame with lines shows its cursor at time x (on its first
    // line), from the top of the chart to 16 pixels above its bottom; else
    // they hide it. Frames without lines keep theirs as it was.
    void SetCursor(TDateTime x);
};
