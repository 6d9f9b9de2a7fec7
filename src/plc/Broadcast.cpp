/*
 * Holds the broadcast target map under a mutex, so any thread may replace it or resolve a port's
 * target, and maps a local address to its system interface index.
 */
#include "plc/Broadcast.h"

#include "plc/Localaddr.h"

#include <mutex>

#include <net/if.h>

namespace {

std::mutex gMapMutex;
TBroadcastTargetMap gMap;

} // namespace

void SetBroadcastTargetMap(TBroadcastTargetMap map)
{
    std::lock_guard lock(gMapMutex);
    gMap = std::move(map);
}

TSocketAddress BroadcastTarget(quint16 port)
{
    const TSocketAddress standard{TIpAddress{{255, 255, 255, 255}}, port};
    TBroadcastTargetMap map;
    {
        std::lock_guard lock(gMapMutex);
        // The map is copied under the lock and called outside it, so a slow map never holds up
        // other threads.
        map = gMap;
    }
    return map ? map(standard) : standard;
}

int LocalInterfaceIndex(const TIpAddress &ip)
{
    for (const TNetAdapter &adapter : LocalAdapters()) {
        for (const TIfAddress &a : adapter.Addresses) {
            if (a.Address == ip)
                return int(::if_nametoindex(adapter.Name.toLocal8Bit().constData()));
        }
    }
    return 0;
}
