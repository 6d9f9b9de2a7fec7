/*
 * Builds the live chart window's frame list on top of TChartFrameColumn. Frames are made with the
 * list's environment. Most calls pass a value, a controller change or a chart.ini section on to
 * every frame, top to bottom. Saving and loading number the frame sections from 0 under the
 * window's section, so a file's frames load back in their saved order.
 */
#include "charts/Chartframelist.h"

#include "shell/Fastini.h"

int ChartFrameCounter = 0;

namespace {
QString FrameSection(const QString &section, int index)
{
    // For example, section "CHART" and index 2 give "CHART_FR_2".
    return section + QStringLiteral("_FR_") + QString::number(index);
}
} // namespace

TChartFrameList::TChartFrameList(TChartEnvironment *env) : m_env(env) {}

TChartFrame *TChartFrameList::Add(QWidget *owner, const QString &caption)
{
    auto *frame = new TChartFrame(owner, m_env);
    // The counter goes up before it is used, so the first frame of the run is "ChartFrame_1".
    ++ChartFrameCounter;
    return Append(frame, owner, QStringLiteral("ChartFrame_") + QString::number(ChartFrameCounter), caption);
}

void TChartFrameList::SetCursor(TDateTime x)
{
    ShowCursors(x, 24);
}

TChartFrame *TChartFrameList::FrameAt(QPoint screenPos) const
{
    for (TChartFrame *frame : Frames()) {
        const QPoint origin = frame->mapToGlobal(QPoint(0, 0));
        // The comparisons are strict, so a point on a frame's edge or in a gap between frames
        // gives null.
        if (screenPos.x() > origin.x() && screenPos.x() < origin.x() + frame->width() && screenPos.y() > origin.y()
            && screenPos.y() < origin.y() + frame->height())
            return frame;
    }
    return nullptr;
}

void TChartFrameList::SelectLine(const TChartLine *line)
{
    // SetSelected also clears the selection in frames that held another line. Only frames whose
    // flags changed repaint.
    for (TChartFrame *frame : Frames())
        if (frame->Lines().SetSelected(line))
            frame->PaintBox1->update();
}

void TChartFrameList::FillStrings(QStringList &strings) const
{
    strings.clear();
    for (int i = 0; i < Count(); ++i) {
        const QString &caption = Get(i)->Caption();
        strings << (caption.isEmpty() ? QStringLiteral("График ") + QString::number(i + 1) : caption);
    }
}

bool TChartFrameList::RemoveLine(TChartLine *line)
{
    bool removed = false;
    // Remove is called before the OR, so every frame is asked even after one of them has removed
    // the line.
    for (TChartFrame *frame : Frames())
        removed = frame->Lines().Remove(line) || removed;
    return removed;
}

void TChartFrameList::Poll()
{
    for (TChartFrame *frame : Frames())
        frame->Poll();
}

void TChartFrameList::SetFloatValue(qint32 id, float value)
{
    for (TChartFrame *frame : Frames())
        frame->Lines().SetFloatValue(id, value);
}

void TChartFrameList::SetCVarValue(qint32 id, quint32 raw)
{
    for (TChartFrame *frame : Frames())
        frame->Lines().SetCVarValue(id, raw);
}

void TChartFrameList::SetLmrValue(qint32 id, float value)
{
    for (TChartFrame *frame : Frames())
        frame->Lines().SetLmrValue(id, value);
}

void TChartFrameList::RemovePlcLines(TPlc &plc)
{
    for (TChartFrame *frame : Frames())
        frame->RemovePlcLines(plc);
}

void TChartFrameList::RelinkControlPoints(TPlc &plc, const TControlPointList &points)
{
    for (TChartFrame *frame : Frames())
        frame->RelinkControlPoints(plc, points);
}

void TChartFrameList::RelinkSetPoints(TPlc &plc, const TSetPointList &points)
{
    for (TChartFrame *frame : Frames())
        frame->RelinkSetPoints(plc, points);
}

void TChartFrameList::RelinkCScriptVars(TPlc &plc, const TCScriptVarList &vars)
{
    for (TChartFrame *frame : Frames())
        frame->RelinkCScriptVars(plc, vars);
}

void TChartFrameList::SaveToIni(TFastIni &ini, const QString &section) const
{
    for (int j = 0; j < Count(); ++j)
        Get(j)->SaveToIni(ini, FrameSection(section, j));
}

TChartFrameList::TLeftOut TChartFrameList::LoadFromIni(QWidget *owner, const TFastIni &ini, const QString &section)
{
    TLeftOut left;
    int j = 0;
    // Count() includes frames already in the list, so loading into a non-empty list loads fewer
    // frames. The first missing section number ends loading. If kMaxChartFrames were 4 with
    // sections 0..5 present, frames 0..3 would load and Frames would be 2.
    for (; Count() < kMaxChartFrames && ini.SectionExists(FrameSection(section, j)); ++j) {
        TChartFrame *frame = Add(owner, QString());
        // The line sections each frame could not take add up in Lines.
        left.Lines += frame->LoadFromIni(ini, FrameSection(section, j));
    }
    for (; ini.SectionExists(FrameSection(section, j)); ++j)
        ++left.Frames;
    return left;
}
