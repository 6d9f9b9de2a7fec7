/*
 * Binds the chart code's environment interface to the program's globals. Controller look-ups go to
 * MapsList and network variable look-ups to NetVars. A controller's task queue is reached through
 * its map item, that item's page and the page's thread.
 */
#include "charts/Chartenv.h"

#include "maps/Mapslist.h"
#include "maps/Ufrmap.h"
#include "params/Viewnetvar.h"

namespace {

class TMapsChartEnvironment : public TChartEnvironment
{
public:
    TPlc *FindPlcById(std::uint64_t id) override { return MapsList.FindPlcById(id); }
    TPlc *FindPlcByIp(const QString &ip) override { return MapsList.FindPlcByIp(ip); }
    // Returns null at the first missing link: no controller, no map holding it, no page, or no
    // thread.
    TMapTaskQueue *PlcTasks(TPlc *plc) override
    {
        const TMapItem *map = plc ? MapsList.FindByPlc(plc) : nullptr;
        const TFrameMap *page = map ? map->Frame() : nullptr;
        TMapThread *thread = page ? page->Thread() : nullptr;
        return thread ? &thread->Tasks() : nullptr;
    }
    const TNetVar *FindNetVar(qint32 index, quint16 group) override { return NetVars.Find(index, group); }
};

} // namespace

TChartEnvironment *MapsChartEnvironment()
{
    static TMapsChartEnvironment env;
    return &env;
}
