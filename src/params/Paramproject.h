#pragma once

#include "plc/Plcdata.h"

#include <QStringList>

#include <cstdint>

class QString;
class QWidget;
class TCScriptVar;
class TMapThread;
class TParameter;
class TPlc;

// A map page as the windows of values see it when they put a value on it:
// a network variable, a Z-Urirez variable or a controller's input or output
// becomes a parameter box. The map page implements it. UI thread only.
class TValuePage
{
public:
    virtual ~TValuePage() = default;
    // New boxes for the value, placed as the page places new boxes; none
    // when the page refused it.
    virtual TParameter *AddNetVarParam(int index, int group, const QString &name) = 0;
    virtual TParameter *AddCScriptVarParam(TPlc *plc, const TCScriptVar &var) = 0;
    virtual TParameter *AddPlcInOutParam(TPlc *plc, TIoChannel channel, const QString &title) = 0;
    // A box for the value being dragged (ValueDrag), its corner at x, y of
    // DropCanvas.
    virtual void AddDraggedValue(int x, int y) = 0;
    // The widget whose coordinates AddDraggedValue takes.
    virtual QWidget *DropCanvas() const = 0;
};

// The open project as the windows of values see it: its controllers on every
// map, its modified flag, the thread that polls a controller and the map page
// the user looks at. The maps list implements it and installs itself; with
// none installed there is no controller and no page. UI thread only.
class TParamProject
{
public:
    virtual ~TParamProject() = default;
    // The controller with that stable identity on any map; none once it was
    // deleted.
    virtual TPlc *FindPlcById(std::uint64_t id) const = 0;
    // The first controller with that IP text or name, maps in page order and
    // controllers in list order; none when there is none.
    virtual TPlc *FindPlcByIp(const QString &ip) const = 0;
    virtual TPlc *FindPlcByName(const QString &name) const = 0;
    // Every controller's name, and its title as the lists show it, in the
    // same order.
    virtual QStringList PlcNames() const = 0;
    virtual QStringList PlcTitles() const = 0;
    // Marks the project's maps modified (the program then asks to save).
    virtual void SetModified() = 0;
    // The thread that polls the map holding plc; none when it has none.
    virtual TMapThread *MapThreadOf(const TPlc *plc) const = 0;
    // The page of the active map; none when no map is shown.
    virtual TValuePage *CurrentPage() const = 0;
};

// Installs project (not owned; null uninstalls).
void SetParamProject(TParamProject *project);
TParamProject *ParamProject();

// The steps above through the installed project: no controller, no names
// and no change when none is installed.
TPlc *ProjectPlcById(std::uint64_t id);
TPlc *ProjectPlcByIp(const QString &ip);
TPlc *ProjectPlcByName(const QString &name);
void SetProjectModified();
