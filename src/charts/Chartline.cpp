/*
 * Keeps the lines of a chart. Each line names one source of values (control point, set point,
 * C-script variable, network variable, controller in/out or Lmr item), holds its points and
 * recorder, and mirrors its colour, pen and markers onto an optional series view. The line list
 * finds or adds lines without duplicates and queues reads on each controller's map task queue when
 * polled. It takes the answers back by line Id and saves and loads the lines as chart.ini
 * sections. A line keeps both the controller's Id and its IP: look-ups try the Id first and
 * refresh both from an IP match.
 */
#include "charts/Chartline.h"

#include "charts/Recordfile.h"
#include "plc/Cscriptvars.h"
#include "params/Viewnetvar.h"
#include "plc/Kor500.h"
#include "plc/Plc.h"
#include "plc/Utask.h"
#include "shell/Fastini.h"

#include <cmath>
#include <limits>

qint32 ChartLineCounter = 0;

qint32 NextChartLineId()
{
    // Past the largest number the count starts again from 1: an Id is never
    // 0 or negative.
    if (ChartLineCounter >= std::numeric_limits<qint32>::max())
        ChartLineCounter = 0;
    // For example, with the counter at the largest qint32 it is reset to 0, and this call returns
    // 1.
    return ++ChartLineCounter;
}

const std::array<TColor, 16> ChartSeriesPalette = {
    clRed,  clBlue, clFuchsia, clMaroon, clGreen, clBlack, clOlive, clNavy,
    clPurple, clTeal, clGray,  clSilver, clLime,  clYellow, clAqua, clSkyBlue,
};

TColor ChartLineColor(qint32 id)
{
    // The sum is taken in qint64 so id + 15 cannot overflow. Id 1 gives (1 + 15) % 16 = 0, which
    // is clRed, and Id 16 gives 15, which is clSkyBlue. The +16 correction below matters only for
    // negative Ids: -20 gives -5, then 11, which is clSilver.
    const qint64 at = (qint64(id) + 15) % 16;
    return ChartSeriesPalette[std::size_t(at < 0 ? at + 16 : at)];
}

void DeleteOlderPoints(TChartPointStore &store, TDateTime x)
{
    store.DeleteOlder(x);
}

QString ChartLineSection(const QString &prefix, int index)
{
    // For example, prefix "P_" and index 3 give "P_LINE_3"; the prefix carries its own separator.
    return prefix + QStringLiteral("LINE_") + QString::number(index);
}

// ---------------------------------------------------------------------------
// TChartLine

TChartLine::TChartLine(TChartSeriesHost *host, const TPlc *plc, const TParamSource &source, const QString &name)
    : Name(name), Id(NextChartLineId()), Source(source)
{
    // A network variable line records no controller, even when one is passed; PlcId and PlcIp then
    // keep their initial values.
    if (plc && Source.Type != pkNetVar) {
        PlcId = plc->State()->Id();
        PlcIp = plc->Ip();
    }
    // Source.IP follows PlcIp in every case, so both agree from the start.
    Source.IP = PlcIp;
    m_title = Name;
    // The colour comes from the Id, so lines made one after another get successive palette
    // colours.
    m_color = ChartLineColor(Id);
    // Without a host the line has no series, and the setters below then only store their value.
    if (host)
        m_series = host->CreateSeries(*this);
}

TChartLine::~TChartLine() = default;

void TChartLine::SetColor(TColor color)
{
    m_color = color;
    if (m_series)
        m_series->SetColor(color);
}

void TChartLine::SetPenWidth(int width)
{
    m_penWidth = width;
    if (m_series)
        m_series->SetPenWidth(width);
}

void TChartLine::SetPointsVisible(bool on)
{
    m_pointsVisible = on;
    if (m_series)
        m_series->SetPointsVisible(on);
}

void TChartLine::AddPoint(TDateTime t, double v)
{
    const double y = v * Mul;
    // Mul scales the value before it is stored. A point whose scaled value or time is NaN or
    // infinite is dropped from both the point store and the recorder.
    if (!std::isfinite(y) || !std::isfinite(t))
        return;
    const int index = Points.Add(t, y);
    Recorder.Add(t, y);
    // The series is told the store index that Add returned.
    if (m_series)
        m_series->PointAdded(index);
}

void TChartLine::StartRecord()
{
    // A second start while active returns here, so the held points are not copied into the
    // recorder twice.
    if (Recorder.Active())
        return;
    Recorder.SetActive(true);
    const int n = Points.Count();
    // The recorder grows by the shortfall so every point already held fits, and the points are
    // then copied in order. For example, 500 points with capacity 300 grow it by 200.
    if (n > Recorder.Capacity())
        Recorder.Grow(n - Recorder.Capacity());
    for (int i = 0; i < n; ++i)
        Recorder.Add(Points.X(i), Points.Y(i));
}

void TChartLine::StopRecord()
{
    Recorder.SetActive(false);
}

QString TChartLine::RecordSource(const TPlc *plc) const
{
    // A network variable line is described by its index and group key. Other lines use the
    // controller's title, or an empty text when the controller is not found.
    if (Source.Type == pkNetVar) {
        TNetVar key;
        key.Index = Source.NvIndex;
        key.Group = Source.NvGroup;
        return QStringLiteral("Сетевая переменная: ") + key.KeyText();
    }
    return plc ? plc->GetTitle() : QString();
}

void TChartLine::WriteRecord(TRecordOut &out, const TPlc *plc) const
{
    TRecordLineHead head;
    head.Name = DisplayName();
    head.Source = RecordSource(plc);
    head.Kind = quint8(KindCode());
    head.Color = m_color;
    // The pen width is clamped into one byte (300 becomes 255), and the point marker is written as
    // 1 or 0.
    head.PenWidth = quint8(qBound(0, m_penWidth, 255));
    head.Pointer = m_pointsVisible ? 1 : 0;
    head.Mul = Mul;
    WriteRecordLine(out, head, Recorder);
}

QString TChartLine::DisplayName() const
{
    // The shown name falls back from the user's name to the control point's caption, then to
    // "График".
    if (!Name.isEmpty())
        return Name;
    if (Source.Type == pkControlPoint && !Source.ControlPoint.Caption.isEmpty())
        return Source.ControlPoint.Caption;
    return QStringLiteral("График");
}

int TChartLine::KindCode() const
{
    // The types pkControlPoint..pkSetPoint map to Type - 1; any other type gives 5.
    return Source.Type >= pkControlPoint && Source.Type <= pkSetPoint ? Source.Type - 1 : 5;
}

void TChartLine::SaveToIni(TFastIni &ini, const QString &section, const QString &ip) const
{
    // The section is erased first because Ip, Mul, Pen and Pointer are written only in some cases;
    // otherwise keys from an earlier save would linger.
    ini.EraseSection(section);
    ini.WriteInteger(section, QStringLiteral("Type"), Source.Type);
    ini.WriteString(section, QStringLiteral("Name"), Name);
    if (Source.Type != pkNetVar)
        ini.WriteString(section, QStringLiteral("Ip"), ip);
    Source.SaveKindKeys(ini, section);
    // Mul, Pen and Pointer are omitted at their defaults, which LoadLine reads back as 1.0, 1 and
    // true.
    if (Mul != 1.0)
        ini.WriteFloat(section, QStringLiteral("Mul"), Mul);
    ini.WriteInteger(section, QStringLiteral("Color"), m_color);
    if (m_penWidth != 1)
        ini.WriteInteger(section, QStringLiteral("Pen"), m_penWidth);
    if (!m_pointsVisible)
        ini.WriteBool(section, QStringLiteral("Pointer"), false);
}

// ---------------------------------------------------------------------------
// TChartLineList: lines and look-ups

TChartLine *TChartLineList::Get(int index) const
{
    return index >= 0 && index < Count() ? m_lines[std::size_t(index)].get() : nullptr;
}

int TChartLineList::IndexOf(const TChartLine *line) const
{
    for (int i = 0; i < Count(); ++i)
        if (m_lines[std::size_t(i)].get() == line)
            return i;
    return -1;
}

TChartLine *TChartLineList::FindById(qint32 id) const
{
    for (const auto &line : m_lines)
        if (line->Id == id)
            return line.get();
    return nullptr;
}

bool TChartLineList::Remove(TChartLine *line)
{
    const int at = IndexOf(line);
    if (at < 0)
        return false;
    // Erasing the owning pointer destroys the line, so any pointer a caller still holds to it
    // dangles.
    m_lines.erase(m_lines.begin() + at);
    return true;
}

TChartLine *TChartLineList::FindBySeries(const TChartSeriesView *series) const
{
    if (!series)
        return nullptr;
    for (const auto &line : m_lines)
        if (line->Series() == series)
            return line.get();
    return nullptr;
}

TPlc *TChartLineList::FindPlc(TChartLine &line) const
{
    // Network variable lines, and a list without an environment, get null.
    if (!m_env || line.Type() == pkNetVar)
        return nullptr;
    if (TPlc *plc = m_env->FindPlcById(line.PlcId))
        return plc;
    // There is no controller with that Id, so the IP is tried. On a match the line takes that
    // controller's Id, IP and Source.IP, so later look-ups hit by Id.
    TPlc *plc = m_env->FindPlcByIp(line.PlcIp);
    if (plc) {
        line.PlcId = plc->State()->Id();
        line.PlcIp = plc->Ip();
        line.Source.IP = line.PlcIp;
    }
    return plc;
}

bool TChartLineList::SamePlc(TChartLine &line, const TPlc &plc) const
{
    if (line.Type() == pkNetVar)
        return false;
    // The cheap Id match comes first; otherwise the full look-up runs, which may relink the line
    // as FindPlc does.
    if (line.PlcId == plc.State()->Id())
        return true;
    return FindPlc(line) == &plc;
}

TChartLine *TChartLineList::Append(TChartSeriesHost *host, const TPlc *plc, const TParamSource &source,
                                   const QString &name)
{
    // At kMaxChartLines the list refuses and returns null, which callers treat as a full chart.
    if (Count() >= kMaxChartLines)
        return nullptr;
    m_lines.push_back(std::make_unique<TChartLine>(host, plc, source, name));
    // A line added while the list records starts recording at once, so it is not missing from the
    // record.
    if (m_recording)
        m_lines.back()->StartRecord();
    return m_lines.back().get();
}

void TChartLineList::StartRecord()
{
    m_recording = true;
    for (const auto &line : m_lines)
        line->StartRecord();
}

void TChartLineList::StopRecord()
{
    m_recording = false;
    for (const auto &line : m_lines)
        line->StopRecord();
}

void TChartLineList::WriteRecord(TRecordOut &out)
{
    for (const auto &line : m_lines)
        line->WriteRecord(out, FindPlc(*line));
}

qint64 TChartLineList::RecordDropped() const
{
    qint64 dropped = 0;
    // The sum of what every line's recorder has dropped.
    for (const auto &line : m_lines)
        dropped += line->Recorder.Dropped();
    return dropped;
}

// ---------------------------------------------------------------------------
// Find-or-add

TChartLine *TChartLineList::FindWp(TPlc &plc, const TControlPoint &point, int index) const
{
    // A control point line matches on index, caption and controller all together.
    for (const auto &line : m_lines)
        if (line->Type() == pkControlPoint && line->Source.WpIndex == index
            && line->Source.ControlPoint.Caption == point.Caption && SamePlc(*line, plc))
            return line.get();
    return nullptr;
}

TChartLine *TChartLineList::AddWp(TChartSeriesHost *host, TPlc &plc, const TControlPoint &point, int index)
{
    // An existing match is returned, so adding the same point twice yields one line.
    if (TChartLine *line = FindWp(plc, point, index))
        return line;
    TParamSource source;
    source.Type = pkControlPoint;
    source.ControlPoint = point;
    source.WpIndex = index;
    return Append(host, &plc, source, point.Caption);
}

TChartLine *TChartLineList::FindSp(TPlc &plc, const TSetPoint &point) const
{
    for (const auto &line : m_lines)
        if (line->Type() == pkSetPoint && line->Source.SetPoint.Index == point.Index
            && line->Source.SetPoint.Caption == point.Caption && SamePlc(*line, plc))
            return line.get();
    return nullptr;
}

TChartLine *TChartLineList::AddSp(TChartSeriesHost *host, TPlc &plc, const TSetPoint &point)
{
    if (TChartLine *line = FindSp(plc, point))
        return line;
    TParamSource source;
    source.Type = pkSetPoint;
    source.SetPoint = point;
    return Append(host, &plc, source, point.Caption);
}

TChartLine *TChartLineList::AddCVar(TChartSeriesHost *host, TPlc &plc, const TCScriptVar &var)
{
    // A C-script variable matches on its type and address, not on its name.
    for (const auto &line : m_lines)
        if (line->Type() == pkCScriptVar && line->Source.CScriptVar.Type == var.Type
            && line->Source.CScriptVar.Adr == var.Adr && SamePlc(*line, plc))
            return line.get();
    TParamSource source;
    source.Type = pkCScriptVar;
    source.CScriptVar.Assign(var);
    return Append(host, &plc, source, var.DisplayText());
}

TChartLine *TChartLineList::AddNetVar(TChartSeriesHost *host, qint32 index, quint16 group, const QString &name)
{
    // A network variable matches on index and group only; no controller is involved.
    for (const auto &line : m_lines)
        if (line->Type() == pkNetVar && line->Source.NvIndex == index && line->Source.NvGroup == group)
            return line.get();
    TParamSource source;
    source.Type = pkNetVar;
    source.NvIndex = index;
    source.NvGroup = group;
    return Append(host, nullptr, source, name);
}

TChartLine *TChartLineList::AddInOut(TChartSeriesHost *host, TPlc &plc, TIoChannel channel, const QString &name)
{
    for (const auto &line : m_lines)
        if (line->Type() == pkPlcInOut && line->Source.KorInOut == channel && SamePlc(*line, plc))
            return line.get();
    TParamSource source;
    source.Type = pkPlcInOut;
    source.KorInOut = channel;
    return Append(host, &plc, source, name);
}

TChartLine *TChartLineList::AddLmr(TChartSeriesHost *host, TPlc &plc, const TLmrItem &item)
{
    for (const auto &line : m_lines)
        if (line->Type() == pkLmrItem && line->Source.LmrItem.IsSameChannel(item) && SamePlc(*line, plc))
            return line.get();
    TParamSource source;
    source.Type = pkLmrItem;
    source.LmrItem = item;
    return Append(host, &plc, source, item.LmrName);
}

// ---------------------------------------------------------------------------
// Values

TChartLine *TChartLineList::FindAnswerLine(qint32 id, int kindA, int kindB) const
{
    TChartLine *line = FindById(id);
    // Answers arrive by line Id. A line since removed, or one of another kind, gets nothing.
    // Passing the same kind twice checks a single kind.
    if (!line || (line->Type() != kindA && line->Type() != kindB))
        return nullptr;
    return line;
}

void TChartLineList::SetFloatValue(qint32 id, float value)
{
    if (TChartLine *line = FindAnswerLine(id, pkControlPoint, pkSetPoint))
        line->AddPoint(Now(), double(value));
}

void TChartLineList::SetCVarValue(qint32 id, quint32 raw)
{
    if (TChartLine *line = FindAnswerLine(id, pkCScriptVar, pkCScriptVar))
        line->AddPoint(Now(), line->Source.CScriptVar.DecodeRaw(raw));
}

void TChartLineList::SetLmrValue(qint32 id, float value)
{
    if (TChartLine *line = FindAnswerLine(id, pkLmrItem, pkLmrItem))
        line->AddPoint(Now(), double(value));
}

void TChartLineList::Poll()
{
    for (const auto &line : m_lines)
        PollLine(*line);
}

void TChartLineList::PollLine(TChartLine &line)
{
    const TParamSource &s = line.Source;
    if (s.Type == pkNetVar) {
        const TNetVar *var = m_env ? m_env->FindNetVar(s.NvIndex, s.NvGroup) : nullptr;
        // A network variable is read straight from the environment, and only after it has had at
        // least one update. No request is sent.
        if (var && var->Updates > 0)
            line.AddPoint(Now(), double(var->Value));
        return;
    }
    // Types outside pkControlPoint..pkSetPoint are not polled.
    if (s.Type < pkControlPoint || s.Type > pkSetPoint)
        return;
    TPlc *plc = FindPlc(line);
    if (!plc || !plc->Reachable())
        return;
    // Inputs and outputs come from state the controller already holds, with no request. ptFbd and
    // ptKor use the I/O state when it is valid, and ptCScript uses the script status. Other
    // controller types give no point.
    if (s.Type == pkPlcInOut) {
        double value = 0;
        bool ok = false;
        if (plc->Type() == ptFbd || plc->Type() == ptKor)
            ok = plc->IoStateValid() && plc->IoState().GetChannelValue(s.KorInOut, value);
        else if (plc->Type() == ptCScript)
            ok = plc->CScriptStatus().GetChannelValue(s.KorInOut, value);
        if (ok)
            line.AddPoint(Now(), value);
        return;
    }
    // m_env is not null here, since FindPlc returns null without it. Each remaining kind queues a
    // read tagged with the line's Id, which SetFloatValue, SetCVarValue or SetLmrValue later
    // match.
    TMapTaskQueue *tasks = m_env->PlcTasks(plc);
    if (!tasks)
        return;
    // A refused add is normal: the line's last read is still out, or the
    // index lies outside its area (the adders check it).
    switch (s.Type) {
    case pkControlPoint:
        // A negative index means the point was never matched on this controller, so nothing is
        // asked.
        if (s.WpIndex >= 0)
            tasks->AddReadChartControlPoint(plc->State(), line.Id, s.WpIndex);
        break;
    case pkSetPoint:
        if (s.SetPoint.Index >= 0)
            tasks->AddReadChartSetPoint(plc->State(), line.Id, s.SetPoint.Index);
        break;
    case pkCScriptVar:
        // A variable that did not parse, or lies outside the C area, would
        // read the wrong bytes: the line stays but is not polled.
        if (s.CScriptVar.IsValidForWatch())
            tasks->AddReadChartCVar(plc->State(), line.Id, quint16(s.CScriptVar.Adr));
        break;
    case pkLmrItem:
        tasks->AddReadChartLmrValue(plc->State(), line.Id, s.LmrItem);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// chart.ini

bool TChartLineList::LoadLine(TChartSeriesHost *host, const TFastIni &ini, const QString &section)
{
    // False means the section is dropped without an error. This happens for a missing section, a
    // type outside the range, a controller line whose Ip is empty or on no map, or a full chart.
    if (!ini.SectionExists(section))
        return false;
    TParamSource source;
    source.Type = ini.ReadInteger(section, QStringLiteral("Type"), 0);
    if (source.Type < pkControlPoint || source.Type > pkSetPoint)
        return false;
    TPlc *plc = nullptr;
    if (source.Type != pkNetVar) {
        const QString ip = ini.ReadString(section, QStringLiteral("Ip"), QString());
        plc = ip.isEmpty() || !m_env ? nullptr : m_env->FindPlcByIp(ip);
        if (!plc)
            return false;
    }
    source.LoadKindKeys(ini, section);
    const QString name = ini.ReadString(section, QStringLiteral("Name"), QString());
    TChartLine *line = nullptr;
    switch (source.Type) {
    case pkControlPoint:
        // Control and set point lines call Append directly, so the line keeps every source key the
        // file gave.
        line = FindWp(*plc, source.ControlPoint, source.WpIndex);
        if (!line)
            line = Append(host, plc, source, source.ControlPoint.Caption);
        break;
    case pkCScriptVar:
        line = AddCVar(host, *plc, source.CScriptVar);
        break;
    case pkNetVar:
        line = AddNetVar(host, source.NvIndex, source.NvGroup, name);
        break;
    case pkPlcInOut:
        line = AddInOut(host, *plc, source.KorInOut, name);
        break;
    case pkLmrItem:
        line = AddLmr(host, *plc, source.LmrItem);
        break;
    case pkSetPoint:
        line = FindSp(*plc, source.SetPoint);
        if (!line)
            line = Append(host, plc, source, source.SetPoint.Caption);
        break;
    default:
        return false;
    }
    if (!line)
        return false;   // the chart is full
    // A repeated section finds the line loaded before it, whose name, factor and look this section
    // then overwrites.
    line->Name = name;
    const double mul = ini.ReadFloat(section, QStringLiteral("Mul"), 1.0);
    // A non-finite factor in the file falls back to 1.0.
    line->Mul = std::isfinite(mul) ? mul : 1.0;
    // Color is always saved; a missing key gives colour 0.
    line->SetColor(TColor(ini.ReadInteger(section, QStringLiteral("Color"), 0)));
    line->SetPenWidth(ini.ReadInteger(section, QStringLiteral("Pen"), 1));
    line->SetPointsVisible(ini.ReadBool(section, QStringLiteral("Pointer"), true));
    return true;
}

int TChartLineList::LoadFromIni(TChartSeriesHost *host, const TFastIni &ini, const QString &prefix)
{
    // Loading replaces the list and never merges into it. Lines loaded while the list records
    // start recording through Append.
    m_lines.clear();
    int k = 0;
    // Sections are read from 0 up, and the first missing number ends the load, so later sections
    // are not reached. A failed section does not count toward the limit.
    for (; Count() < kMaxChartLines && ini.SectionExists(ChartLineSection(prefix, k)); ++k)
        LoadLine(host, ini, ChartLineSection(prefix, k));
    int left = 0;
    // These are the sections still present after the list was full; their count is returned.
    for (; ini.SectionExists(ChartLineSection(prefix, k)); ++k)
        ++left;
    return left;
}

void TChartLineList::SaveToIni(TFastIni &ini, const QString &prefix) const
{
    for (int k = 0; k < Count(); ++k) {
        TChartLine &line = *m_lines[std::size_t(k)];
        // The controller's present address; one that is on no map now keeps
        // the address it had, so the line is not lost from the file.
        const TPlc *plc = FindPlc(line);
        // Lines are written as 0..Count()-1, so a saved file reloads without gaps.
        line.SaveToIni(ini, ChartLineSection(prefix, k), plc ? plc->Ip() : line.PlcIp);
    }
}

// ---------------------------------------------------------------------------
// Points, selection, controller changes

void TChartLineList::DeleteOlderPoints(TDateTime x)
{
    for (const auto &line : m_lines)
        if (line->Points.DeleteOlder(x) > 0 && line->Series())
            line->Series()->PointsDeleted(x);
}

bool TChartLineList::SetSelected(const TChartLine *selected)
{
    bool changed = false;
    for (const auto &line : m_lines) {
        // At most one line ends selected, and none when selected is null or not in the list. The
        // result says whether any flag changed; re-selecting the selected line gives false.
        const bool on = line.get() == selected;
        changed = changed || line->Selected != on;
        line->Selected = on;
    }
    return changed;
}

TChartLine *TChartLineList::GetSelected() const
{
    for (const auto &line : m_lines)
        if (line->Selected)
            return line.get();
    return nullptr;
}

void TChartLineList::RemovePlcLines(TPlc &plc)
{
    // The walk goes backward so erasing a line does not skip the next one.
    for (int i = Count() - 1; i >= 0; --i)
        if (SamePlc(*m_lines[std::size_t(i)], plc))
            m_lines.erase(m_lines.begin() + i);
}

void TChartLineList::RelinkControlPoints(TPlc &plc, const TControlPointList &points)
{
    for (int i = Count() - 1; i >= 0; --i) {
        TChartLine &line = *m_lines[std::size_t(i)];
        if (line.Type() != pkControlPoint || !SamePlc(line, plc))
            continue;
        TParamSource &s = line.Source;
        const TControlPoint *at = points.Get(s.WpIndex);
        // A line whose index still holds a point with the same caption is left as it is.
        if (at && at->Caption == s.ControlPoint.Caption)
            continue;
        for (int k = 0; k < points.Count(); ++k) {
            const TControlPoint *p = points.Get(k);
            // Otherwise the first point whose caption SameCaption matches takes the line over,
            // with its Divider. With no match the line keeps its old index.
            if (SameCaption(p->Caption, s.ControlPoint.Caption)) {
                s.WpIndex = k;
                s.ControlPoint.Divider = p->Divider;
                break;
            }
        }
    }
}

void TChartLineList::RelinkSetPoints(TPlc &plc, const TSetPointList &points)
{
    for (int i = Count() - 1; i >= 0; --i) {
        TChartLine &line = *m_lines[std::size_t(i)];
        if (line.Type() != pkSetPoint || !SamePlc(line, plc))
            continue;
        TSetPoint &sp = line.Source.SetPoint;
        const TSetPoint *at = points.Get(sp.Index);
        if (at && at->Caption == sp.Caption)
            continue;
        for (int k = 0; k < points.Count(); ++k) {
            const TSetPoint *p = points.Get(k);
            // A set point that moved also takes the new point's Divider and limits.
            if (SameCaption(p->Caption, sp.Caption)) {
                sp.Index = k;
                sp.Divider = p->Divider;
                sp.LowLimit = p->LowLimit;
                sp.UpperLimit = p->UpperLimit;
                break;
            }
        }
    }
}

void TChartLineList::RelinkCScriptVars(TPlc &plc, const TCScriptVarList &vars)
{
    for (int i = Count() - 1; i >= 0; --i) {
        TChartLine &line = *m_lines[std::size_t(i)];
        if (line.Type() != pkCScriptVar || !SamePlc(line, plc))
            continue;
        const TCScriptVar *found = vars.FindByName(line.Source.CScriptVar.Name);
        // C-script variables are matched by name, and the line is updated only when the found
        // variable differs from its own.
        if (found && !found->Equals(line.Source.CScriptVar))
            line.Source.CScriptVar.Assign(*found);
    }
}
