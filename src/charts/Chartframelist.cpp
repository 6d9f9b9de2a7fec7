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
        Delete(Count() - 1);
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
    AppendChartFrameToColumn(frame, frame->Splitter());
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

namespace {

// The owner's column of frames, made when it has no layout yet; none when
// it lays out its children otherwise.
QVBoxLayout *FrameColumn(QWidget *owner)
{
    if (!owner)
        return nullptr;
    if (auto *column = qobject_cast<QVBoxLayout *>(owner->layout()))
        return column;
    if (owner->layout())
        return nullptr;
    auto *column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

} // namespace

void AppendChartFrameToColumn(QWidget *frame, QWidget *splitter)
{
    QVBoxLayout *column = FrameColumn(frame->parentWidget());
    if (!column)
        return;
    // Above the stretch that closes the column, when it has one.
    int at = column->count();
    if (at > 0 && column->itemAt(at - 1)->spacerItem())
        --at;
    column->insertWidget(at, frame);
    if (splitter)
        column->insertWidget(at + 1, splitter);
    if (at == column->count() - (splitter ? 2 : 1))
        column->addStretch(1);
}

void StackChartFrames(const std::vector<std::pair<QWidget *, QWidget *>> &frames)
{
    if (frames.empty())
        return;
    QVBoxLayout *column = FrameColumn(frames.front().first->parentWidget());
    if (!column)
        return;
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

TChartFrameList::TLeftOut TChartFrameList::LoadFromIni(QWidget *owner, const TFastIni &ini, const QString &section)
{
    TLeftOut left;
    int j = 0;
    for (; Count() < kMaxChartFrames && ini.SectionExists(FrameSection(section, j)); ++j) {
        TChartFrame *frame = Add(owner, QString());
        left.Lines += frame->LoadFromIni(ini, FrameSection(section, j));
    }
    for (; ini.SectionExists(FrameSection(section, j)); ++j)
        ++left.Frames;
    return left;
}
