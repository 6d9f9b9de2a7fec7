#include "charts/Chartviewframelist.h"

#include "charts/Chartframelist.h"
#include "charts/Colorline.h"

int ChartViewFrameCounter = 0;

TChartViewFrameList::~TChartViewFrameList()
{
    Clear();
}

TFrameChartView *TChartViewFrameList::Get(int index) const
{
    return ChartFrameAt(m_frames, index);
}

int TChartViewFrameList::IndexOf(const TFrameChartView *frame) const
{
    return ChartFrameIndex(m_frames, frame);
}

TFrameChartView *TChartViewFrameList::Add(QWidget *owner, const QString &caption)
{
    auto *frame = new TFrameChartView(owner);
    ++ChartViewFrameCounter;
    frame->setObjectName(QStringLiteral("FrameChartView_") + QString::number(ChartViewFrameCounter));
    frame->SetCaption(caption);
    AppendChartFrame(m_frames, frame);
    frame->SetIndex(Count() - 1);
    AppendChartFrameToColumn(frame, frame->Splitter());
    if (owner) {
        frame->show();
        frame->Splitter()->show();
    }
    return frame;
}

void TChartViewFrameList::Delete(int index)
{
    DeleteChartFrame(m_frames, index);
}

void TChartViewFrameList::Clear()
{
    // From the bottom: no frame left has to move up in the list.
    while (!m_frames.empty())
        Delete(Count() - 1);
}

void TChartViewFrameList::Realign()
{
    std::vector<std::pair<QWidget *, QWidget *>> column;
    for (TFrameChartView *frame : m_frames)
        column.emplace_back(frame, frame->Splitter());
    StackChartFrames(column);
}

void TChartViewFrameList::Renumber()
{
    for (int i = 0; i < Count(); ++i)
        m_frames[std::size_t(i)]->SetIndex(i);
}

void TChartViewFrameList::SetTimeRange(TDateTime minimum, TDateTime maximum)
{
    for (TFrameChartView *frame : m_frames)
        frame->SetTimeRange(minimum, maximum);
}

void TChartViewFrameList::SetTimeFormat(const QString &mask)
{
    for (TFrameChartView *frame : m_frames)
        frame->SetTimeFormat(mask);
}

void TChartViewFrameList::SetCursor(TDateTime x)
{
    for (TFrameChartView *frame : m_frames) {
        if (frame->LineCount() == 0)
            continue;
        TColorLine *cursor = frame->Cursor();
        if (x > 0) {
            const int p = frame->TimeToViewX(0, x);
            cursor->SetPoints(p, 0, p, frame->Chart1View->height() - 16);
            cursor->show();
            cursor->raise();
        } else {
            cursor->hide();
        }
    }
}
