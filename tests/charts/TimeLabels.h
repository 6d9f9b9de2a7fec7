#pragma once

// The time labels a chart frame shows, as a user sees them.

#include "charts/Ufchartframe.h"

#include <gtest/gtest.h>

#include <QChart>
#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QStringList>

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

} // namespace charttest
