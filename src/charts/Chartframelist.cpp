#include "charts/Chartframelist.h"

#include "charts/Colorline.h"
#include "shell/Fastini.h"

#include <QBoxLayout>
#include <QVBoxLayout>

int ChartFrameCounter = 0;

namespace {
QString FrameSection(const QString &section, int index)
{
    return section + QStringLiteral("_FR_") + QString::number(index);
}
} // namespace

TChartFrameList::TChartFrameList(TChartEnvironment *env) : m_env(env) {}

TChartFrameList::~TChartFrameList()
{
    while (!m_frames.empty())
        Delete(0);
}

TChartFrame *TChartFrameList::Get(int index) const
{
    return ChartFrameAt(m_frames, index);
}

int TChartFrameList::IndexOf(const TChartFrame *frame) const
{
    return ChartFrameIndex(m_frames, frame);
}

TChartFrame *TChartFrameList::Add(QWidget *owner, const QString &caption)
{
    auto *frame = new TChartFrame(owner, m_env);
    ++ChartFrameCounter;
    frame->setObjectName(QStringLiteral("ChartFrame_") + QString::number(ChartFrameCounter));
    frame->SetCaption(caption);
    AppendChartFrame(m_frames, frame);
    frame->SetIndex(Count() - 1);
    Realign();
    if (owner) {
        frame->show();
        frame->Splitter()->show();
    }
    return frame;
}

void TChartFrameList::Delete(int index)
{
    DeleteChartFrame(m_frames, index);
}

void StackChartFrames(const std::vector<std::pair<QWidget *, QWidget *>> &frames)
{
    if (frames.empty())
        return;
    QWidget *owner = frames.front().first->parentWidget();
    if (!owner)
        return;
    auto *column = qobject_cast<QVBoxLayout *>(owner->layout());
    if (!column) {
        if (owner->layout())
            return;   // the owner lays out its children otherwise
        column = new QVBoxLayout(owner);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
    }
    while (QLayoutItem *item = column->takeAt(0))
        delete item;
    for (const auto &[frame, splitter] : frames) {
        column->addWidget(frame);
        if (splitter)
            column->addWidget(splitter);
    }
    column->addStretch(1);
}

void TChartFrameList::Realign()
{
    std::vector<std::pair<QWidget *, QWidget *>> column;
    for (TChartFrame *frame : m_frames)
        column.emplace_back(frame, frame->Splitter());
    StackChartFrames(column);
}

void TChartFrameList::Renumber()
{
    for (int i = 0; i < Count(); ++i)
        m_frames[std::size_t(i)]->SetIndex(i);
}

void TChartFrameList::SetCursor(TDateTime x)
{
    for (TChartFrame *frame : m_frames) {
        const TChartLine *first = frame->Lines().Get(0);
        if (!first)
            continue;
        TColorLine *cursor = frame->Cursor();
        if (x > 0) {
            const int p = frame->TimeToViewX(*first, x);
            cursor->SetPoints(p, 0, p, frame->Chart1View->height() - 24);
            cursor->show();
            cursor->raise();
        } else {
            cursor->hide();
        }
    }
}

TChartFrame *TChartFrameList::FrameAt(QPoint screenPos) const
{
    for (TChartFrame *frame : m_frames) {
        const QPoint origin = frame->mapToGlobal(QPoint(0, 0));
        if (screenPos.x() > origin.x() && screenPos.x() < origin.x() + frame->width() && screenPos.y() > origin.y()
            && screenPos.y() < origin.y() + frame->height())
            return frame;
    }
    return nullptr;
}

void TChartFrameList::SelectLine(const TChartLine *line)
{
    for (TChartFrame *frame : m_frames)
        if (frame->Lines().SetSelected(line))
            frame->PaintBox1->update();
}

void TChartFrameList::FillStrings(QStringList &strings) const
{
    strings.clear();
    for (int i = 0; i < Count(); ++i) {
        const QString &caption = m_frames[std::size_t(i)]->Caption();
        strings << (caption.isEmpty() ? QStringLiteral("График ") + QString::number(i + 1) : caption);
    }
}

bool TChartFrameList::RemoveLine(TChartLine *line)
{
    bool removed = false;
    for (TChartFrame *frame : m_frames)
        removed = frame->Lines().Remove(line) || removed;
    return removed;
}

void TChartFrameList::SetTimeRange(TDateTime minimum, TDateTime maximum)
{
    for (TChartFrame *frame : m_frames)
        frame->SetTimeRange(minimum, maximum);
}

void TChartFrameList::SetTimeFormat(const QString &mask)
{
    for (TChartFrame *frame : m_frames)
        frame->SetTimeFormat(mask);
}

void TChartFrameList::Poll()
{
    for (TChartFrame *frame : m_frames)
        frame->Poll();
}

void TChartFrameList::SetFloatValue(qint32 id, float value)
{
    for (TChartFrame *frame : m_frames)
        frame->Lines().SetFloatValue(id, value);
}

void TChartFrameList::SetCVarValue(qint32 id, quint32 raw)
{
    for (TChartFrame *frame : m_frames)
        frame->Lines().SetCVarValue(id, raw);
}

void TChartFrameList::SetLmrValue(qint32 id, float value)
{
    for (TChartFrame *frame : m_frames)
        frame->Lines().SetLmrValue(id, value);
}

void TChartFrameList::RemovePlcLines(TPlc &plc)
{
    for (TChartFrame *frame : m_frames)
        frame->RemovePlcLines(plc);
}

void TChartFrameList::RelinkControlPoints(TPlc &plc, const TControlPointList &points)
{
    for (TChartFrame *frame : m_frames)
        frame->RelinkControlPoints(plc, points);
}

void TChartFrameList::RelinkSetPoints(TPlc &plc, const TSetPointList &points)
{
    for (TChartFrame *frame : m_frames)
        frame->RelinkSetPoints(plc, points);
}

void TChartFrameList::RelinkCScriptVars(TPlc &plc, const TCScriptVarList &vars)
{
    for (TChartFrame *frame : m_frames)
        frame->RelinkCScriptVars(plc, vars);
}

void TChartFrameList::SaveToIni(TFastIni &ini, const QString &section) const
{
    for (int j = 0; j < Count(); ++j)
        m_frames[std::size_t(j)]->SaveToIni(ini, FrameSection(section, j));
}

void TChartFrameList::LoadFromIni(QWidget *owner, const TFastIni &ini, const QString &section)
{
    for (int j = 0; ini.SectionExists(FrameSection(section, j)); ++j) {
        TChartFrame *frame = Add(owner, QString());
        frame->LoadFromIni(ini, FrameSection(section, j));
    }
}
