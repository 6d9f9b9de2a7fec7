#pragma once

#include "plc/Socket.h"

#include <functional>

// The one place that says where the broadcast protocols (network variables,
// device search, KOR-500 search) send, and which local interface an address
// belongs to.
//
// The program broadcasts to the limited broadcast address 255.255.255.255 at
// the protocol's port. Tests, and a start option that lets the searches be
// tried against the simulator, put a map in place that turns that target into
// another one (127.255.255.255, a test peer's port). Interfaces come from the
// adapter list of Localaddr.h, which is replaceable the same way.

// Takes the standard target (255.255.255.255:port) and gives the one to use.
using TBroadcastTargetMap = std::function<TSocketAddress(const TSocketAddress &standard)>;

// Puts map in place; an empty one restores the standard target. Any thread.
void SetBroadcastTargetMap(TBroadcastTargetMap map);
// 255.255.255.255:port, or what the map in place makes of it. Any thread.
TSocketAddress BroadcastTarget(quint16 port);

// The system's index of the interface that holds the local address ip, found
// in the adapter list (LocalAdapters()); 0 when no adapter holds it or the
// system knows no interface of that name.
int LocalInterfaceIndex(const TIpAddress &ip);
