// The controller windows' "Добавить на график ...": each command hands the
// chart interface one value of its kind, with the controller's id, and is
// disabled while no chart windows are registered.

#include <gtest/gtest.h>

#include "common/FakeDialogs.h"
#include "params/Chartdrop.h"
#include "params/Valuedrag.h"
#include "plc/Plc.h"
#include "plcwin/Uffbd.h"
#include "plcwin/Ufkorprop.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTreeWidget>

#include <memory>
#include <vector>

namespace {

// Registers itself as the chart drop target for its lifetime and unregisters on destruction. It
// records every value handed to AddToChart in order, so a test can count and inspect them. The
// other drop methods do nothing.
class TRecordingCharts : public TChartDropTarget
{
public:
    TRecordingCharts() { RegisterChartDropTarget(this); }
    ~TRecordingCharts() override { RegisterChartDropTarget(nullptr); }
    void AddToChart(QWidget *, const TValueDrag &value) override { added.push_back(value); }
    QWidget *ChartWindowAt(QPoint) override { return nullptr; }
    void DropDraggedValue(QWidget *, QPoint) override {}
    void DropIntoNewWindow() override {}
    std::vector<TValueDrag> added;
};

// Sets both the current item and the selection on the row. The row must exist, because
// topLevelItem returns null past the end.
void Select(QTreeWidget *list, int row)
{
    list->setCurrentItem(list->topLevelItem(row));
    list->topLevelItem(row)->setSelected(true);
}

TEST(ChartEntry, FbdWindowCommandsHandTheirKindOnce)
{
    kortest::TFakeDialogs dialogs;
    TPlc plc(nullptr);
    plc.SetIp(QStringLiteral("127.0.29.30"));
    {
        // Built before any TRecordingCharts exists, so no drop target is registered and the
        // command starts disabled. Closing it and delivering deferred deletes keeps it from
        // outliving this block.
        auto *idle = new TFormFbd(nullptr, &plc);
        EXPECT_FALSE(idle->mAddWpToChart->isEnabled()) << "no chart windows";
        idle->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    TRecordingCharts charts;
    QPointer<TFormFbd> window = new TFormFbd(nullptr, &plc);
    TControlPointList points;
    TSetPointList setPoints;
    // Three control points and three set points, so rows 1 and 2 exist to be selected.
    for (int i = 0; i < 3; ++i) {
        TControlPoint p;
        p.Caption = QStringLiteral("Точка %1").arg(i + 1);
        points.Add(p);
        TSetPoint s;
        s.Caption = QStringLiteral("Уставка %1").arg(i + 1);
        setPoints.Add(s);
    }
    window->OnControlPointDescriptions(true, points);
    window->OnSetPointDescriptions(true, setPoints);

    Select(window->ListViewWP, 1);
    // Emitting aboutToShow by hand runs the menu's enable check without showing the menu.
    emit window->PopupMenuWP->aboutToShow();
    ASSERT_TRUE(window->mAddWpToChart->isEnabled());
    window->mAddWpToChart->trigger();
    Select(window->ListViewSP, 2);
    emit window->PopupMenuSP->aboutToShow();
    ASSERT_TRUE(window->mAddSpToChart->isEnabled());
    window->mAddSpToChart->trigger();
    // The in/out menu takes its channel from SetPopupChannel rather than from a list selection.
    window->SetPopupChannel(3);
    emit window->PopupMenuInOut->aboutToShow();
    ASSERT_TRUE(window->pmAddToChartInOut->isEnabled());
    window->pmAddToChartInOut->trigger();

    // One entry per triggered command, in trigger order. The control point carries row 1 and its
    // caption, the set point carries the selected row 2 as its index, and the channel carries 3.
    ASSERT_EQ(charts.added.size(), 3u);
    EXPECT_EQ(charts.added[0].Kind, 1);
    EXPECT_EQ(charts.added[0].ControlPointIndex, 1);
    EXPECT_EQ(charts.added[0].ControlPoint.Caption, QStringLiteral("Точка 2"));
    EXPECT_EQ(charts.added[1].Kind, 6);
    EXPECT_EQ(charts.added[1].SetPoint.Index, 2);
    EXPECT_EQ(charts.added[2].Kind, 4);
    EXPECT_EQ(charts.added[2].InOut, 3);
    // Each entry names the controller by the id of its state object.
    for (const TValueDrag &v : charts.added)
        EXPECT_EQ(v.PlcId, plc.State()->Id());

    // No row: nothing to add.
    window->ListViewWP->clearSelection();
    // With no row selected, the same check disables the command again.
    emit window->PopupMenuWP->aboutToShow();
    EXPECT_FALSE(window->mAddWpToChart->isEnabled());
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ChartEntry, KorWindowHandsAChannel)
{
    kortest::TFakeDialogs dialogs;
    TPlc plc(nullptr);
    plc.SetIp(QStringLiteral("127.0.29.31"));
    plc.SetType(ptKor);
    TRecordingCharts charts;
    QPointer<TFormKorProp> window = new TFormKorProp(nullptr, &plc);
    TLmrItemList items;
    TLmrItem item;
    item.LmrName = QStringLiteral("Давление");
    item.AddressRead = 4096;
    item.ParamType = 1;
    item.DataType = 8;
    item.Access = 1;
    items.Add(item);
    // Feeds the channel list as if the controller had answered, giving one row to select.
    window->OnLmrItems(true, items);
    Select(window->ListViewVal, 0);
    emit window->PopupMenuVal->aboutToShow();
    ASSERT_TRUE(window->mAddToChart->isEnabled());
    window->mAddToChart->trigger();
    ASSERT_EQ(charts.added.size(), 1u);
    // The whole channel item is copied into the value, name included, with the controller's id.
    EXPECT_EQ(charts.added[0].Kind, 5);
    EXPECT_EQ(charts.added[0].LmrItem.LmrName, QStringLiteral("Давление"));
    EXPECT_EQ(charts.added[0].PlcId, plc.State()->Id());
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
