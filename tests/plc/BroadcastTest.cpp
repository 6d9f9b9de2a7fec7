#include <gtest/gtest.h>

#include "plc/Broadcast.h"
#include "plc/Localaddr.h"

#include <net/if.h>

TEST(Broadcast, TargetIsTheLimitedBroadcastUnlessMapped)
{
    EXPECT_EQ(BroadcastTarget(3301), (TSocketAddress{TIpAddress{{255, 255, 255, 255}}, 3301}));
    // The mapping receives the standard target, so port 3301 comes back here as 3302 on the
    // loopback broadcast address.
    SetBroadcastTargetMap([](const TSocketAddress &standard) {
        return TSocketAddress{TIpAddress{{127, 255, 255, 255}}, quint16(standard.Port + 1)};
    });
    EXPECT_EQ(BroadcastTarget(3301), (TSocketAddress{TIpAddress{{127, 255, 255, 255}}, 3302}));
    // An empty function removes the mapping and restores the limited broadcast.
    SetBroadcastTargetMap({});
    EXPECT_EQ(BroadcastTarget(1030), (TSocketAddress{TIpAddress{{255, 255, 255, 255}}, 1030}));
}

TEST(Broadcast, InterfaceOfALocalAddressComesFromTheAdapterList)
{
    TNetAdapter lo;
    lo.Name = QStringLiteral("lo");
    lo.Addresses = {{TIpAddress{{127, 0, 0, 1}}, TIpAddress{{255, 0, 0, 0}}}};
    TNetAdapter ghost;
    ghost.Name = QStringLiteral("kor-no-such0");
    ghost.Addresses = {{TIpAddress{{10, 9, 8, 7}}, TIpAddress{{255, 255, 255, 0}}}};
    SetAdapterProvider([=] { return std::vector<TNetAdapter>{lo, ghost}; });
    // lo is both in the list and known to the system, so the index matches if_nametoindex.
    EXPECT_EQ(LocalInterfaceIndex(TIpAddress{{127, 0, 0, 1}}), int(if_nametoindex("lo")));
    // Not in the list, though the system would bind it: the list decides.
    EXPECT_EQ(LocalInterfaceIndex(TIpAddress{{127, 0, 0, 2}}), 0);
    // In the list, but the system has no such interface.
    EXPECT_EQ(LocalInterfaceIndex(TIpAddress{{10, 9, 8, 7}}), 0);
    // Clears the provider so later tests see the real adapter list.
    SetAdapterProvider({});
}
