#pragma once

// Selection and arrangement of the elements of a map page, one body for
// every kind of element (buttons, captions, and any other element with the
// same members). An element E offers:
//   int Left(), Top(), Width(), Height() const
//   bool Selected() const;  void SetSelected(bool)
//   void SetPos(int left, int top)
// A range is any container of pointers to elements (raw or owning), walked
// in list order. No widgets here. User-interface thread only.

#include <QtGlobal>

#include <algorithm>
#include <iterator>
#include <type_traits>
#include <vector>

// One of the four corners of the rectangle (left, top, width, height) lies
// in the rectangle left..right, top..bottom, edges included.
constexpr bool HasCornerInRect(int left, int top, int width, int height, int rectLeft, int rectTop,
                               int rectRight, int rectBottom)
{
    const qint64 l = left;
    const qint64 t = top;
    const qint64 r = l + width;
    const qint64 b = t + height;
    const auto in = [&](qint64 x, qint64 y) { return x >= rectLeft && x <= rectRight && y >= rectTop && y <= rectBottom; };
    return in(l, t) || in(r, t) || in(l, b) || in(r, b);
}

// Every element becomes selected exactly when one of its corners lies in
// the rectangle; an element that covers the whole rectangle without a
// corner inside it is not selected.
template <class Range>
void SelectElementsInRect(const Range &items, int left, int top, int right, int bottom)
{
    for (const auto &item : items)
        item->SetSelected(HasCornerInRect(item->Left(), item->Top(), item->Width(), item->Height(), left, top,
                                          right, bottom));
}

template <class Range>
int CountSelectedElements(const Range &items)
{
    int n = 0;
    for (const auto &item : items)
        n += item->Selected() ? 1 : 0;
    return n;
}

// Every selected element shifted; true when there was one to shift.
template <class Range>
bool MoveSelectedElements(const Range &items, int dx, int dy)
{
    bool any = false;
    for (const auto &item : items) {
        if (!item->Selected())
            continue;
        item->SetPos(item->Left() + dx, item->Top() + dy);
        any = true;
    }
    return any;
}

// Every selected element whose Left differs takes Left x, its Top stays;
// true when one moved.
template <class Range>
bool AlignSelectedElementsLeft(const Range &items, int x)
{
    bool moved = false;
    for (const auto &item : items) {
        if (!item->Selected() || item->Left() == x)
            continue;
        item->SetPos(x, item->Top());
        moved = true;
    }
    return moved;
}

// Three or more selected elements are spaced evenly by their Tops, from the
// topmost one down: the j-th from the top gets first + j * step, where step
// is (last - first) / (n - 1) rounded toward zero, so the lowest may end a
// little above its place (Tops 0, 10, 25 become 0, 12, 24). Lefts stay.
// Fewer than three change nothing. True when an element moved.
template <class Range>
bool DistributeSelectedElements(const Range &items)
{
    using TElement = std::remove_reference_t<decltype(**std::begin(items))>;
    std::vector<TElement *> selected;
    for (const auto &item : items)
        if (item->Selected())
            selected.push_back(&*item);
    if (selected.size() < 3)
        return false;
    // Elements of equal Top keep their list order.
    std::stable_sort(selected.begin(), selected.end(), [](const TElement *a, const TElement *b) {
        return a->Top() < b->Top();
    });
    const qint64 first = selected.front()->Top();
    const qint64 step = (qint64(selected.back()->Top()) - first) / qint64(selected.size() - 1);
    bool moved = false;
    for (size_t j = 0; j < selected.size(); ++j) {
        const int top = int(first + qint64(j) * step);
        if (selected[j]->Top() != top) {
            selected[j]->SetPos(selected[j]->Left(), top);
            moved = true;
        }
    }
    return moved;
}
