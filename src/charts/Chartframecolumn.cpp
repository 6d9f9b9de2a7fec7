/*
 * Lays chart frames and their splitters out in a vertical box layout on the frames' parent. It
 * either appends one frame or rebuilds the whole column, and it also places a frame's time cursor.
 * The column ends in a stretch that keeps the frames packed at the top.
 */
#include "charts/Chartframecolumn.h"

#include "charts/Colorline.h"

#include <QBoxLayout>
#include <QVBoxLayout>

namespace {

// The owner's column of frames, made when it has no layout yet; none when
// it lays out its children otherwise.
QVBoxLayout *FrameColumn(QWidget *owner)
{
    if (!owner)
        return nullptr;
    if (auto *column = qobject_cast<QVBoxLayout *>(owner->layout()))
        return column;
    // An owner whose layout is of another kind is left alone: there is no column, and the callers
    // then do nothing.
    if (owner->layout())
        return nullptr;
    auto *column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

} // namespace

void AppendChartFrameToColumn(QWidget *frame, QWidget *splitter)
{
    QVBoxLayout *column = FrameColumn(frame->parentWidget());
    if (!column)
        return;
    // Above the stretch that closes the column, when it has one.
    int at = column->count();
    if (at > 0 && column->itemAt(at - 1)->spacerItem())
        --at;
    column->insertWidget(at, frame);
    if (splitter)
        column->insertWidget(at + 1, splitter);
    // A stretch is added only when the frame went to the very end, because no stretch was there.
    // For an empty column, at is 0 and the count becomes 1, so 0 == 1 - 1 and a stretch follows.
    // With a stretch present, at is 0 and the count becomes 2, so no second stretch is added.
    if (at == column->count() - (splitter ? 2 : 1))
        column->addStretch(1);
}

void StackChartFrames(const std::vector<std::pair<QWidget *, QWidget *>> &frames)
{
    if (frames.empty())
        return;
    QVBoxLayout *column = FrameColumn(frames.front().first->parentWidget());
    if (!column)
        return;
    // takeAt detaches items without deleting their widgets, so only the item wrappers and the old
    // stretch are freed here.
    while (QLayoutItem *item = column->takeAt(0))
        delete item;
    for (const auto &[frame, splitter] : frames) {
        column->addWidget(frame);
        if (splitter)
            column->addWidget(splitter);
    }
    column->addStretch(1);
}

void ShowChartFrameCursor(TChartFrameBase &frame, TDateTime x, int gapBelow)
{
    const TChartLine *first = frame.Line(0);
    if (!first)
        return;
    TColorLine *cursor = frame.Cursor();
    if (x > 0) {
        const int p = frame.TimeToViewX(*first, x);
        cursor->SetPoints(p, 0, p, frame.Chart1View->height() - gapBelow);
        cursor->show();
        cursor->raise();
    } else {
        cursor->hide();
    }
}
