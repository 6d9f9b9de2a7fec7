/*
 * Supplies the chart tests with a TChartEnvironment built from in-memory maps. Each map owns a
 * controller list and a task queue. Lookups by id, by address or by controller object walk the
 * maps in the order they were added and return the first hit, or null. AddPlc finds or adds a
 * controller on a chosen map and sets its type and reachability. The inline builders fill only the
 * fields the tests compare, and every map shares one network variable list.
 */
#pragma once

// What the chart tests share: an environment of "maps" (controller lists,
// each with its own task queue or map thread) and the network variables.

#include "charts/Chartline.h"
#include "params/Viewnetvar.h"
#include "plc/Plc.h"
#include "plc/Utask.h"

#include <map>
#include <memory>
#include <vector>

namespace charttest {

class TFakeMaps : public TChartEnvironment
{
public:
    struct TMap
    {
        std::unique_ptr<TPlcList> Plcs = std::make_unique<TPlcList>(nullptr);
        std::unique_ptr<TMapTaskQueue> OwnQueue = std::make_unique<TMapTaskQueue>();
        TMapTaskQueue *Queue = nullptr;   // the map thread's, or OwnQueue
    };

    TFakeMaps() { AddMap(); }

    // Queue first points at the map's own queue. The returned reference stays valid after later
    // maps are added, because the vector holds each map through a unique_ptr.
    TMap &AddMap()
    {
        maps.push_back(std::make_unique<TMap>());
        maps.back()->Queue = maps.back()->OwnQueue.get();
        return *maps.back();
    }
    // There is no bounds check, so i must name a map already added. Map 0 exists from
    // construction.
    TMap &Map(int i) { return *maps[std::size_t(i)]; }
    // A second call with the same address returns the existing controller and overwrites its type
    // and reachability.
    TPlc *AddPlc(const QString &ip, int type = ptFbd, bool reachable = true, int map = 0)
    {
        TPlc *plc = Map(map).Plcs->FindOrAddByIp(ip);
        plc->SetType(type);
        plc->SetReachable(reachable);
        return plc;
    }

    TPlc *FindPlcById(std::uint64_t id) override
    {
        for (const auto &m : maps)
            if (TPlc *plc = m->Plcs->FindById(id))
                return plc;
        return nullptr;
    }
    TPlc *FindPlcByIp(const QString &ip) override
    {
        for (const auto &m : maps)
            if (TPlc *plc = m->Plcs->FindByIp(ip))
                return plc;
        return nullptr;
    }
    // Matches by object identity, so a controller that no list holds any more gets a null queue.
    TMapTaskQueue *PlcTasks(TPlc *plc) override
    {
        for (const auto &m : maps)
            if (m->Plcs->IndexOf(plc) >= 0)
                return m->Queue;
        return nullptr;
    }
    const TNetVar *FindNetVar(qint32 index, quint16 group) override { return netVars.Find(index, group); }

    std::vector<std::unique_ptr<TMap>> maps;
    TNetVarList netVars;
};

inline TControlPoint ControlPoint(const QString &caption, quint32 divider = 1)
{
    TControlPoint p;
    p.Caption = caption;
    p.Divider = divider;
    return p;
}

inline TSetPoint SetPoint(const QString &caption, int index, quint32 divider = 1)
{
    TSetPoint p;
    p.Caption = caption;
    p.Index = index;
    p.Divider = divider;
    return p;
}

inline TCScriptVar CVar(const QString &name, int type, int adr, int size = 0)
{
    TCScriptVar v;
    v.Name = name;
    v.Type = type;
    v.Adr = adr;
    v.Size = size;
    return v;
}

// ParamType and Access are fixed at 1 and the data type defaults to 8. Only the name and read
// address vary between items.
inline TLmrItem Lmr(const QString &name, quint16 read, quint8 dataType = 8)
{
    TLmrItem item;
    item.LmrName = name;
    item.AddressRead = read;
    item.ParamType = 1;
    item.DataType = dataType;
    item.Access = 1;
    return item;
}

} // namespace charttest
