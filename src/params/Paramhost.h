#pragma once

#include <cstdint>

class QString;
class QWidget;
class TParameter;
class TPlc;

// What the parameter boxes of a map and their list need of the map page that
// holds them. The map page implements it; tests give a small fake. User-
// interface thread only.
class TParamHost
{
public:
    virtual ~TParamHost() = default;

    // The widget the boxes sit on (the page's scroll area contents); boxes
    // made without one have no parent.
    virtual QWidget *ParamParent() = 0;
    // Connects a new box's signals (mouse, double click, context menu) to
    // the page's handlers.
    virtual void WireParam(TParameter *box) = 0;

    // The first controller with that IP text on any map of the project, maps
    // in page order and controllers in list order; none when there is none.
    virtual TPlc *FindPlcByIp(const QString &ip) const = 0;
    // The controller with that stable identity (TPlcSharedState::Id) on any
    // map of the project; none once it was deleted. A box holds only the
    // identity of its controller, so a deleted controller can never leave it
    // with a dangling link.
    virtual TPlc *FindPlcById(std::uint64_t id) const = 0;

    // Marks the project's maps modified (the program then asks to save).
    virtual void SetMapsModified() = 0;
};
