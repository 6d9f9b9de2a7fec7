#include "maps/Mapplace.h"

#include <algorithm>

namespace {

// Half-open bounds: left <= x < right, top <= y < bottom.
struct TSpan
{
    qint64 Left = 0;
    qint64 Top = 0;
    qint64 Right = 0;
    qint64 Bottom = 0;
};

} // namespace

QPoint FindFreePlace(const std::vector<TPlaceRect> &taken, QSize size, QPoint start, const TPlaceRect &visible)
{
    const qint64 width = std::max(size.width(), 1);
    const qint64 height = std::max(size.height(), 1);
    const TSpan view{visible.Left, visible.Top, qint64(visible.Left) + std::max(visible.Width, 0),
                     qint64(visible.Top) + std::max(visible.Height, 0)};

    if (width > view.Right - view.Left || height > view.Bottom - view.Top)
        return start;
    // The search begins at the start point brought into the visible area
    // with the element inside it.
    const qint64 startX = std::clamp<qint64>(start.x(), view.Left, view.Right - width);
    const qint64 startY = std::clamp<qint64>(start.y(), view.Top, view.Bottom - height);

    // Every element that reaches into the visible area, widened by the gap
    // it keeps, from the topmost down.
    std::vector<TSpan> blocks;
    blocks.reserve(taken.size());
    for (const TPlaceRect &r : taken) {
        if (r.Width <= 0 || r.Height <= 0)
            continue;
        const TSpan s{qint64(r.Left) - kPlaceGap, qint64(r.Top) - kPlaceGap, qint64(r.Left) + r.Width + kPlaceGap,
                      qint64(r.Top) + r.Height + kPlaceGap};
        if (s.Right <= view.Left || s.Left >= view.Right || s.Bottom <= view.Top || s.Top >= view.Bottom)
            continue;
        blocks.push_back(s);
    }
    std::sort(blocks.begin(), blocks.end(), [](const TSpan &a, const TSpan &b) { return a.Top < b.Top; });

    // Columns: the start, then just right of each element, left to right.
    std::vector<qint64> columns{startX};
    for (const TSpan &s : blocks)
        if (s.Right > startX && s.Right + width <= view.Right)
            columns.push_back(s.Right);
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());

    for (const qint64 x : columns) {
        qint64 y = startY;
        for (const TSpan &s : blocks) {
            if (s.Right <= x || s.Left >= x + width || s.Bottom <= y)
                continue;
            // Sorted by top: no later element starts above this one, so the
            // element fits in the space before it.
            if (s.Top >= y + height)
                break;
            y = s.Bottom;
            if (y + height > view.Bottom)
                break;
        }
        if (y + height <= view.Bottom)
            return QPoint(int(x), int(y));
    }
    return start;
}
