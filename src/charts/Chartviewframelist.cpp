/*
 * Creates the record viewer's chart frames with object names unique for the run and passes the
 * cursor time to every frame.
 */
#include "charts/Chartviewframelist.h"

int ChartViewFrameCounter = 0;

TFrameChartView *TChartViewFrameList::Add(QWidget *owner, const QString &caption)
{
    auto *frame = new TFrameChartView(owner);
    ++ChartViewFrameCounter;
    return Append(frame, owner, QStringLiteral("FrameChartView_") + QString::number(ChartViewFrameCounter), caption);
}

void TChartViewFrameList::SetCursor(TDateTime x)
{
    ShowCursors(x, 16);
}
