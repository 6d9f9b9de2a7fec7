#pragma once

#include "charts/Ufrchart.h"

#include <QPoint>
#include <QStringList>

#include <utility>
#include <vector>

// The frames of one live chart window, top to bottom: makes, names, numbers,
// stacks and frees them, and hands them the window's time range, values,
// cursor, controller changes and chart.ini sections. The list owns its
// frames; one that its owner frees first leaves the list with it.
// User-interface thread only.

// Numbers the frames' object names ("ChartFrame_1" ...) across every list of
// the program run; never reset.
extern int ChartFrameCounter;

// Stacks frames, each followed by its splitter (may be none), from the top
// of their owner's column in the order given.
void StackChartFrames(const std::vector<std::pair<QWidget *, QWidget *>> &frames);
// Puts one more frame and its splitter (may be none) at the bottom of their
// owner's column, the frames above left where they are: adding n frames one
// by one costs n steps, not the n * n of stacking them all again each time.
void AppendChartFrameToColumn(QWidget *frame, QWidget *splitter);

// The owned frames of a list, shared by the live and the record lists.

// The frame at index, or none out of range.
template <class Frame>
Frame *ChartFrameAt(const std::vector<Frame *> &frames, int index)
{
    return index >= 0 && index < int(frames.size()) ? frames[std::size_t(index)] : nullptr;
}

// Where the frame stands in the list, or -1.
template <class Frame>
int ChartFrameIndex(const std::vector<Frame *> &frames, const Frame *frame)
{
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i] == frame)
            return int(i);
    return -1;
}

// Appends a new frame. The owner may free its frames first (a window
// destroying its scroll box): the entry then leaves the list with the frame.
template <class Frame>
void AppendChartFrame(std::vector<Frame *> &frames, Frame *frame)
{
    frames.push_back(frame);
    QObject::connect(frame, &QObject::destroyed, [&frames, frame] {
        const int at = ChartFrameIndex(frames, frame);
        if (at >= 0)
            frames.erase(frames.begin() + at);
    });
}

// Takes the frame at index out of the list and frees it; nothing out of range.
template <class Frame>
void DeleteChartFrame(std::vector<Frame *> &frames, int index)
{
    Frame *frame = ChartFrameAt(frames, index);
    if (!frame)
        return;
    frames.erase(frames.begin() + index);
    QObject::disconnect(frame, &QObject::destroyed, nullptr, nullptr);
    delete frame;
}

class TChartFrameList
{
public:
    explicit TChartFrameList(TChartEnvironment *env);
    ~TChartFrameList();
    TChartFrameList(const TChartFrameList &) = delete;
    TChartFrameList &operator=(const TChartFrameList &) = delete;

    int Count() const { return int(m_frames.size()); }
    TChartFrame *Get(int index) const;
    int IndexOf(const TChartFrame *frame) const;

    // A new frame on owner (the window's scroll box), named "ChartFrame_" n,
    // captioned, numbered by its place and stacked at the bottom.
    TChartFrame *Add(QWidget *owner, const QString &caption);
    // Frees the frame at index (with its splitter).
    void Delete(int index);
    // Frame 0, its splitter, frame 1, its splitter, ... from the top of the
    // owner's column.
    void Realign();
    // The strips show 1, 2, 3, ... from the top again.
    void Renumber();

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

    void SetTimeRange(TDateTime minimum, TDateTime maximum);
    void SetTimeFormat(const QString &mask);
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
    std::vector<TChartFrame *> m_frames;   // owned
};
