#include <gtest/gtest.h>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "common/FakeDialogs.h"
#include "maps/MapsFixture.h"
#include "maps/Ufrmap.h"
#include "maps/Unstack.h"
#include "plc/Plc.h"
#include "plc/Umapthread.h"

using kortest::TFakeDialogs;

namespace {

// A map element of the tests: a position, whether a map holds it, and
// whether it was destroyed.
struct TFakeItem
{
    int x = 0;
    int y = 0;
    bool onMap = true;
    bool destroyed = false;
    bool refuseRestore = false;
};

// Behaves as the real elements do: it holds its item while the item is off
// its map, and destroys the item when it goes holding it.
class TFakeElement : public TUndoElement
{
public:
    explicit TFakeElement(std::shared_ptr<TFakeItem> item, bool holds = false)
        : m_item(std::move(item)), m_holds(holds)
    {
    }
    ~TFakeElement() override
    {
        if (m_holds)
            m_item->destroyed = true;
    }

    bool GetPos(int &left, int &top) const override
    {
        if (m_item->destroyed)
            return false;
        left = m_item->x;
        top = m_item->y;
        return true;
    }
    void SetPos(int left, int top) override
    {
        m_item->x = left;
        m_item->y = top;
    }
    bool CheckRestore() override { return !m_holds || !m_item->refuseRestore; }
    void Restore() override
    {
        if (!m_holds)
            return;
        m_holds = false;
        m_item->onMap = true;
    }
    void Remove() override
    {
        if (!m_item->onMap)
            return;
        m_item->onMap = false;
        m_holds = true;
    }
    bool SameAs(const TUndoElement &other) const override
    {
        const auto *fake = dynamic_cast<const TFakeElement *>(&other);
        return fake && fake->m_item == m_item;
    }

private:
    std::shared_ptr<TFakeItem> m_item;
    bool m_holds;
};

std::unique_ptr<TUndoElement> Element(const std::shared_ptr<TFakeItem> &item, bool holds = false)
{
    return std::make_unique<TFakeElement>(item, holds);
}

// A drag of item by dx, recorded as the page records it.
void Drag(TUndoStack &stack, const std::shared_ptr<TFakeItem> &item, int dx)
{
    const int left = item->x;
    const int top = item->y;
    item->x += dx;
    stack.BeginStep(ukMove);
    stack.AddAt(Element(item), left, top);
    stack.EndStep();
}

} // namespace

// ---------------------------------------------------------------------------
// The stack

TEST(UndoStack, MovesThatEndWhereTheyBeganRecordNothing)
{
    TUndoStack stack;
    auto a = std::make_shared<TFakeItem>();
    Drag(stack, a, 0);
    EXPECT_FALSE(stack.CanUndo());
    EXPECT_EQ(stack.Step(0).Kind, ukNone);
    EXPECT_TRUE(stack.Step(0).Entries.empty());
}

TEST(UndoStack, RepeatedMovesOfOneElementMergeAndOthersDoNot)
{
    TUndoStack stack;
    auto a = std::make_shared<TFakeItem>();
    auto b = std::make_shared<TFakeItem>();

    // Three drags of A: one step, one undo back to where A stood first.
    Drag(stack, a, 10);
    Drag(stack, a, 10);
    Drag(stack, a, 10);
    EXPECT_EQ(stack.Current(), 1);
    EXPECT_EQ(stack.Redo(), 1);   // nothing to redo right after the drags
    EXPECT_EQ(a->x, 30);
    ASSERT_TRUE(stack.Undo());
    EXPECT_EQ(a->x, 0);
    EXPECT_EQ(stack.Redo(), 1);
    EXPECT_EQ(a->x, 30);

    // A, B, A: three steps.
    TUndoStack fresh;
    Drag(fresh, a, 1);
    Drag(fresh, b, 1);
    Drag(fresh, a, 1);
    EXPECT_EQ(fresh.Current(), 3);
}

TEST(UndoStack, FiftySlotsKeepFortyNineSteps)
{
    TUndoStack stack;
    auto a = std::make_shared<TFakeItem>();
    auto b = std::make_shared<TFakeItem>();
    // A and B in turn, so that no two moves merge: 60 steps.
    for (int i = 0; i < 60; ++i)
        Drag(stack, i % 2 == 0 ? a : b, 1);
    EXPECT_EQ(stack.Current(), TUndoStack::kStepCount - 1);

    int undone = 0;
    while (stack.Undo())
        ++undone;
    EXPECT_EQ(undone, 49);
    EXPECT_EQ(stack.Current(), 0);
    // The 11 oldest steps are gone: A keeps its moves 0, 2, .. 10, B its
    // moves 1, 3, .. 9.
    EXPECT_EQ(a->x, 6);
    EXPECT_EQ(b->x, 5);

    // Redo all the way: every step comes back, the last slot stays free.
    for (int i = 0; i < 60; ++i)
        stack.Redo();
    EXPECT_EQ(stack.Current(), TUndoStack::kStepCount - 1);
    EXPECT_EQ(a->x, 30);
    EXPECT_EQ(b->x, 30);
}

TEST(UndoStack, DeletedElementsLiveInTheirStepAndGoWithIt)
{
    TUndoStack stack;
    auto created = std::make_shared<TFakeItem>();
    auto deleted = std::make_shared<TFakeItem>();
    auto other = std::make_shared<TFakeItem>();

    stack.BeginStep(ukCreate);
    stack.Add(Element(created));
    stack.EndStep();
    // Undoing the creation takes the element off its map, kept.
    ASSERT_TRUE(stack.Undo());
    EXPECT_FALSE(created->onMap);
    EXPECT_FALSE(created->destroyed);
    // A new step drops the undone one and with it the element; redo has
    // nothing to bring back.
    Drag(stack, other, 5);
    EXPECT_TRUE(created->destroyed);
    EXPECT_EQ(stack.Redo(), 1);
    EXPECT_FALSE(created->onMap);

    // A delete: the caller takes the element off, the step holds it.
    deleted->onMap = false;
    stack.BeginStep(ukDelete);
    stack.Add(Element(deleted, true));
    stack.EndStep();
    ASSERT_TRUE(stack.Undo());
    EXPECT_TRUE(deleted->onMap);
    EXPECT_EQ(stack.Redo(), 2);
    EXPECT_FALSE(deleted->onMap);
    EXPECT_FALSE(deleted->destroyed);

    // Emptied: what the steps held is destroyed; undo changes nothing more.
    stack.ClearFrom(0);
    EXPECT_TRUE(deleted->destroyed);
    const int x = other->x;
    while (stack.Undo()) {
    }
    EXPECT_EQ(other->x, x);
    EXPECT_FALSE(deleted->onMap);
}

TEST(UndoStack, RefusedRestoreLeavesTheStepWhereItIs)
{
    TUndoStack stack;
    auto item = std::make_shared<TFakeItem>();
    item->onMap = false;
    stack.BeginStep(ukDelete);
    stack.Add(Element(item, true));
    stack.EndStep();

    item->refuseRestore = true;
    EXPECT_FALSE(stack.Undo());
    EXPECT_EQ(stack.Current(), 1);
    EXPECT_FALSE(item->onMap);

    item->refuseRestore = false;
    EXPECT_TRUE(stack.Undo());
    EXPECT_TRUE(item->onMap);

    // The same for the redo of a creation.
    stack.ClearFrom(0);
    while (stack.Undo()) {
    }
    auto created = std::make_shared<TFakeItem>();
    stack.BeginStep(ukCreate);
    stack.Add(Element(created));
    stack.EndStep();
    ASSERT_TRUE(stack.Undo());
    created->refuseRestore = true;
    EXPECT_EQ(stack.Redo(), 0);
    EXPECT_FALSE(created->onMap);
}

// ---------------------------------------------------------------------------
// Controllers on map pages

namespace {

class UndoStackPlc_ : public kortest::TMapsFixture
{
protected:
    void SetUp() override
    {
        TMapsFixture::SetUp();
        Reset();
        // Restores restart map threads: keep them quiet on loopback.
        SetMapThreadSetup([](TMapThread &thread) { thread.SetCycleTime(60000); });
    }

    void TearDown() override
    {
        Reset();
        MapsList.Clear();
        SetMapThreadSetup({});
        TMapsFixture::TearDown();
    }

    static void Reset()
    {
        UndoStack.ClearFrom(0);
        while (UndoStack.CanUndo())
            UndoStack.Undo();
    }

    static TPlc *PutPlc(TMapItem *map, const QString &ip, const QString &name)
    {
        TPlc *plc = map->Plcs()->FindOrAddByIp(ip);
        plc->SetName(name);
        plc->SetFolder(name);
        return plc;
    }

    static void Delete(TPlc *plc)
    {
        TFrameMap *frame = MapsList.FindByPlc(plc)->Frame();
        frame->PopupComponent = dynamic_cast<QWidget *>(plc->Icon());
        frame->pmPlcDeleteClick();
    }

    static bool StackEmpty()
    {
        for (int i = 0; i < TUndoStack::kStepCount; ++i)
            if (UndoStack.Step(i).Kind != ukNone || !UndoStack.Step(i).Entries.empty())
                return false;
        return true;
    }
};

} // namespace

TEST_F(UndoStackPlc_, DeletingAMapEmptiesTheStack)
{
    TMapItem *first = AddMap(QStringLiteral("a"), QStringLiteral("a"));
    TMapItem *second = AddMap(QStringLiteral("b"), QStringLiteral("b"));
    TPlc *p = PutPlc(first, QStringLiteral("127.0.0.51"), QStringLiteral("P"));
    TPlc *q = PutPlc(second, QStringLiteral("127.0.0.52"), QStringLiteral("Q"));
    PutPlc(second, QStringLiteral("127.0.0.53"), QStringLiteral("R"));
    QPointer<QWidget> pIcon = dynamic_cast<QWidget *>(p->Icon());
    QPointer<QWidget> qIcon = dynamic_cast<QWidget *>(q->Icon());
    Delete(p);
    Delete(q);
    ASSERT_EQ(UndoStack.Current(), 2);

    // The deleted controllers go before their pages' controls do.
    MapsList.Delete(0);
    EXPECT_TRUE(StackEmpty());
    EXPECT_TRUE(pIcon.isNull());
    EXPECT_TRUE(qIcon.isNull());
    while (UndoStack.Undo()) {
    }
    EXPECT_EQ(second->Plcs()->Count(), 1);

    // The page left can still record and undo.
    Delete(second->Plcs()->Get(0));
    EXPECT_EQ(second->Plcs()->Count(), 0);
    ASSERT_TRUE(UndoStack.Undo());
    EXPECT_EQ(second->Plcs()->Count(), 1);
}

TEST_F(UndoStackPlc_, RestoreIsRefusedWhileItsAddressNameOrFolderIsTaken)
{
    TMapItem *map = AddMap(QStringLiteral("a"), QStringLiteral("a"));
    TMapItem *other = AddMap(QStringLiteral("b"), QStringLiteral("b"));
    TPlc *p = PutPlc(map, QStringLiteral("127.0.0.51"), QStringLiteral("P"));
    TPlc *q = PutPlc(other, QStringLiteral("127.0.0.52"), QStringLiteral("Q"));
    Delete(p);

    const struct {
        const char *label;
        std::function<void()> take;
        std::function<void()> giveBack;
        const char *says;
    } kCases[] = {
        {"address", [&] { q->SetIp(QStringLiteral("127.0.0.51")); },
         [&] { q->SetIp(QStringLiteral("127.0.0.52")); }, "IP адрес 127.0.0.51"},
        {"name", [&] { q->SetName(QStringLiteral("p")); }, [&] { q->SetName(QStringLiteral("Q")); }, "название"},
        {"folder", [&] { q->SetFolder(QStringLiteral("P")); }, [&] { q->SetFolder(QStringLiteral("Q")); },
         "каталог \"P\""},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        TFakeDialogs dialogs;
        c.take();
        EXPECT_FALSE(UndoStack.Undo());
        EXPECT_EQ(UndoStack.Current(), 1);
        EXPECT_EQ(map->Plcs()->Count(), 0);
        ASSERT_EQ(dialogs.calls.size(), 1u);
        EXPECT_EQ(dialogs.calls[0].caption, QStringLiteral("Внимание"));
        EXPECT_TRUE(dialogs.calls[0].text.contains(QString::fromUtf8(c.says))) << dialogs.calls[0].text.toStdString();
        c.giveBack();
    }

    ASSERT_TRUE(UndoStack.Undo());
    EXPECT_EQ(map->Plcs()->IndexOf(p), 0);
    EXPECT_FALSE(p->State()->Removed);
    EXPECT_NE(map->Frame()->Thread(), nullptr);
}
