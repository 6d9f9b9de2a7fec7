/*
 * Holds the one installed TMapsHost in a file-level pointer and forwards page queries, page
 * activation and project saving to it, returning null or -1 or doing nothing while none is
 * installed. ApplyLocalInterfaceAddress walks MapsList and hands the address to every map page
 * that has a thread.
 */
#include "maps/Mapshost.h"

#include "maps/Mapslist.h"
#include "maps/Ufrmap.h"
#include "plc/Localaddr.h"
#include "plc/Umapthread.h"

namespace {

TMapsHost *g_host = nullptr;

} // namespace

void SetMapsHost(TMapsHost *host)
{
    g_host = host;
}

TMapsHost *MapsHost()
{
    return g_host;
}

TFrameMap *CurrentMapPage()
{
    const TMapItem *map = g_host ? g_host->GetCurrentMap() : nullptr;
    return map ? map->Frame() : nullptr;
}

int GetActivePageIndex()
{
    return g_host ? g_host->ActivePageIndex() : -1;
}

void SetActivePageIndex(int index)
{
    if (g_host)
        g_host->ActivatePage(index);
}

void SaveCurrentProject()
{
    if (g_host)
        g_host->SaveProject();
}

void ApplyLocalInterfaceAddress(const QString &address)
{
    LocalInterfaceAddress = address;
    for (int i = 0; i < MapsList.Count(); ++i) {
        const TMapItem *map = MapsList.Get(i);
        const TFrameMap *frame = map ? map->Frame() : nullptr;
        // Maps without a page, and pages without a thread, are skipped.
        if (TMapThread *thread = frame ? frame->Thread() : nullptr)
            thread->SetLocalInterfaceAddress(address);
    }
}
