#pragma once

// The status line of a controller window (FBD, KOR, events, Z-Urirez): a
// poll's failure with its reason is longer than a narrowed window leaves
// its panel, so the panel cuts it with "…" and holds it whole in its hint.

#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "shell/Elidedlabel.h"

#include <QFontMetrics>
#include <QWidget>

namespace kortest {

// panel, on the shown window, says full: at the window's least width it is
// cut where the panel ends, a beginning of full then "…", with full as the
// hint; given room for it, it is whole again and the hint gone.
inline void ExpectCutWhenNarrowedWholeWhenWide(QWidget *window, QWidget *panel, const QString &full)
{
    window->show();
    window->resize(1, window->height());
    SettleLayouts();
    ASSERT_LT(panel->contentsRect().width(), panel->fontMetrics().horizontalAdvance(full))
        << "the narrowed window leaves the panel too little room";
    EXPECT_EQ(panel->toolTip(), full);
    auto *label = qobject_cast<TElidedLabel *>(panel);
    ASSERT_NE(label, nullptr) << "a panel that cannot cut its text";
    EXPECT_EQ(label->text(), full);
    const QString shown = label->ShownText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(full.startsWith(shown.left(shown.size() - 1))) << shown.toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());

    window->resize(label->fontMetrics().horizontalAdvance(full) + 1000, window->height());
    SettleLayouts();
    EXPECT_EQ(label->ShownText(), full);
    EXPECT_TRUE(label->toolTip().isEmpty());
    EXPECT_EQ(label->text(), full);
}

} // namespace kortest
