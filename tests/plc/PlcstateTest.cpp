/*
 * Checks TPlcSharedState, the block through which the UI and a controller thread exchange requests
 * and data. Ids are unique, event requests are clamped to 0..280 and served once, and a counter
 * set by one thread and taken by another is never lost or doubled. Block and list getters return
 * copies, so neither side holds the other's storage.
 */
#include <gtest/gtest.h>

#include "plc/Plcstate.h"

#include <thread>

TEST(PlcSharedState, IdsAreUniqueAndEventRequestsClamped)
{
    TPlcSharedState a, b;
    EXPECT_NE(a.Id(), b.Id());

    const struct { int asked, kept; } kCases[] = {{0, 0}, {1, 1}, {280, 280}, {281, 280}, {100000, 280}, {-5, 0}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.asked);
        a.RequestEvents(c.asked);
        EXPECT_EQ(a.TakeEventCount(), c.kept);
        EXPECT_EQ(a.TakeEventCount(), 0) << "a request is served once";
    }
}

TEST(PlcSharedState, RequestTakenOnceWhileAnotherThreadSetsIt)
{
    // The UI sets requests while the thread takes them: every request that was
    // set is taken exactly once, never lost or doubled.
    TPlcSharedState s;
    constexpr int kRounds = 2000;
    std::atomic<int> taken{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // Keeps taking after done is set until the last request is gone, so none is left untaken.
        while (!done.load() || s.ControlPointValueCount.load() != 0)
            if (TPlcSharedState::TakeCount(s.ControlPointValueCount) != 0)
                ++taken;
    });
    for (int i = 0; i < kRounds; ++i) {
        // Waits for the previous request to be taken before storing the next, so each of the 2000
        // stores is one distinct request.
        while (s.ControlPointValueCount.load() != 0)
            std::this_thread::yield();
        s.ControlPointValueCount.store(3);
    }
    done = true;
    worker.join();
    EXPECT_EQ(taken.load(), kRounds);
}

TEST(PlcSharedState, BlocksAreCopiesAndKorListIsASnapshot)
{
    TPlcSharedState s;
    TPlcSharedState::TIdentBytes ident{};
    ident[0] = 7;
    s.SetIdent(ident);
    auto copy = s.Ident();
    copy[0] = 9;
    EXPECT_EQ(s.Ident()[0], 7);
    s.ClearIdent();
    EXPECT_EQ(s.Ident()[0], 0);

    s.SetLmrValueItems({TPlcSharedState::TLmrItemBytes{}, TPlcSharedState::TLmrItemBytes{}});
    const auto snapshot = s.LmrValueItems();
    s.SetLmrValueItems({});
    EXPECT_EQ(snapshot.size(), 2u) << "a window replacing the list leaves the thread's snapshot alone";
    EXPECT_TRUE(s.LmrValueItems().empty());
}
