// The map page's controller deletion reaches the chart windows through the
// hooks the chart list installs: the controller's lines leave every window
// before the controller leaves the map.

#include "maps/MapsFixture.h"

#include "charts/Chartframelist.h"
#include "charts/Formchartlist.h"
#include "charts/Ufchart.h"
#include "common/FakeDialogs.h"
#include "maps/Ufrmap.h"
#include "maps/Unstack.h"
#include "plc/Plc.h"

#include <QCoreApplication>
#include <QTreeWidget>

namespace {

// Fixture for chart-window tests on a map page, built on the maps fixture. Its test deletes one of
// two controllers from the page, then counts the lines left in two chart windows.
class ChartMap : public kortest::TMapsFixture
{
protected:
    void TearDown() override
    {
        // Chart windows close first, then the undo stack is cut and undone to empty; queued
        // deferred deletions are delivered before the base fixture tears down.
        CloseAllAndFreeChartWindows();
        UndoStack.ClearFrom(0);
        while (UndoStack.CanUndo())
            UndoStack.Undo();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        kortest::TMapsFixture::TearDown();
    }
    kortest::TFakeDialogs m_dialogs;
};

TEST_F(ChartMap, DeletingAControllerOnItsPageRemovesItsLines)
{
    TMapItem *map = AddMap(QStringLiteral("Карта"), QStringLiteral("m1"));
    TFrameMap *page = map->Frame();
    ASSERT_NE(page, nullptr);
    TPlc *gone = page->Plcs()->FindOrAddByIp(QStringLiteral("127.0.29.40"));
    gone->SetType(ptFbd);
    TPlc *kept = page->Plcs()->FindOrAddByIp(QStringLiteral("127.0.29.41"));
    kept->SetType(ptFbd);

    InstallChartWindows();
    TFormChart *a = FormChartList->Add(nullptr, QStringLiteral("A"));
    TFormChart *b = FormChartList->Add(nullptr, QStringLiteral("B"));
    TControlPoint point;
    point.Caption = QStringLiteral("Т");
    TChartLine *line = a->AddWpToFrame(nullptr, *gone, point, 0);
    // A's first frame also gets a line from the kept controller, so one line must remain there.
    a->AddWpToFrame(a->Frames->Get(0), *kept, point, 0);
    // B's only line reads an input of the deleted controller, so B must end empty.
    b->AddInOutToFrame(nullptr, *gone, 2, QStringLiteral("DI2"));
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(a->Frames->Get(0)->Lines().FindPlc(*line), gone);

    // The page's delete action works on its popup component, here the deleted controller's icon.
    page->PopupComponent = dynamic_cast<QWidget *>(gone->Icon());
    page->pmPlcDeleteClick();
    EXPECT_EQ(a->Frames->Get(0)->Lines().Count(), 1);
    EXPECT_EQ(b->Frames->Get(0)->Lines().Count(), 0);
    EXPECT_EQ(a->ListViewLines->topLevelItemCount(), 1);
}

} // namespace
