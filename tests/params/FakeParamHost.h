#pragma once

#include "params/Paramhost.h"
#include "params/Tparam.h"
#include "plc/Plc.h"

#include <QWidget>

#include <vector>

namespace kortest {

// The map page as the parameter boxes see it: a widget to sit on, one map's
// controllers, and counters of what the boxes asked for.
class TFakeParamHost : public TParamHost
{
public:
    TFakeParamHost() : Plcs(nullptr) { Widget.resize(800, 600); }

    QWidget *ParamParent() override { return &Widget; }
    void WireParam(TParameter *box) override { Wired.push_back(box); }
    TPlc *FindPlcByIp(const QString &ip) const override { return Plcs.FindByIp(ip); }
    TPlc *FindPlcById(std::uint64_t id) const override { return Plcs.FindById(id); }
    void SetMapsModified() override { ++Modified; }

    // A reachable controller of the given type at that address.
    TPlc *AddPlc(const QString &ip, int type = ptFbd)
    {
        TPlc *plc = Plcs.FindOrAddByIp(ip);
        plc->SetType(type);
        plc->SetReachable(true);
        return plc;
    }

    QWidget Widget;
    TPlcList Plcs;
    std::vector<TParameter *> Wired;
    int Modified = 0;
};

} // namespace kortest
