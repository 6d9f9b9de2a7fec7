#pragma once

#include "charts/Ufchartframe.h"

#include <QObject>
#include <QString>

#include <utility>
#include <vector>

// The column of chart frames of a window, top to bottom, as the live chart
// window and the record viewer keep theirs. User-interface thread only.

// Stacks frames, each followed by its splitter (may be none), from the top
// of their owner's column in the order given.
void StackChartFrames(const std::vector<std::pair<QWidget *, QWidget *>> &frames);
// Puts one more frame and its splitter (may be none) at the bottom of their
// owner's column, the frames above left where they are: adding n frames one
// by one costs n steps, not the n * n of stacking them all again each time.
void AppendChartFrameToColumn(QWidget *frame, QWidget *splitter);

// x > 0: a frame with lines shows its cursor at time x (on its first line's
// series), from the top of the chart to gapBelow pixels above its bottom;
// 0 hides it. A frame without lines keeps its cursor as it was.
void ShowChartFrameCursor(TChartFrameBase &frame, TDateTime x, int gapBelow);

// The owned frames of a window's list: names, numbers, stacks and frees them
// and hands them the time range and its labels. The owner may free its
// frames first (a window destroying its scroll box): a frame then leaves the
// list with it.
template <class Frame>
class TChartFrameColumn
{
public:
    TChartFrameColumn(const TChartFrameColumn &) = delete;
    TChartFrameColumn &operator=(const TChartFrameColumn &) = delete;

    int Count() const { return int(m_frames.size()); }
    // None when index < 0 or index >= Count().
    Frame *Get(int index) const
    {
        return index >= 0 && index < Count() ? m_frames[std::size_t(index)] : nullptr;
    }
    // Where the frame stands in the list, or -1.
    int IndexOf(const Frame *frame) const
    {
        for (std::size_t i = 0; i < m_frames.size(); ++i)
            if (m_frames[i] == frame)
                return int(i);
        return -1;
    }

    // Frees the frame at index with its splitter; nothing out of range. The
    // rest stay where they are (no new stacking).
    void Delete(int index)
    {
        Frame *frame = Get(index);
        if (!frame)
            return;
        m_frames.erase(m_frames.begin() + index);
        QObject::disconnect(frame, &QObject::destroyed, nullptr, nullptr);
        delete frame;
    }
    // Frees the frame with its splitter and numbers the rest from the top
    // again (no new stacking); false when the frame is not in the list.
    bool Remove(const Frame *frame)
    {
        const int index = IndexOf(frame);
        if (index < 0)
            return false;
        Delete(index);
        Renumber();
        return true;
    }
    // Frame 0, its splitter, frame 1, its splitter, ... from the top of the
    // owner's column.
    void Realign()
    {
        std::vector<std::pair<QWidget *, QWidget *>> column;
        for (Frame *frame : m_frames)
            column.emplace_back(frame, frame->Splitter());
        StackChartFrames(column);
    }
    // The strips show 1, 2, 3, ... from the top again.
    void Renumber()
    {
        for (int i = 0; i < Count(); ++i)
            m_frames[std::size_t(i)]->SetIndex(i);
    }

    void SetTimeRange(TDateTime minimum, TDateTime maximum)
    {
        for (Frame *frame : m_frames)
            frame->SetTimeRange(minimum, maximum);
    }
    void SetTimeFormat(const QString &mask)
    {
        for (Frame *frame : m_frames)
            frame->SetTimeFormat(mask);
    }

protected:
    TChartFrameColumn() = default;
    ~TChartFrameColumn() { Clear(); }

    // Frees every frame.
    void Clear()
    {
        // From the bottom: no frame left has to move up in the list.
        while (!m_frames.empty())
            Delete(Count() - 1);
    }

    // Takes a new frame on owner into the list: named name, captioned,
    // numbered by its place and stacked at the bottom.
    Frame *Append(Frame *frame, QWidget *owner, const QString &name, const QString &caption)
    {
        frame->setObjectName(name);
        frame->SetCaption(caption);
        m_frames.push_back(frame);
        QObject::connect(frame, &QObject::destroyed, [this, frame] {
            const int at = IndexOf(frame);
            if (at >= 0)
                m_frames.erase(m_frames.begin() + at);
        });
        frame->SetIndex(Count() - 1);
        AppendChartFrameToColumn(frame, frame->Splitter());
        if (owner) {
            frame->show();
            frame->Splitter()->show();
        }
        return frame;
    }

    // Every frame with lines shows its cursor at x (ShowChartFrameCursor).
    void ShowCursors(TDateTime x, int gapBelow)
    {
        for (Frame *frame : m_frames)
            ShowChartFrameCursor(*frame, x, gapBelow);
    }

    const std::vector<Frame *> &Frames() const { return m_frames; }

private:
    std::vector<Frame *> m_frames;   // owned
};
