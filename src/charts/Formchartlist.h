#pragma once

#include "params/Chartdrop.h"
#include "plc/Workerresults.h"
#include "shell/Windowlist.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <vector>

class TChartEnvironment;
class TCScriptVarList;
class TFormChart;
class TPlc;

// The most chart windows a chart.ini opens. Each is a top-level window that
// polls its lines on a timer of its own; a project needing more than fit on
// any desktop is one that came from outside, not a user's. The windows
// beyond it are left out with a message naming the file.
constexpr int kMaxChartWindows = 64;

// Every live chart window of the program, in the order they were opened.
// The one way in for the rest of the program: the main window hands it the
// chart values of the map threads and saves, reopens and closes the windows
// with the project (chart.ini in the project folder); the map pages tell it
// about deleted controllers and re-read variables; the controller and
// variable windows add values through it (the registered chart interface).
// The windows are not owned: each frees itself when closed and leaves the
// list. User-interface thread only.
class TFormChartList : public TChartValueReceiver, public TProjectWindowList, public TChartDropTarget
{
public:
    // env: where lines find controllers; none: the maps of the program.
    explicit TFormChartList(TChartEnvironment *env = nullptr);
    ~TFormChartList() override;
    TFormChartList(const TFormChartList &) = delete;
    TFormChartList &operator=(const TFormChartList &) = delete;

    int Count() const { return int(m_windows.size()); }
    // None when index is out of range.
    TFormChart *Get(int index) const;
    // The first entry that is window leaves; nothing when it is not listed.
    void Remove(TFormChart *window);
    // A new window with that caption, appended (not shown). Chart windows
    // are top-level windows of their own whatever the owner.
    // Whether another window may be made: false, after a message to owner,
    // when the list holds kMaxChartWindows already (more would not come back
    // from chart.ini).
    bool RoomForWindow(QWidget *owner) const;
    TFormChart *Add(QWidget *owner, const QString &caption);
    void FillStrings(QStringList &strings) const;
    TFormChart *FindByCaption(const QString &caption) const;
    // "Окно графиков " n for the first n from 1 that no window has.
    QString NewCaption() const;

    // TChartValueReceiver
    void SetFloatValue(std::int32_t id, float value) override;
    void SetCVarValue(std::int32_t id, quint32 raw) override;
    void SetLmrValue(std::int32_t id, float value) override;
    void RelinkControlPoints(TPlc *plc, const TControlPointList &points) override;
    void RelinkSetPoints(TPlc *plc, const TSetPointList &points) override;
    void RemovePlcLines(TPlc *plc);
    void RelinkCScriptVars(TPlc *plc, const TCScriptVarList &vars);
    void RealignFrames();

    // chart.ini of the project folder, rewritten whole through a temporary
    // file; with no window the file goes. Until this project's windows were
    // read back (Restore) the file is left as it is, so a project closed
    // within its first second keeps its charts. False: why says why, the old
    // file is as it was.
    bool SaveToFile(QString *why = nullptr);
    // Opens a window per "CHART_" i section, shown, up to kMaxChartWindows
    // (a message names the file and how many it left); nothing without the
    // file.
    void LoadFromFile();
    // Closes every window and empties the list at once.
    void CloseAllWindows();
    // Whether the open project's chart.ini was read back (or the project
    // had none to read).
    bool Restored() const { return m_restored; }

    // TProjectWindowList
    void SaveState() override;
    void Restore() override;
    void CloseAll() override;
    void ProjectLoaded() override { RealignFrames(); }
    QString SaveError() const override { return m_saveError; }

    // TChartDropTarget
    void AddToChart(QWidget *owner, const TValueDrag &value) override;
    QWidget *ChartWindowAt(QPoint screenPoint) override;
    void DropDraggedValue(QWidget *window, QPoint screenPoint) override;
    void DropIntoNewWindow() override;

private:
    TChartEnvironment *m_env;
    std::vector<QPointer<TFormChart>> m_windows;
    bool m_restored = false;
    QString m_saveError;
};

// The program's list; none until InstallChartWindows made it.
extern TFormChartList *FormChartList;

// Makes FormChartList and registers it: the main window's chart list, the
// chart interface of the value windows, the map pages' chart hooks.
void InstallChartWindows();
// Closes every chart window and undoes InstallChartWindows.
void CloseAllAndFreeChartWindows();
// The main window's "Графики ...": the chosen chart window, or a new one
// with the caption typed, shown and brought to the front.
void OpenChartWindow(QWidget *owner);
