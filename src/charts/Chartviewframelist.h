#pragma once

#include "charts/Ufrchartview.h"

#include <vector>

// The charts of the record opened in the record viewer, top to bottom:
// makes, names, numbers, stacks and frees them and hands them the time
// range, the time labels and the cursor. The list owns its frames; one that
// its owner frees first leaves the list with it. User-interface thread only.

// Numbers the frames' object names ("FrameChartView_1" ...) across every
// list of the program run; never reset.
extern int ChartViewFrameCounter;

class TChartViewFrameList
{
public:
    TChartViewFrameList() = default;
    ~TChartViewFrameList();
    TChartViewFrameList(const TChartViewFrameList &) = delete;
    TChartViewFrameList &operator=(const TChartViewFrameList &) = delete;

    int Count() const { return int(m_frames.size()); }
    // None when index < 0 or index >= Count().
    TFrameChartView *Get(int index) const;
    int IndexOf(const TFrameChartView *frame) const;

    // A new frame on owner, named "FrameChartView_" n, captioned, numbered
    // by its place and stacked at the bottom.
    TFrameChartView *Add(QWidget *owner, const QString &caption);
    // Frees the frame at index with its splitter; the rest stay where they
    // are (no new stacking).
    void Delete(int index);
    // Frees every frame.
    void Clear();
    // Frame 0, its splitter, frame 1, its splitter, ... from the top.
    void Realign();
    // The strips show 1, 2, 3, ... from the top again.
    void Renumber();

    void SetTimeRange(TDateTime minimum, TDateTime maximum);
    void SetTimeFormat(const QString &mask);
    // x > 0: every frame with lines shows its cursor at time x (on its first
    // line), from the top of the chart to 16 pixels above its bottom; else
    // they hide it. Frames without lines keep theirs as it was.
    void SetCursor(TDateTime x);

private:
    std::vector<TFrameChartView *> m_frames;   // owned
};
