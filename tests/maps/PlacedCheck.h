#pragma once

// Checks for elements that a command put on a map page: the user can see
// each of them there, whole and uncovered.

#include <gtest/gtest.h>

#include <QRect>
#include <QWidget>

#include <vector>

#include "maps/Ufrmap.h"
#include "maps/Umapbutton.h"
#include "maps/Umapcaption.h"
#include "params/Tparam.h"
#include "params/Tparamlist.h"
#include "plc/Plc.h"

namespace kortest {

// The bounds of every element of the page: controller icons, boxes,
// buttons, captions.
inline std::vector<std::pair<const void *, QRect>> PageElementRects(const TFrameMap &page)
{
    std::vector<std::pair<const void *, QRect>> rects;
    for (int i = 0; i < page.Plcs()->Count(); ++i) {
        const TPlcIconView *icon = page.Plcs()->Get(i)->Icon();
        rects.emplace_back(dynamic_cast<const QWidget *>(icon),
                           QRect(icon->Left(), icon->Top(), icon->Width(), icon->Height()));
    }
    for (int i = 0; i < page.Params()->Count(); ++i) {
        const TParameter *box = page.Params()->Get(i);
        rects.emplace_back(static_cast<const QWidget *>(box), box->geometry());
    }
    for (const auto &button : page.Buttons()->Items())
        rects.emplace_back(button->Control(), button->Control()->geometry());
    for (const auto &caption : page.Captions()->Items())
        rects.emplace_back(caption->Control(), caption->Control()->geometry());
    return rects;
}

// Each control lies whole inside the part of the page the scroll area
// shows, overlaps no other element of the page, and is what the page shows
// at its centre.
inline ::testing::AssertionResult SeenAndApart(const TFrameMap &page, const std::vector<const QWidget *> &controls)
{
    const QRect visible = page.VisibleCanvasRect();
    const auto rects = PageElementRects(page);
    for (const QWidget *control : controls) {
        const QRect r = control->geometry();
        const auto where = [&] {
            return QStringLiteral("%1 at %2,%3 %4x%5")
                .arg(control->metaObject()->className())
                .arg(r.x())
                .arg(r.y())
                .arg(r.width())
                .arg(r.height())
                .toStdString();
        };
        if (!visible.contains(r))
            return ::testing::AssertionFailure() << where() << " is not inside the visible " << visible.x() << ","
                                                 << visible.y() << " " << visible.width() << "x" << visible.height();
        for (const auto &[other, bounds] : rects)
            if (other != control && bounds.intersects(r))
                return ::testing::AssertionFailure() << where() << " overlaps an element at " << bounds.x() << ","
                                                     << bounds.y() << " " << bounds.width() << "x" << bounds.height();
        const QWidget *top = page.Canvas->childAt(r.center());
        if (top != control && !control->isAncestorOf(top))
            return ::testing::AssertionFailure() << where() << " is covered at its centre";
    }
    return ::testing::AssertionSuccess();
}

} // namespace kortest
