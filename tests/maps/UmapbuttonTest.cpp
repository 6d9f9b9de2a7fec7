/*
 * Checks the map button elements through the list that owns them. Each test builds buttons on a
 * shared test canvas with the fixture's Add. It then drives selection, moving, alignment, even
 * spacing, removal and deletion, ini round trips and the program-wide button clipboard, and
 * asserts on the widget geometry and properties that result. The list reports edits through the
 * handler installed in SetUp, which counts them in modified, so tests can tell which operations
 * report a change. SetUp and TearDown both reset ButtonClipboard because every test shares that
 * global. The last test checks the picture list the buttons draw from.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>

#include <vector>

#include "common/TestUtil.h"
#include "maps/MapElementsFixture.h"
#include "maps/Buttonimages.h"
#include "maps/Umapbutton.h"
#include "shell/Fastini.h"

namespace {

using kortest::MakeAction;

using TCanvas = kortest::TElementCanvas;

// A canvas with its button list; the program-wide clipboard starts empty.
class MapButtons : public testing::Test
{
protected:
    void SetUp() override
    {
        // Reset before each test so that a snapshot taken by an earlier test cannot make
        // ApplyButtonClipboard succeed here.
        ButtonClipboard = TMapButtonState();
        // Each handler call counts one modification, so tests can compare modified to see which
        // list operations report a change and which leave that to the caller.
        list.SetModifiedHandler([this] { ++modified; });
    }
    // Clearing again after the test keeps the global snapshot, with its copied actions, from
    // carrying into tests of other suites.
    void TearDown() override { ButtonClipboard = TMapButtonState(); }

    // Adds through the list and then resizes the speed button, replacing the 96 x 32 size of a new
    // button; the marker is placed from this size once the button is selected.
    TMapButton *Add(int x, int y, int w = 96, int h = 32)
    {
        TMapButton *b = list.Add(&canvas, x, y, QStringLiteral("Кнопка"));
        b->SpeedButton()->resize(w, h);
        return b;
    }
    // Tops in list order, not sorted, so a test can check that arranging moves each button without
    // reordering the list.
    std::vector<int> Tops() const
    {
        std::vector<int> tops;
        for (const auto &b : list.Items())
            tops.push_back(b->Top());
        return tops;
    }
    // The ini file lives in the fixture's own temporary directory, so each test starts with no
    // file.
    QString Path() const { return m_dir.filePath(QStringLiteral("map.ini")); }

    TCanvas canvas;
    TMapButtonList list;
    int modified = 0;
    // QTemporaryDir removes the directory, with map.ini, when the fixture is destroyed.
    QTemporaryDir m_dir;
};

TEST_F(MapButtons, NewButton)
{
    TMapButton *b = list.Add(&canvas, 30, 40, QStringLiteral("Кнопка"));
    ASSERT_EQ(list.Count(), 1);
    TMapSpeedButton *s = b->SpeedButton();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->parentWidget(), &canvas);
    // 96 x 32 is the size a button gets when Add is called on the list directly.
    EXPECT_EQ(s->geometry(), QRect(30, 40, 96, 32));
    EXPECT_EQ(s->Caption(), QStringLiteral("Кнопка"));
    EXPECT_EQ(s->FontSize(), 10);
    EXPECT_EQ(s->font().family(), QStringLiteral("Tahoma"));
    EXPECT_FALSE(s->Italic());
    EXPECT_FALSE(s->Bold());
    // A new button has image index -1, which differs from picture 0; later tests show that index 0
    // is saved explicitly.
    EXPECT_EQ(s->ImageIndex(), -1);
    EXPECT_FALSE(b->Selected());
    EXPECT_EQ(b->Actions.Count(), 0);
    ASSERT_NE(b->Marker(), nullptr);
    EXPECT_EQ(b->Marker()->parentWidget(), &canvas);
    EXPECT_TRUE(b->Marker()->isHidden());
    EXPECT_FALSE(s->isHidden());
    // Two buttons from the same list get different ids, even when the second has an empty caption.
    EXPECT_NE(list.Add(&canvas, 0, 0, QString())->Id(), b->Id());
}

TEST_F(MapButtons, MarkerFollowsSelectionAndPosition)
{
    TMapButton *b = Add(30, 40);
    TMapButton *other = Add(0, 0);
    b->SetSelected(true);
    EXPECT_FALSE(b->Marker()->isHidden());
    // A 2 px frame whose outer edge lies 2 px outside the button.
    EXPECT_EQ(b->Marker()->geometry(), QRect(28, 38, 100, 36));
    // The button lies in front of its marker.
    const QObjectList &children = canvas.children();
    // In a parent's children list a later sibling is painted over earlier ones, so the button's
    // index must exceed its marker's.
    EXPECT_GT(children.indexOf(b->SpeedButton()), children.indexOf(b->Marker()));

    b->SetPos(50, 60);
    // SetPos carries the marker along: 50 - 2 = 48, 60 - 2 = 58, and the size stays 100 x 36.
    EXPECT_EQ(b->Marker()->geometry(), QRect(48, 58, 100, 36));
    // MoveBy is relative: (50, 60) + (-10, 5) = (40, 65), and the marker's corner goes to (38,
    // 63).
    b->MoveBy(-10, 5);
    EXPECT_EQ(b->SpeedButton()->pos(), QPoint(40, 65));
    EXPECT_EQ(b->Marker()->geometry().topLeft(), QPoint(38, 63));
    // Selecting one button shows only its own marker.
    EXPECT_TRUE(other->Marker()->isHidden());

    b->SetSelected(false);
    EXPECT_TRUE(b->Marker()->isHidden());
    EXPECT_EQ(modified, 0); // element operations mark nothing
}

TEST_F(MapButtons, SelectInRectTakesCornersEdgesIncluded)
{
    TMapButton *b = Add(100, 100); // corners (100,100) (196,100) (100,132) (196,132)
    TMapButton *big = Add(0, 300, 600, 200);
    // A button counts as inside the band when at least one of its four corners lies in it, borders
    // included. A band wholly inside a button touches none of its corners, so the large button
    // stays unselected in the fourth case. The last band holds b's corner (196, 132) and the large
    // button's corner (600, 300).
    const struct
    {
        const char *name;
        QRect band; // left, top, right, bottom
        bool button, bigButton;
    } kCases[] = {
        {"edge through the bottom right corner", QRect(QPoint(196, 132), QPoint(400, 250)), true, false},
        {"edge through the top left corner", QRect(QPoint(0, 0), QPoint(100, 100)), true, false},
        {"one pixel short of a corner", QRect(QPoint(0, 0), QPoint(99, 99)), false, false},
        {"inside the larger button", QRect(QPoint(10, 310), QPoint(500, 450)), false, false},
        {"a corner of each", QRect(QPoint(150, 120), QPoint(700, 600)), true, true},
    };
    // Each case replaces the whole selection: a button outside the band is deselected even if a
    // previous case selected it, and the count check relies on this.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // A rectangle built from two points returns those points from right() and bottom(), so the
        // band is exactly as listed. The button's right edge is left + width, 100 + 96 = 196, so a
        // band ending at 196 reaches the corner.
        list.SelectInRect(c.band.left(), c.band.top(), c.band.right(), c.band.bottom());
        EXPECT_EQ(b->Selected(), c.button);
        EXPECT_EQ(big->Selected(), c.bigButton);
        EXPECT_EQ(b->Marker()->isHidden(), !c.button);
        EXPECT_EQ(list.SelectedCount(), int(c.button) + int(c.bigButton));
    }
    // After the last case both buttons are selected, and FirstSelected follows list order, where b
    // was added first.
    EXPECT_EQ(list.FirstSelected(), b);
    list.DeselectAll();
    EXPECT_EQ(list.SelectedCount(), 0);
    EXPECT_EQ(list.FirstSelected(), nullptr);
    // DeselectAll hides every marker as well as clearing the flags.
    EXPECT_TRUE(big->Marker()->isHidden());
}

TEST_F(MapButtons, MoveAndAlignSelected)
{
    TMapButton *a = Add(100, 10);
    TMapButton *b = Add(40, 50);
    TMapButton *c = Add(70, 90);
    a->SetSelected(true);
    b->SetSelected(true);

    // RememberPositions stores the current left and top of the selected buttons only, in DragLeft
    // and DragTop.
    list.RememberPositions();
    // MoveSelected shifts each selected button by the offset, returns true because something
    // moved, and calls the handler once for the whole call.
    EXPECT_TRUE(list.MoveSelected(5, -5));
    EXPECT_EQ(a->SpeedButton()->pos(), QPoint(105, 5));
    EXPECT_EQ(b->SpeedButton()->pos(), QPoint(45, 45));
    EXPECT_EQ(c->SpeedButton()->pos(), QPoint(70, 90));
    EXPECT_EQ(a->DragLeft, 100);
    EXPECT_EQ(b->DragTop, 50);
    EXPECT_EQ(c->DragLeft, 0); // not selected, not remembered
    // The marker follows the move: 105 - 2 = 103, 5 - 2 = 3.
    EXPECT_EQ(a->Marker()->geometry().topLeft(), QPoint(103, 3));
    EXPECT_EQ(modified, 1);

    // a stands at the target already: only b moves.
    EXPECT_TRUE(list.AlignSelectedLeft(105));
    EXPECT_EQ(b->SpeedButton()->pos(), QPoint(105, 45));
    EXPECT_EQ(a->SpeedButton()->pos(), QPoint(105, 5));
    EXPECT_EQ(c->Left(), 70);
    EXPECT_EQ(modified, 2);
    // A second alignment to the same left moves nothing, so it returns false and the handler is
    // not called.
    EXPECT_FALSE(list.AlignSelectedLeft(105));
    EXPECT_EQ(modified, 2);

    list.DeselectAll();
    // With no selection there is nothing to move: the call returns false and nothing is reported.
    EXPECT_FALSE(list.MoveSelected(1, 1));
    EXPECT_EQ(modified, 2);
}

TEST_F(MapButtons, DistributeSpacesThreeOrMoreAndSaysWhetherAnyMoved)
{
    // The selected buttons are sorted by top. The first keeps its top and each next one sits one
    // step lower, the step being (highest - lowest) / (count - 1) in integer division. For {0, 10,
    // 25}, 25 / 2 = 12 gives 0, 12, 24. For {100, 0, 30, 31}, sorted 0, 30, 31, 100, 100 / 3 = 33
    // gives 0, 33, 66, 99, each written back to its own button. For {-30, 0, 1}, 31 / 2 = 15 gives
    // -30, -15, 0.
    const struct
    {
        const char *name;
        std::vector<int> tops;
        std::vector<int> want;
        bool moved;
    } kCases[] = {
        {"spread not a multiple: the last ends higher", {0, 10, 25}, {0, 12, 24}, true},
        {"unsorted list", {25, 0, 10}, {24, 0, 12}, true},
        {"already even", {0, 50, 100}, {0, 50, 100}, false},
        {"two selected stay", {0, 90}, {0, 90}, false},
        {"four", {100, 0, 30, 31}, {99, 0, 33, 66}, true},
        {"negative tops", {-30, 0, 1}, {-30, -15, 0}, true},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Clear destroys the previous case's buttons, so each case starts from an empty list.
        list.Clear();
        for (int top : c.tops)
            Add(7, top)->SetSelected(true);
        // The unselected button has a left of 3, unlike the others, so the checks below show that
        // only tops change and only for selected buttons.
        TMapButton *unselected = Add(3, 1000);
        // With fewer than three selected, as in the two-button case, every top stays as it was and
        // the call returns false, just as for a spread that is already even.
        EXPECT_EQ(list.DistributeSelected(), c.moved);
        std::vector<int> want = c.want;
        // Tops() reports list order, so the unselected button's 1000 comes last.
        want.push_back(1000);
        EXPECT_EQ(Tops(), want);
        for (const auto &b : list.Items())
            EXPECT_EQ(b->Left(), b.get() == unselected ? 3 : 7);
    }
    // The page marks the maps modified by the result.
    EXPECT_EQ(modified, 0);
}

TEST_F(MapButtons, ListOwnsRemovesAndPutsBack)
{
    TMapButton *a = Add(0, 0);
    TMapButton *b = Add(0, 50);
    TMapButton *c = Add(0, 100);
    // Get answers nullptr for indices outside 0 to Count() - 1.
    EXPECT_EQ(list.Get(-1), nullptr);
    EXPECT_EQ(list.Get(3), nullptr);
    EXPECT_EQ(list.FindByControl(b->SpeedButton()), b);
    EXPECT_EQ(list.FindByControl(&canvas), nullptr);
    // FindByControl answers nullptr for any widget that is not one of the list's speed buttons, a
    // null pointer included.
    EXPECT_EQ(list.FindByControl(nullptr), nullptr);
    EXPECT_EQ(list.FindById(c->Id()), c);

    // Taken out, not destroyed; put back once only.
    QPointer<TMapSpeedButton> aButton = a->SpeedButton();
    // Remove hands ownership to the caller; afterwards the list no longer finds a or its button,
    // though the widget lives on.
    std::unique_ptr<TMapButton> taken = list.Remove(a);
    ASSERT_EQ(taken.get(), a);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Remove(a), nullptr);
    EXPECT_EQ(list.FindByControl(aButton), nullptr);
    // AddIfAbsent appends at the end, so the order becomes b, c, a.
    EXPECT_EQ(list.AddIfAbsent(std::move(taken)), a);
    EXPECT_EQ(list.Get(2), a);
    // For an element already in the list, AddIfAbsent returns it and the count stays 3.
    EXPECT_EQ(list.AddIfAbsent(std::unique_ptr<TMapButton>(b)), b);
    EXPECT_EQ(list.Count(), 3);
    // A null pointer adds nothing and yields nullptr.
    EXPECT_EQ(list.AddIfAbsent(nullptr), nullptr);

    QPointer<TMapSpeedButton> bButton = b->SpeedButton();
    QPointer<TMapMarker> bMarker = b->Marker();
    // Out-of-range indices and a widget that is not a button are ignored, so the count stays 3.
    list.Delete(3);
    list.Delete(-1);
    list.DeleteButton(&canvas);
    EXPECT_EQ(list.Count(), 3);
    // DeleteButton destroys the element together with its speed button and its marker.
    list.DeleteButton(bButton);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_TRUE(bButton.isNull());
    EXPECT_TRUE(bMarker.isNull());
    // With b gone the list is c, a, so deleting index 0 leaves a first.
    list.Delete(0); // c
    EXPECT_EQ(list.Get(0), a);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // Clear also destroys the widgets of the elements it removes.
    EXPECT_TRUE(aButton.isNull());
}

// A deleted button held by an undo step may outlive the page's canvas.
TEST_F(MapButtons, ButtonOutlivesItsCanvas)
{
    auto page = std::make_unique<QWidget>();
    TMapButton *b = list.Add(page.get(), 10, 20, QStringLiteral("x"));
    // Once removed, the element is owned only by held, while its widgets are still children of
    // page.
    std::unique_ptr<TMapButton> held = list.Remove(b);
    // Destroying the parent widget destroys its children, the speed button and the marker
    // included.
    page.reset();
    // The element then reports both as null instead of dangling pointers.
    EXPECT_EQ(held->SpeedButton(), nullptr);
    EXPECT_EQ(held->Marker(), nullptr);
    // With its widgets gone, selecting and moving do nothing, Left() reads 0, and destroying the
    // element afterwards must still work.
    held->SetSelected(true);
    held->SetPos(1, 2);
    EXPECT_EQ(held->Left(), 0);
    held.reset();
}

TEST_F(MapButtons, SavedButtonsLoadBack)
{
    // A negative X survives saving and loading unchanged.
    TMapButton *a = Add(-5, 40, 120, 36);
    a->SpeedButton()->SetCaption(QStringLiteral("Пуск насоса"));
    a->SpeedButton()->SetFontSize(12);
    a->SpeedButton()->SetItalic(true);
    a->SpeedButton()->SetBold(true);
    a->SpeedButton()->SetImageIndex(3);
    a->Actions.Add(MakeAction(0, QStringLiteral("ПЛК 1"), QStringLiteral("Давление"), QStringLiteral("2,5")));
    a->Actions.Add(MakeAction(4, QStringLiteral("ПЛК 2"), QString(), QStringLiteral("0")));
    TMapButton *plain = Add(10, 0);
    // Picture 0 on an otherwise plain button checks that index 0 is still written.
    plain->SpeedButton()->SetImageIndex(0);
    {
        TFastIni ini(Path(), true);
        // Sections of a longer list saved before go.
        for (int n = 0; n < 4; ++n)
            ini.WriteString(QStringLiteral("Btn") + QString::number(n), QStringLiteral("Caption"), QStringLiteral("old"));
        // SaveToIni writes Btn0 and Btn1 for the two buttons and removes the stale sections
        // numbered past them.
        list.SaveToIni(ini);
        EXPECT_FALSE(ini.SectionExists(QStringLiteral("Btn2")));
        EXPECT_FALSE(ini.SectionExists(QStringLiteral("Btn3")));
        // Picture 0 is written; no other key of a plain font is.
        EXPECT_EQ(ini.ReadString(QStringLiteral("Btn1"), QStringLiteral("Ii"), {}), QStringLiteral("0"));
        EXPECT_FALSE(ini.ValueExists(QStringLiteral("Btn1"), QStringLiteral("Italic")));
        EXPECT_FALSE(ini.ValueExists(QStringLiteral("Btn1"), QStringLiteral("Bold")));
        // Save writes the file, so the fresh TFastIni below reads what was saved.
        ASSERT_TRUE(ini.Save());
    }
    TFastIni ini(Path());
    TCanvas other;
    TMapButtonList loaded;
    // Loading onto another canvas parents the new widgets there.
    loaded.LoadFromIni(&other, ini);
    ASSERT_EQ(loaded.Count(), 2);
    const TMapButton *b = loaded.Get(0);
    EXPECT_EQ(b->SpeedButton()->parentWidget(), &other);
    EXPECT_EQ(b->SpeedButton()->geometry(), QRect(-5, 40, 120, 36));
    EXPECT_EQ(b->SpeedButton()->Caption(), QStringLiteral("Пуск насоса"));
    EXPECT_EQ(b->SpeedButton()->FontSize(), 12);
    EXPECT_TRUE(b->SpeedButton()->Italic());
    EXPECT_TRUE(b->SpeedButton()->Bold());
    EXPECT_EQ(b->SpeedButton()->ImageIndex(), 3);
    ASSERT_EQ(b->Actions.Count(), 2);
    // Actions are compared by value with SameButtonAction, since the loaded actions are separate
    // objects.
    EXPECT_TRUE(SameButtonAction(*b->Actions.Get(0), *a->Actions.Get(0)));
    EXPECT_TRUE(SameButtonAction(*b->Actions.Get(1), *a->Actions.Get(1)));
    // Selection is not stored, so a loaded button starts unselected.
    EXPECT_FALSE(b->Selected());
    EXPECT_EQ(loaded.Get(1)->SpeedButton()->ImageIndex(), 0);
    // The absent Italic key reads back as not italic.
    EXPECT_FALSE(loaded.Get(1)->SpeedButton()->Italic());
}

TEST_F(MapButtons, SectionsAsStoredLoad)
{
    // Sections are read as Btn0, Btn1 and so on until the first missing number. Btn3 after a
    // missing Btn2 is therefore never read, and a file without Btn0 gives no buttons. Keys absent
    // from a section keep a new button's values: 96 x 32 at (0, 0) and image -1.
    const struct
    {
        const char *name;
        QByteArray text;
        int count;
        QRect first; // geometry of Btn0
        int image;
    } kCases[] = {
        {"negative Y reads as 0, negative X stays", "[Btn0]\r\nX=-5\r\nY=-5\r\n", 1, QRect(-5, 0, 96, 32), -1},
        {"gap after Btn1 ends the list", "[Btn0]\r\n[Btn1]\r\nX=1\r\n[Btn3]\r\nX=3\r\n", 2, QRect(0, 0, 96, 32), -1},
        {"missing keys keep the new button's", "[Btn0]\r\nW=50\r\nIi=2\r\n", 1, QRect(0, 0, 50, 32), 2},
        {"no Btn0: nothing", "[Btn1]\r\nX=1\r\n", 0, {}, -1},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(kortest::WriteAll(Path(), c.text));
        TFastIni ini(Path());
        // LoadFromIni on the same list replaces its earlier contents, since each case's count
        // stands alone.
        list.LoadFromIni(&canvas, ini);
        ASSERT_EQ(list.Count(), c.count);
        if (c.count == 0)
            continue;
        EXPECT_EQ(list.Get(0)->SpeedButton()->geometry(), c.first);
        EXPECT_EQ(list.Get(0)->SpeedButton()->ImageIndex(), c.image);
        // Without a Caption key the caption is empty, not the text that the fixture's Add gives.
        EXPECT_EQ(list.Get(0)->SpeedButton()->Caption(), QString());
    }
}

// A picture this program does not have shows none and is written back.
TEST_F(MapButtons, UnknownPictureIsKept)
{
    ASSERT_TRUE(kortest::WriteAll(Path(), "[Btn0]\r\nIi=57\r\n[Btn1]\r\nIi=1\r\n"));
    TFastIni ini(Path());
    list.LoadFromIni(&canvas, ini);
    ASSERT_EQ(list.Count(), 2);
    // Pictures are attached after loading, and the stored index is kept whether or not the list
    // has it.
    for (const auto &b : list.Items())
        b->SpeedButton()->SetImages(&ImageList24());
    // Checks the premise that 57 lies past the end of the picture list.
    ASSERT_LT(ImageList24().Count(), 57);
    EXPECT_EQ(list.Get(0)->SpeedButton()->ImageIndex(), 57);
    // An index past the end shows no picture, while index 1 does.
    EXPECT_FALSE(list.Get(0)->SpeedButton()->ShowsImage());
    EXPECT_TRUE(list.Get(1)->SpeedButton()->ShowsImage());
    // grab renders the widget, so painting runs with an index the list lacks.
    list.Get(0)->SpeedButton()->grab(); // paints without a picture
    // Saving writes the stored index back unchanged, so the file keeps 57.
    list.SaveToIni(ini);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Btn0"), QStringLiteral("Ii"), {}), QStringLiteral("57"));
}

TEST_F(MapButtons, ClipboardStaysForEveryNewButton)
{
    // Nothing copied yet: a new button stays as made.
    TMapButton *fresh = Add(0, 0);
    // With nothing copied, applying returns false and the button keeps its caption.
    EXPECT_FALSE(ApplyButtonClipboard(*fresh));
    EXPECT_EQ(fresh->SpeedButton()->Caption(), QStringLiteral("Кнопка"));

    TMapButton *source = Add(300, 200, 140, 40);
    source->SpeedButton()->SetCaption(QStringLiteral("Стоп"));
    source->SpeedButton()->SetFontSize(14);
    source->SpeedButton()->SetBold(true);
    source->SpeedButton()->SetImageIndex(4);
    source->Actions.Add(MakeAction(3, QStringLiteral("ПЛК 1"), QString(), QStringLiteral("0")));
    source->Actions.Add(MakeAction(1, QStringLiteral("ПЛК 1"), QStringLiteral("Т"), QStringLiteral("1")));
    // TakeFrom copies the source's size, caption, font, picture and actions into the global
    // snapshot.
    ButtonClipboard.TakeFrom(*source);
    EXPECT_EQ(ButtonClipboard.Width, 140);

    // Each of three applies in a row succeeds: applying does not use up the button clipboard.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        TMapButton *b = Add(10 * i, 20 * i);
        EXPECT_TRUE(ApplyButtonClipboard(*b));
        TMapSpeedButton *s = b->SpeedButton();
        EXPECT_EQ(s->pos(), QPoint(10 * i, 20 * i)); // position is not carried
        EXPECT_EQ(s->size(), QSize(140, 40));
        EXPECT_EQ(s->Caption(), QStringLiteral("Стоп"));
        EXPECT_EQ(s->FontSize(), 14);
        EXPECT_TRUE(s->Bold());
        EXPECT_FALSE(s->Italic());
        EXPECT_EQ(s->ImageIndex(), 4);
        ASSERT_EQ(b->Actions.Count(), 2);
        // Each button gets its own copies of the actions, equal in value to the source's but
        // separate objects.
        EXPECT_NE(b->Actions.Get(0), source->Actions.Get(0)); // a copy of its own
        EXPECT_TRUE(SameButtonAction(*b->Actions.Get(1), *source->Actions.Get(1)));
    }
    // Destroying the source leaves the clipboard whole.
    list.DeleteButton(source->SpeedButton());
    EXPECT_EQ(ButtonClipboard.Actions.Count(), 2);

    // A snapshot of no size is never applied.
    TMapButtonState empty;
    empty.Width = 10;
    // Setting Width alone is not enough: ApplyTo returns false and the button keeps 96 x 32.
    EXPECT_FALSE(empty.ApplyTo(*fresh));
    EXPECT_EQ(fresh->SpeedButton()->size(), QSize(96, 32));
}

TEST_F(MapButtons, MouseReachesThePageAndNotTheBackgroundMenu)
{
    TMapButton *b = Add(10, 10);
    TMapSpeedButton *s = b->SpeedButton();
    std::vector<Qt::MouseButton> downs;
    QPoint downAt;
    Qt::KeyboardModifiers downMods;
    int ups = 0;
    // MouseDown carries the sending control, the button, the modifiers held at press time and the
    // position in the control's own coordinates.
    QObject::connect(s, &TMapSpeedButton::MouseDown, s,
                     [&](TMapElementControl *sender, Qt::MouseButton which, Qt::KeyboardModifiers mods, QPoint pos) {
                         EXPECT_EQ(sender, s);
                         downs.push_back(which);
                         downAt = pos;
                         downMods = mods;
                     });
    QObject::connect(s, &TMapSpeedButton::MouseUp, s, [&](TMapElementControl *, Qt::MouseButton, Qt::KeyboardModifiers, QPoint) {
        ++ups;
    });

    const QPoint local(5, 7);
    // The press holds Control while the release carries no modifier; only the press's modifiers
    // are checked.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), QPointF(s->mapToGlobal(local)), Qt::LeftButton,
                      Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(s, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(local), QPointF(s->mapToGlobal(local)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(s, &release);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0], Qt::LeftButton);
    EXPECT_EQ(downAt, local);
    EXPECT_EQ(downMods, Qt::ControlModifier);
    EXPECT_EQ(ups, 1);

    // The context-menu event sent to the button must not reach the canvas, whose ContextMenus
    // counter stays 0, so a right click on a button does not open the background menu.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, local, s->mapToGlobal(local));
    QApplication::sendEvent(s, &menu);
    EXPECT_EQ(canvas.ContextMenus, 0);
}

TEST(ButtonImages, PicturesAre24Square)
{
    const TButtonImageList &images = ImageList24();
    ASSERT_GE(images.Count(), 2);
    for (int i = 0; i < images.Count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(images.Image(i).size(), QSize(24, 24));
    }
    // Indices outside 0 to Count() - 1 yield a null QImage.
    EXPECT_TRUE(images.Image(-1).isNull());
    EXPECT_TRUE(images.Image(images.Count()).isNull());
    // Picture 0 stands for "no picture": empty. The others show something.
    const auto opaque = [](const QImage &img) {
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qAlpha(img.pixel(x, y)) != 0)
                    return true;
        return false;
    };
    EXPECT_FALSE(opaque(images.Image(0)));
    for (int i = 1; i < images.Count(); ++i)
        EXPECT_TRUE(opaque(images.Image(i))) << i;
}

} // namespace
