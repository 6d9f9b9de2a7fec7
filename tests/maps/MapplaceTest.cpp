/*
 * Tests FindFreePlace, which picks where a new element of a given size goes on a map page.
 * Starting from a given point, it moves down a column and then to columns further right, keeps
 * kPlaceGap from each taken rectangle, and stays inside the visible area. A table pins exact
 * results for gaps, input order, scrolling, clamping of the start, and empty or int-overflowing
 * rectangles. A seeded random test compares the result with a brute-force scan of every position.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "maps/Mapplace.h"

namespace {

// Boxes of the usual size (200 x 20) one under the other at x, kPlaceGap
// apart, from top down while they end above bottom.
std::vector<TPlaceRect> Column(int x, int top, int bottom)
{
    // A box fits while it ends at or above bottom; in the cases below each step is 24 pixels,
    // giving tops 10, 34, 58 and so on.
    std::vector<TPlaceRect> boxes;
    for (int y = top; y + 20 <= bottom; y += 20 + kPlaceGap)
        boxes.push_back({x, y, 200, 20});
    return boxes;
}

// Takes a by value, so the caller's list is left as it was and the result is returned.
std::vector<TPlaceRect> Joined(std::vector<TPlaceRect> a, const std::vector<TPlaceRect> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// kScrolled is the same 640 x 300 view with its top at 500, as for a page scrolled down.
const TPlaceRect kView{0, 0, 640, 300};
const TPlaceRect kScrolled{0, 500, 640, 300};

} // namespace

TEST(FindFreePlace, GoesDownThenRightWithinTheVisibleArea)
{
    // Worked case "one pixel short": the boxes end at 30 and start at 57, leaving 27 pixels. That
    // is less than 20 + 2 * 4, so the spot goes below the second box at 57 + 20 + 4 = 81. For "a
    // column filled", the next column starts at 10 + 200 + 4 = 214.
    const struct {
        const char *name;
        std::vector<TPlaceRect> taken;
        QSize size;
        QPoint start;
        TPlaceRect visible;
        QPoint want;
    } kCases[] = {
        {"empty page: the start", {}, {200, 20}, {10, 10}, kView, {10, 10}},
        {"start taken: just below it", {{10, 10, 200, 20}}, {200, 20}, {10, 10}, kView, {10, 34}},
        {"an element closer than the gap below the start", {{10, 32, 200, 20}}, {200, 20}, {10, 10}, kView,
         {10, 56}},
        {"space between two just large enough",
         {{10, 10, 200, 20}, {10, 58, 200, 20}}, {200, 20}, {10, 10}, kView, {10, 34}},
        {"space between two one pixel short",
         {{10, 10, 200, 20}, {10, 57, 200, 20}}, {200, 20}, {10, 10}, kView, {10, 81}},
        {"listed out of order", {{10, 34, 200, 20}, {10, 10, 200, 20}}, {200, 20}, {10, 10}, kView, {10, 58}},
        {"a column filled: top of the next", Column(10, 10, 300), {200, 20}, {10, 10}, kView, {214, 10}},
        {"the next column starts right of the widest in the way",
         Joined(Column(10, 10, 300), {{10, 34, 300, 20}}), {200, 20}, {10, 10}, kView, {214, 10}},
        {"three columns filled: the start",
         Joined(Joined(Column(10, 10, 300), Column(214, 10, 300)), Column(418, 10, 300)), {200, 20}, {10, 10},
         kView, {10, 10}},
        {"one element over the whole page: the start", {{0, 0, 640, 300}}, {200, 20}, {10, 10}, kView, {10, 10}},
        {"a controller icon and a small caption", {{0, 0, 64, 64}, {100, 100, 30, 10}}, {200, 20}, {10, 10}, kView,
         {10, 68}},
        {"a wide element passes a tall narrow one on its right",
         {{250, 0, 20, 300}}, {300, 20}, {10, 10}, kView, {274, 10}},
        {"a small icon fits beside a caption", {{10, 10, 100, 30}}, {32, 32}, {10, 10}, kView, {10, 44}},
        {"wider than the visible area: the start as given", {{10, 10, 200, 20}}, {700, 20}, {10, 10}, kView,
         {10, 10}},
        {"taller than the visible area: the start as given", {}, {20, 400}, {10, 10}, kView, {10, 10}},
        {"page scrolled down: the top of what is seen", {}, {200, 20}, {10, 10}, kScrolled, {10, 500}},
        {"page scrolled down, a box above the view", {{10, 470, 200, 20}}, {200, 20}, {10, 10}, kScrolled,
         {10, 500}},
        {"page scrolled down, a box half in view", {{10, 490, 200, 20}}, {200, 20}, {10, 10}, kScrolled,
         {10, 514}},
        {"start near the right edge: the element kept inside", {}, {200, 20}, {600, 10}, kView, {440, 10}},
        {"start below the bottom edge: the element kept inside", {}, {200, 20}, {10, 900}, kView, {10, 280}},
        {"empty rectangles take no room", {{10, 10, 0, 20}, {10, 10, 200, -5}}, {200, 20}, {10, 10}, kView,
         {10, 10}},
        {"positions at the ends of int from a file",
         {{INT_MAX - 5, INT_MAX - 5, INT_MAX, INT_MAX}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}}, {200, 20}, {10, 10},
         kView, {10, 10}},
        {"a width at the end of int fills its rows", {{10, 10, INT_MAX, 20}}, {200, 20}, {10, 10}, kView,
         {10, 34}},
        {"an empty visible area: the start", {}, {200, 20}, {10, 10}, {0, 0, 0, 0}, {10, 10}},
    };
    // SCOPED_TRACE puts the case name on any failure in the loop.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindFreePlace(c.taken, c.size, c.start, c.visible), c.want);
    }
}

// Against the plainest search there is: every left, then every top, from
// the start point on, the first that lies inside the visible area and keeps
// the gap to every element. Pages of scattered elements of odd sizes.
TEST(FindFreePlace, FindsTheLeftmostThenTopmostFreeSpot)
{
    // The view is offset from the origin, so a search that ignored its Left or Top would fail.
    const TPlaceRect view{30, 40, 320, 200};
    // Overlap test against each taken box grown by kPlaceGap on every side. Boxes without positive
    // width and height are skipped, as the table's empty-rectangle case expects.
    const auto isFree = [&](const std::vector<TPlaceRect> &taken, QSize size, int x, int y) {
        for (const TPlaceRect &r : taken)
            if (r.Width > 0 && r.Height > 0 && x < r.Left + r.Width + kPlaceGap && r.Left < x + size.width() + kPlaceGap
                && y < r.Top + r.Height + kPlaceGap && r.Top < y + size.height() + kPlaceGap)
                return false;
        return true;
    };
    // A fixed seed makes every run use the same pages, so a failure repeats.
    std::mt19937 random(7);
    const auto below = [&random](int n) { return int(random() % unsigned(n)); };
    int found = 0;
    int full = 0;
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        std::vector<TPlaceRect> taken;
        const int count = 1 + below(40);
        for (int i = 0; i < count; ++i)
            taken.push_back({view.Left - 40 + below(400), view.Top - 40 + below(280), 1 + below(160), 1 + below(90)});
        const QSize size(1 + below(150), 1 + below(50));
        const QPoint start(view.Left + below(60), view.Top + below(40));

        // Stays at the start when nothing fits, matching the table's full-page cases.
        QPoint want = start;
        bool any = false;
        // x in the outer loop and y in the inner one gives the leftmost spot first, then the
        // topmost; neither goes above or left of the start.
        for (int x = start.x(); !any && x + size.width() <= view.Left + view.Width; ++x)
            for (int y = start.y(); !any && y + size.height() <= view.Top + view.Height; ++y)
                if (isFree(taken, size, x, y)) {
                    want = QPoint(x, y);
                    any = true;
                }
        EXPECT_EQ(FindFreePlace(taken, size, start, view), want);
        (any ? found : full) += 1;
    }
    // The pages were of both kinds.
    EXPECT_GT(found, 20);
    EXPECT_GT(full, 0);
}
