#pragma once

#include "charts/Chartstore.h"
#include "charts/Recorder.h"
#include "params/Paramvalue.h"
#include "shell/Colors.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <limits>
#include <cstdint>
#include <memory>
#include <vector>

class TCScriptVarList;
class TFastIni;
class TMapTaskQueue;
class TNetVar;
class TPlc;
class TRecordOut;

// Chart lines: one controller value drawn over time in one chart, and the
// lines of one chart. A line knows where its value comes from (its kind and a
// copy of the source's description, TParamSource, the same keys as a map
// box), multiplies every value by Mul before it is drawn, keeps its points in
// its own store and owns the series that draws them. User-interface thread
// only; values reach a line by its Id (the map threads' answers) or are
// sampled by the frame's poll.

// Where lines find their controllers, the map thread of a controller and the
// network variables. The maps list stands behind it in the program
// (MapsChartEnvironment, charts/Chartenv.h); tests bring their own.
class TChartEnvironment
{
public:
    virtual ~TChartEnvironment() = default;
    // The controller on a map with that stable id; none when gone.
    virtual TPlc *FindPlcById(std::uint64_t id) = 0;
    // The first controller on any map with that address; none for none.
    virtual TPlc *FindPlcByIp(const QString &ip) = 0;
    // The task queue of the thread of the map that holds plc; none when the
    // controller is on no map or the map has no thread.
    virtual TMapTaskQueue *PlcTasks(TPlc *plc) = 0;
    // The network variable with that key; none when the list has none.
    virtual const TNetVar *FindNetVar(qint32 index, quint16 group) = 0;
};

// What draws a line: the chart's series for it, made by the chart that holds
// the line. It mirrors the line's look and follows its points.
class TChartSeriesView
{
public:
    virtual ~TChartSeriesView() = default;
    virtual void SetColor(TColor color) = 0;
    virtual void SetPenWidth(int width) = 0;
    virtual void SetPointsVisible(bool on) = 0;
    // The line's store got a point at index.
    virtual void PointAdded(int index) = 0;
    // The points at or before x left the store.
    virtual void PointsDeleted(TDateTime x) = 0;
    // Points left the store, from anywhere.
    void PointsDeleted() { PointsDeleted(std::numeric_limits<double>::infinity()); }
};

class TChartLine;

// The chart in which lines are made; it makes each line's series (title,
// colour, markers as the line has them when it is made).
class TChartSeriesHost
{
public:
    virtual ~TChartSeriesHost() = default;
    virtual std::unique_ptr<TChartSeriesView> CreateSeries(const TChartLine &line) = 0;
};

// The line counter of the whole program: 0 at start, never reset; each new
// line takes the next number as its Id (the first line of a run gets 1). Ids
// key the value answers of the map threads and are never stored.
extern qint32 ChartLineCounter;
qint32 NextChartLineId();

// The colours of new lines; line Id n takes entry (n + 15) mod 16, so line 1
// is red, line 2 blue and line 17 red again.
extern const std::array<TColor, 16> ChartSeriesPalette;
TColor ChartLineColor(qint32 id);

// Points older than or at x leave the store in one step.
void DeleteOlderPoints(TChartPointStore &store, TDateTime x);

// The most a chart window holds: charts in its stack, lines in one chart.
// Every chart is a whole chart widget with its axes and every line a series
// of its own, so these bound the time and memory a window takes; the window
// makes no more, and a chart.ini or a record that asks for more is refused
// beyond them (a record with more was made by no chart window).
constexpr int kMaxChartFrames = 64;
constexpr int kMaxChartLines = 64;

class TChartLine
{
public:
    // A line of the kind of source.Type (1..6) for a controller (none for
    // kind 3): takes the next Id and its colour, keeps the controller's
    // stable id and address, and has its series made by host (none: no
    // series, as in tests of the model alone).
    TChartLine(TChartSeriesHost *host, const TPlc *plc, const TParamSource &source, const QString &name);
    ~TChartLine();
    TChartLine(const TChartLine &) = delete;
    TChartLine &operator=(const TChartLine &) = delete;

    QString Name;          // may be empty (DisplayName)
    const qint32 Id;
    // The controller: its stable id, and its address for when the id finds
    // none (a controller moved to another map is a new object). Never a
    // pointer: a controller deleted or moved leaves nothing dangling here.
    std::uint64_t PlcId = 0;
    QString PlcIp;
    TParamSource Source;   // Type is the kind; only the kind's fields count
    double Mul = 1.0;
    bool Selected = false;
    TChartPointStore Points;
    // Every point since the recording started; active only while recording.
    TSeriesBuffer Recorder;

    int Type() const { return Source.Type; }
    // The series title, the name the line had when it was made; it never
    // changes afterwards.
    const QString &Title() const { return m_title; }
    TColor Color() const { return m_color; }
    int PenWidth() const { return m_penWidth; }
    bool PointsVisible() const { return m_pointsVisible; }
    void SetColor(TColor color);
    void SetPenWidth(int width);
    void SetPointsVisible(bool on);
    TChartSeriesView *Series() const { return m_series.get(); }

    // (t, v x Mul) joins the store, and the recorder while it records; a
    // value that is not a finite number (before or after the multiplier)
    // adds nothing.
    void AddPoint(TDateTime t, double v);

    // Recording: StartRecord switches the recorder on and copies every point
    // of the store into it, the first one too (nothing when it records
    // already); StopRecord releases the recorded points.
    void StartRecord();
    void StopRecord();
    // The line's block of a record file: display name, source text (the
    // title of plc, the controller found for the line; "Сетевая переменная: "
    // and the key for a network variable), look, Mul and the recorded points.
    void WriteRecord(TRecordOut &out, const TPlc *plc) const;
    QString RecordSource(const TPlc *plc) const;

    // Name; else for a control point its caption; else "График".
    QString DisplayName() const;
    // Type - 1 for kinds 1..6, else 5: the picture of the kind and the kind
    // byte of a record file.
    int KindCode() const;

    // The line's keys; ip is the address to store (kinds other than 3).
    void SaveToIni(TFastIni &ini, const QString &section, const QString &ip) const;

private:
    QString m_title;
    TColor m_color = clBlack;
    int m_penWidth = 1;
    bool m_pointsVisible = true;
    std::unique_ptr<TChartSeriesView> m_series;
};

class TChartLineList
{
public:
    // env: where controllers are looked up (none: no controller is found).
    explicit TChartLineList(TChartEnvironment *env = nullptr) : m_env(env) {}
    TChartLineList(const TChartLineList &) = delete;
    TChartLineList &operator=(const TChartLineList &) = delete;

    TChartEnvironment *Environment() const { return m_env; }

    int Count() const { return int(m_lines.size()); }
    // None when index < 0 or index >= Count().
    TChartLine *Get(int index) const;
    int IndexOf(const TChartLine *line) const;
    TChartLine *FindById(qint32 id) const;
    // False when the line is not here; else it is freed with its series.
    bool Remove(TChartLine *line);
    void Clear() { m_lines.clear(); }
    TChartLine *FindBySeries(const TChartSeriesView *series) const;

    // The line's controller, looked up again: by its stable id, else by its
    // address (the line then takes the new id and address). None when
    // neither finds one, and always for kind 3.
    TPlc *FindPlc(TChartLine &line) const;

    // Find-or-add: the first line with the kind's identity is returned
    // unchanged, else a new line is appended; none when the list already
    // holds kMaxChartLines lines. Identity: control point and
    // set point by controller, index and exact caption; variable by
    // controller, type and address; network variable by index and group;
    // input or output by controller and channel; KOR channel by controller
    // and IsSameChannel.
    TChartLine *AddWp(TChartSeriesHost *host, TPlc &plc, const TControlPoint &point, int index);
    TChartLine *FindWp(TPlc &plc, const TControlPoint &point, int index) const;
    TChartLine *AddSp(TChartSeriesHost *host, TPlc &plc, const TSetPoint &point);
    TChartLine *FindSp(TPlc &plc, const TSetPoint &point) const;
    TChartLine *AddCVar(TChartSeriesHost *host, TPlc &plc, const TCScriptVar &var);
    TChartLine *AddNetVar(TChartSeriesHost *host, qint32 index, quint16 group, const QString &name);
    TChartLine *AddInOut(TChartSeriesHost *host, TPlc &plc, TIoChannel channel, const QString &name);
    TChartLine *AddLmr(TChartSeriesHost *host, TPlc &plc, const TLmrItem &item);

    // A value answered by a map thread for line Id, plotted at Now(): float
    // for kinds 1 and 6, raw C variable bytes for kind 2 (decoded by the
    // line's variable), float for kind 5. A line of another kind, an Id no
    // line has, and a value that is no finite number add nothing.
    void SetFloatValue(qint32 id, float value);
    void SetCVarValue(qint32 id, quint32 raw);
    void SetLmrValue(qint32 id, float value);

    // One tick: a read request per line that needs one, queued on the map
    // thread of the line's controller when that controller is reachable
    // (a refusal, e.g. a read still outstanding, is normal); values held in
    // the program (network variables, I/O state, Z-Urirez status) are added
    // at once. Never polled: a set point without an index, a variable that is
    // not valid for watching.
    void Poll();

    // Line sections: the section of line k is prefix + "LINE_" + k.
    // LoadLine: false, nothing added, for a missing section, a kind outside
    // 1..6, an address on no map or a full list. LoadFromIni frees every
    // line, then reads the sections from 0 while they exist, passing over
    // those that give no line so that the lines after them are kept, until
    // the list holds kMaxChartLines; it returns how many sections were left
    // then.
    bool LoadLine(TChartSeriesHost *host, const TFastIni &ini, const QString &section);
    int LoadFromIni(TChartSeriesHost *host, const TFastIni &ini, const QString &prefix);
    void SaveToIni(TFastIni &ini, const QString &prefix) const;

    void DeleteOlderPoints(TDateTime x);

    // Selected of every line := whether it is that line; true when a flag
    // changed.
    bool SetSelected(const TChartLine *line);
    TChartLine *GetSelected() const;

    // Every line at once; a line appended while the list records starts
    // recording then, with what its store holds.
    void StartRecord();
    void StopRecord();
    bool Recording() const { return m_recording; }
    // The line blocks in list order, each line's controller looked up again.
    void WriteRecord(TRecordOut &out);
    // Points the lines' recorders had to drop for want of memory.
    qint64 RecordDropped() const;

    // The controller's lists were read again: lines of that controller find
    // their records again by caption (by name for variables). Only the
    // copied records change.
    void RemovePlcLines(TPlc &plc);
    void RelinkControlPoints(TPlc &plc, const TControlPointList &points);
    void RelinkSetPoints(TPlc &plc, const TSetPointList &points);
    void RelinkCScriptVars(TPlc &plc, const TCScriptVarList &vars);

private:
    bool SamePlc(TChartLine &line, const TPlc &plc) const;
    TChartLine *Append(TChartSeriesHost *host, const TPlc *plc, const TParamSource &source, const QString &name);
    TChartLine *FindAnswerLine(qint32 id, int kindA, int kindB) const;
    void PollLine(TChartLine &line);

    TChartEnvironment *m_env = nullptr;
    std::vector<std::unique_ptr<TChartLine>> m_lines;
    bool m_recording = false;
};

// "LINE_" after a frame's section: no separator ("CHART_0_FR_1LINE_2").
QString ChartLineSection(const QString &prefix, int index);
