#pragma once

#include "charts/Chartframecolumn.h"
#include "charts/Ufrchart.h"

#include <QPoint>
#include <QStringList>

// The frames of one live chart window, top to bottom: makes, names, numbers,
// stacks and frees them, and hands them the window's time range, values,
// cursor, controller changes and chart.ini sections. The list owns its
// frames; one that its owner frees first leaves the list with it.
// User-interface thread only.

// Numbers the frames' object names ("ChartFrame_1" ...) across every list of
// the program run; never reset.
extern int ChartFrameCounter;

class TChartFrameList : public TChartFrameColumn<TChartFrame>
{
public:
    explicit TChartFrameList(TChartEnvironment *env);

    // A new frame on owner (the window's scroll box), named "ChartFrame_" n,
    // captioned, numbered by its place and stacked at the bottom.
    TChartFrame *Add(QWidget *owner, const QString &caption);

    // x > 0: every frame with lines shows its cursor at time x (on its first
    // line's series), from the top of the chart to 24 pixels above its
    // bottom; 0 hides them. Frames without lines keep theirs as it was.
    void SetCursor(TDateTime x);
    // The frame whose screen rectangle holds the point strictly inside.
    TChartFrame *FrameAt(QPoint screenPos) const;
    void SelectLine(const TChartLine *line);
    // Captions, or "График " n for a frame without one.
    void FillStrings(QStringList &strings) const;
    bool RemoveLine(TChartLine *line);

    void Poll();
    void SetFloatValue(qint32 id, float value);
    void SetCVarValue(qint32 id, quint32 raw);
    void SetLmrValue(qint32 id, float value);
    void RemovePlcLines(TPlc &plc);
    void RelinkControlPoints(TPlc &plc, const TControlPointList &points);
    void RelinkSetPoints(TPlc &plc, const TSetPointList &points);
    void RelinkCScriptVars(TPlc &plc, const TCScriptVarList &vars);

    // Frame j into section + "_FR_" + j, each followed by its lines.
    void SaveToIni(TFastIni &ini, const QString &section) const;
    // Appends a frame per section + "_FR_" + j while those sections exist,
    // up to kMaxChartFrames frames in the list; what was left of a file that
    // asks for more goes into the result.
    struct TLeftOut
    {
        int Frames = 0;   // frame sections after the list was full
        int Lines = 0;    // line sections after a loaded frame was full
    };
    TLeftOut LoadFromIni(QWidget *owner, const TFastIni &ini, const QString &section);

private:
    TChartEnvironment *m_env;
};
