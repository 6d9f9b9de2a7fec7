#pragma once

// The time labels a chart frame shows, as a user sees them.

#include "charts/Ufchartframe.h"

#include <gtest/gtest.h>

#include <QChart>
#include <QCoreApplication>
#include <QDateTimeAxis>
#include <QFontMetrics>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QStringList>

#include <algorithm>

namespace charttest {

// The texts of the visible labels below the frame's plot, once the layout
// has settled (the new size, then the labels fitted to it, take a few turns
// of the event loop). Each must lie within the chart's view: a chart wider
// than its view shows only part of its axis.
inline QStringList ShownTimeLabels(TChartFrameBase *frame)
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    QStringList texts;
    const QRectF plot = frame->Chart1->plotArea();
    for (QGraphicsItem *item : frame->Chart1View->scene()->items())
        if (auto *text = dynamic_cast<QGraphicsTextItem *>(item);
            text && text->isVisible() && text->sceneBoundingRect().top() >= plot.bottom()) {
            texts << text->toPlainText();
            const QRect shown = frame->Chart1View->mapFromScene(text->sceneBoundingRect()).boundingRect();
            EXPECT_TRUE(frame->Chart1View->rect().adjusted(-1, -1, 1, 1).contains(shown))
                << text->toPlainText().toStdString() << " lies outside the chart's view";
        }
    return texts;
}

// The widest of texts in the pixels of the frame's time axis font.
inline int WidestTimeLabel(TChartFrameBase *frame, const QStringList &texts)
{
    const QFontMetrics metrics(frame->AxisBottom->labelsFont());
    int widest = 0;
    for (const QString &t : texts)
        widest = std::max(widest, metrics.horizontalAdvance(t));
    return widest;
}

// Labels that read whole: none written as "...", and no more than have room
// beside one another along the plot (the widest label and kTimeLabelRoom
// each), seven at most.
inline void ExpectWholeTimeLabels(TChartFrameBase *frame, const QStringList &texts)
{
    for (const QString &t : texts)
        EXPECT_FALSE(t.contains(QStringLiteral("..."))) << t.toStdString();
    const int plot = int(frame->Chart1->plotArea().width());
    const int room = WidestTimeLabel(frame, texts) + kTimeLabelRoom;
    EXPECT_LE(texts.size(), std::min(plot / room, kTimeAxisLabels))
        << texts.join(u' ').toStdString() << " along a plot " << plot << " pixels wide";
}

} // namespace charttest
