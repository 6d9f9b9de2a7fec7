#pragma once

// Where a new element goes on a map page when a command of another window
// adds it (a parameter box, a found controller, a set point button): at the
// command's start point unless something stands there, else further down,
// then in the next column to the right, always inside the part of the page
// the user sees. No widgets here; the page hands in the rectangles.

#include <QPoint>
#include <QSize>

#include <vector>

// A rectangle in canvas coordinates. Positions may come from a map file, so
// nothing here adds them up in int.
struct TPlaceRect
{
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
};

// Pixels kept free between a new element and any element already there.
constexpr int kPlaceGap = 4;

// The top left corner for a new element of size among the taken rectangles
// (empty ones are ignored). The search begins at the start point brought
// into the visible area, so that the element lies inside it. From there the
// element goes down past every rectangle it would meet, at least kPlaceGap
// away from each; when the column has no room down to the bottom of the
// visible area, the next column begins kPlaceGap right of an element, again
// at the search's starting height. Nothing free, or an element larger than
// the visible area: the start point as given.
QPoint FindFreePlace(const std::vector<TPlaceRect> &taken, QSize size, QPoint start, const TPlaceRect &visible);
