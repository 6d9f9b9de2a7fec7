// Where the live chart window's lines come in and what reaches them: a value
// added to a chosen chart or a new one (also by dropping it), and the
// controllers' values and changes handed on to the lines.

#include "charts/Ufchart.h"

#include "charts/Ufselchartframe.h"
#include "params/Valuedrag.h"
#include "shell/Dialogs.h"

namespace {

constexpr int kDiscreteFrameHeight = 80;
constexpr TIoChannel kLastDiscreteChannel = 21;

} // namespace

// ---------------------------------------------------------------------------
// Adding lines

TChartLine *TFormChart::AddValue(const TValueDrag &value)
{
    if (value.Kind < pkControlPoint || value.Kind > pkSetPoint)
        return nullptr;
    // The controller must still be there before the question is asked, and
    // again after it: the chooser is modal and the map goes on meanwhile.
    if (value.Kind != pkNetVar && !FindPlc(value.PlcId))
        return nullptr;
    // SelectChartFrame asks which chart the line goes to. A negative answer adds nothing, 0 asks
    // for a new chart, and k above 0 names the chart at index k - 1; for example, k = 2 is
    // Frames->Get(1), the second chart.
    const int k = SelectChartFrame(this, *Frames);
    if (k < 0)
        return nullptr;
    TChartFrame *frame = k > 0 ? Frames->Get(k - 1) : nullptr;
    // The question is modal, so the chosen chart may be gone by the time it is answered. Then
    // nothing is added, rather than silently making a new chart.
    if (k > 0 && !frame)
        return nullptr;
    return AddValueToFrame(frame, value);
}

TChartLine *TFormChart::AddValueToFrame(TChartFrame *frame, const TValueDrag &value)
{
    // A network variable is reached by index and group, not through a controller, so it needs no
    // PlcId lookup.
    if (value.Kind == pkNetVar)
        return AddNetVarToFrame(frame, value.NetVarIndex, value.NetVarGroup, value.Name);
    // The controller is looked up again by its id after the question. A controller removed while
    // the chooser was open gets no line.
    TPlc *plc = FindPlc(value.PlcId);
    if (!plc)
        return nullptr;
    switch (value.Kind) {
    case pkControlPoint: return AddWpToFrame(frame, *plc, value.ControlPoint, value.ControlPointIndex);
    case pkCScriptVar: return AddCVarToFrame(frame, *plc, value.CScriptVar);
    case pkPlcInOut: return AddInOutToFrame(frame, *plc, value.InOut, value.Name);
    case pkLmrItem: return AddLmrToFrame(frame, *plc, value.LmrItem);
    case pkSetPoint: return AddSpToFrame(frame, *plc, value.SetPoint);
    default: return nullptr;
    }
}

TChartLine *TFormChart::AddWp(TPlc &plc, const TControlPoint &point, int index)
{
    // Each Add* entry point packs its arguments into a TValueDrag and goes through AddValue. This
    // gives it the same kind check, controller checks and chart question as a dropped or dragged
    // value.
    TValueDrag value;
    value.Kind = pkControlPoint;
    value.SetPlc(&plc);
    value.ControlPoint = point;
    value.ControlPointIndex = index;
    return AddValue(value);
}

TChartLine *TFormChart::AddSp(TPlc &plc, const TSetPoint &point)
{
    TValueDrag value;
    value.Kind = pkSetPoint;
    value.SetPlc(&plc);
    value.SetPoint = point;
    return AddValue(value);
}

TChartLine *TFormChart::AddCVar(TPlc &plc, const TCScriptVar &var)
{
    TValueDrag value;
    value.Kind = pkCScriptVar;
    value.SetPlc(&plc);
    value.CScriptVar.Assign(var);
    return AddValue(value);
}

TChartLine *TFormChart::AddNetVar(int index, int group, const QString &name)
{
    TValueDrag value;
    value.Kind = pkNetVar;
    value.NetVarIndex = index;
    value.NetVarGroup = group;
    value.Name = name;
    return AddValue(value);
}

TChartLine *TFormChart::AddInOut(TPlc &plc, TIoChannel channel, const QString &name)
{
    TValueDrag value;
    value.Kind = pkPlcInOut;
    value.SetPlc(&plc);
    value.InOut = channel;
    value.Name = name;
    return AddValue(value);
}

TChartLine *TFormChart::AddLmr(TPlc &plc, const TLmrItem &item)
{
    TValueDrag value;
    value.Kind = pkLmrItem;
    value.SetPlc(&plc);
    value.LmrItem = item;
    return AddValue(value);
}

TChartFrame *TFormChart::NewFrameFor()
{
    // When the window already holds kMaxChartFrames charts, the user is told and no chart is made.
    // The caller then adds no line.
    if (Frames->Count() >= kMaxChartFrames) {
        ShowMessageError(this, QStringLiteral("Окно графиков вмещает не больше ") + QString::number(kMaxChartFrames)
                                   + QStringLiteral(" графиков: новый график не добавлен."),
                         QStringLiteral("Ошибка"));
        return nullptr;
    }
    TChartFrame *frame = Frames->Add(FramesBox, QString());
    // Charts made while recording start their recorders at once, so their points reach the record
    // written by the stop.
    if (m_recording)
        frame->Lines().StartRecord();
    return frame;
}

TChartLine *TFormChart::LineAdded(TChartLine *line)
{
    // A null line here means the chart's own add refused it. The caller gets null as well.
    if (!line) {
        // The chart already held as many lines as one chart can.
        ShowMessageError(this, QStringLiteral("График вмещает не больше ") + QString::number(kMaxChartLines)
                                   + QStringLiteral(" линий: линия не добавлена."),
                         QStringLiteral("Ошибка"));
        return nullptr;
    }
    // A line was added, so the time axis rule is applied as forced for this tick. The time format
    // and the line list are then brought up to date so the new line shows in the list.
    UpdateTimeRange(true);
    ApplyTimeFormat();
    FillLineList();
    return line;
}

TChartLine *TFormChart::AddToFrame(TChartFrame *frame, const std::function<TChartLine *(TChartFrame &)> &add)
{
    if (!frame)
        frame = NewFrameFor();
    // When no chart was made, nothing is added and LineAdded is not called, so only the
    // chart-limit message is shown.
    if (!frame)
        return nullptr;
    return LineAdded(add(*frame));
}

TChartLine *TFormChart::AddWpToFrame(TChartFrame *frame, TPlc &plc, const TControlPoint &point, int index)
{
    return AddToFrame(frame, [&](TChartFrame &target) { return target.AddWp(plc, point, index); });
}

TChartLine *TFormChart::AddSpToFrame(TChartFrame *frame, TPlc &plc, const TSetPoint &point)
{
    return AddToFrame(frame, [&](TChartFrame &target) { return target.AddSp(plc, point); });
}

TChartLine *TFormChart::AddCVarToFrame(TChartFrame *frame, TPlc &plc, const TCScriptVar &var)
{
    return AddToFrame(frame, [&](TChartFrame &target) { return target.AddCVar(plc, var); });
}

TChartLine *TFormChart::AddNetVarToFrame(TChartFrame *frame, int index, int group, const QString &name)
{
    return AddToFrame(frame, [&](TChartFrame &target) { return target.AddNetVar(index, quint16(group), name); });
}

TChartLine *TFormChart::AddInOutToFrame(TChartFrame *frame, TPlc &plc, TIoChannel channel, const QString &name)
{
    // This path does not use AddToFrame because the discrete shaping applies only to a chart made
    // here. A chart that was given keeps its height and scale.
    if (!frame) {
        frame = NewFrameFor();
        if (!frame)
            return nullptr;
        // A discrete input or output: a low chart with room above 1 and
        // below 0.
        if (channel <= kLastDiscreteChannel) {
            // For example, channel 5 gets a new chart 80 high with a fixed axis from -0.1 to 1.1,
            // while channel 22 gets an ordinary new chart.
            frame->setFixedHeight(kDiscreteFrameHeight);
            frame->SetScale(false, -0.1, 1.1);
        }
    }
    return LineAdded(frame->AddInOut(plc, channel, name));
}

TChartLine *TFormChart::AddLmrToFrame(TChartFrame *frame, TPlc &plc, const TLmrItem &item)
{
    return AddToFrame(frame, [&](TChartFrame &target) { return target.AddLmr(plc, item); });
}

TChartFrame *TFormChart::FrameAt(QPoint screenPos) const
{
    return Frames->FrameAt(screenPos);
}

void TFormChart::DropDraggedValue(TChartFrame *frame)
{
    // A chart that has left the list meanwhile is not used; the value goes to a new chart instead.
    if (frame && Frames->IndexOf(frame) < 0)
        frame = nullptr;
    // The value held in ValueDrag is added without a question, and the returned line is not kept.
    AddValueToFrame(frame, ValueDrag);
}

// ---------------------------------------------------------------------------
// Values and controllers

void TFormChart::SetFloatValue(qint32 id, float value)
{
    // Values are handed to the chart list by id; which lines take a value is decided there.
    Frames->SetFloatValue(id, value);
}

void TFormChart::SetCVarValue(qint32 id, quint32 raw)
{
    Frames->SetCVarValue(id, raw);
}

void TFormChart::SetLmrValue(qint32 id, float value)
{
    Frames->SetLmrValue(id, value);
}

void TFormChart::RemovePlcLines(TPlc &plc)
{
    Frames->RemovePlcLines(plc);
    // The line list is refilled after the controller's lines are removed, so its rows are rebuilt
    // from the lines that remain.
    FillLineList();
}

void TFormChart::RealignFrames()
{
    Frames->Realign();
}

void TFormChart::RelinkCScriptVars(TPlc &plc, const TCScriptVarList &vars)
{
    // Only the charts are relinked here; the line list is not refilled.
    Frames->RelinkCScriptVars(plc, vars);
}

void TFormChart::RelinkControlPoints(TPlc &plc, const TControlPointList &points)
{
    Frames->RelinkControlPoints(plc, points);
}

void TFormChart::RelinkSetPoints(TPlc &plc, const TSetPointList &points)
{
    Frames->RelinkSetPoints(plc, points);
}
