/*
 * Builds and drives one chart of the record viewer. AddLine pushes each line and its tag onto two
 * parallel vectors, so index i of m_lines and of m_tags names the same line. A record's points
 * arrive whole: PointsLoaded rebuilds every series and then rescales, and the automatic axis spans
 * every stored y value. Handlers reach the viewer through the owning window (Viewer) and do
 * nothing anywhere else. A plain press on a point fills the viewer's line controls and opens the
 * information panel, a Ctrl press lists the values at that time, and every release calls
 * ShowValuesAt(0).
 */
#include "charts/Ufrchartview.h"

#include "charts/Chartseries.h"
#include "charts/Ufchartview.h"
#include "params/Kindicons.h"
#include "shell/Formatmask.h"
#include "shell/Funcpos.h"

#include <QCheckBox>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

#include <algorithm>

namespace {

// The design range of the time axis (dates), kept by a record whose points
// all share one time.
constexpr TDateTime kDesignTimeMin = 45065;
constexpr TDateTime kDesignTimeMax = 45089;

} // namespace

// ---------------------------------------------------------------------------
// TFrameChartView

TFrameChartView::TFrameChartView(QWidget *owner) : TChartFrameBase(owner)
{
    setObjectName(QStringLiteral("FrameChartView"));
    setMinimumHeight(kMinHeight);
    {
        QFont font(QStringLiteral("Segoe UI"));
        font.setPixelSize(17);
        StaticText1->setFont(font);
    }
    // Only the left button makes a click on the chart.
    Chart1View->SetLeftClickOnly(true);
    // The panel lets the mouse through to the chart, so that only moving
    // away from where it appeared hides it.
    PanelInfo->setAttribute(Qt::WA_TransparentForMouseEvents);

    // The record viewer's charts start with the gradient on and the value
    // axis from 0 to 100.
    m_gradient = true;
    // Both bounds are stored before ApplyAxis because LoadLineControls later shows m_axisMin and
    // m_axisMax in the viewer's scale edits.
    m_axisMin = 0;
    m_axisMax = 100;
    ApplyBackground();
    ApplyAxis(m_axisMin, m_axisMax);
    // SetTimeFormat also records the mask in m_timeFormat, which TimeFormat returns.
    SetTimeFormat(QStringLiteral("nn:ss"));
    SetTimeRange(kDesignTimeMin, kDesignTimeMax);
}

TFrameChartView::~TFrameChartView()
{
    // The series leave the chart while it is still there.
    m_lines.clear();
}

// Top colour of the background gradient, which the constructor turns on.
TColor TFrameChartView::GradientTop() const
{
    return clCream;
}

void TFrameChartView::Rescale()
{
    // A fixed axis keeps whatever range it was given.
    if (!m_scaleAuto)
        return;
    bool any = false;
    double low = 0;
    double high = 0;
    // Folds every stored y of every line into low and high, with the first point seeding both. For
    // example, points 3, 7 and -2 give low -2 and high 7, which AutoAxisRange turns into from and
    // to.
    for (const auto &line : m_lines) {
        const TChartPointStore &store = line->Points;
        for (int i = 0; i < store.Count(); ++i) {
            const double y = store.Y(i);
            low = any ? std::min(low, y) : y;
            high = any ? std::max(high, y) : y;
            any = true;
        }
    }
    double from = 0;
    double to = 0;
    // With no points at all, or when AutoAxisRange returns false, the axis keeps its previous
    // range.
    if (any && AutoAxisRange(low, high, from, to))
        ApplyAxis(from, to);
}

// ---------------------------------------------------------------------------
// Lines and time

TChartLine *TFrameChartView::AddLine(const QString &title, int tag)
{
    TParamSource source;
    source.Type = pkNetVar;   // no controller is looked up for it
    // The line gets no controller (nullptr), so it only ever shows the points put into its store.
    m_lines.push_back(std::make_unique<TChartLine>(this, nullptr, source, title));
    // The tag is pushed together with the line so that LineTag(i) belongs to Line(i). The returned
    // pointer stays valid across later push_backs because the unique_ptr, not the line, is what
    // the vector moves.
    m_tags.push_back(tag);
    return m_lines.back().get();
}

TChartLine *TFrameChartView::Line(int index) const
{
    // Any out-of-range index, negative ones included, gives nullptr, and every caller in this file
    // checks for it.
    return index >= 0 && index < LineCount() ? m_lines[std::size_t(index)].get() : nullptr;
}

int TFrameChartView::LineTag(int index) const
{
    // A bad index gives -1, which callers treat like any tag outside the viewer's lists.
    return index >= 0 && index < LineCount() ? m_tags[std::size_t(index)] : -1;
}

int TFrameChartView::IndexOfLine(const TChartLine *line) const
{
    // Linear search by pointer identity; a line from another frame gives -1.
    for (int i = 0; i < LineCount(); ++i)
        if (m_lines[std::size_t(i)].get() == line)
            return i;
    return -1;
}

TChartSeries *TFrameChartView::SeriesOf(int index) const
{
    const TChartLine *line = Line(index);
    return line ? SeriesOf(*line) : nullptr;
}

void TFrameChartView::PointsLoaded()
{
    // Lines without a series are skipped. Rescale reads the stores, not the series.
    for (int i = 0; i < LineCount(); ++i)
        if (TChartSeries *series = SeriesOf(i))
            series->Rebuild();
    Rescale();
}

void TFrameChartView::Flush()
{
    FlushSeries();
}

void TFrameChartView::SetTimeRange(TDateTime minimum, TDateTime maximum)
{
    MoveTimeAxis(minimum, maximum);
}

void TFrameChartView::SetTimeFormat(const QString &mask)
{
    m_timeFormat = mask;
    ApplyTimeFormat(mask);
}

int TFrameChartView::TimeToViewX(int line, TDateTime x) const
{
    const TChartLine *shown = Line(line);
    // -1 when the line index is out of range.
    return shown ? TimeToViewX(*shown, x) : -1;
}

TDateTime TFrameChartView::ViewXToTime(int line, int x) const
{
    const TChartLine *shown = Line(line);
    // 0 when the line index is out of range.
    return shown ? ViewXToTime(*shown, x) : 0;
}

// ---------------------------------------------------------------------------
// Handlers

TFormChartView *TFrameChartView::Viewer() const
{
    // qobject_cast gives nullptr when the owning window is not a TFormChartView, which turns each
    // handler below into a no-op there.
    return qobject_cast<TFormChartView *>(FindOwnerForm(Chart1View));
}

void TFrameChartView::LoadLineControls(int index)
{
    TFormChartView *viewer = Viewer();
    TChartLine *line = Line(index);
    if (!viewer || !line)
        return;
    // Updating is true only while the check boxes and scale edits are filled from this frame and
    // line; it is cleared before the name label, panel and value list are set.
    viewer->Updating = true;
    viewer->SelectedLine = line;
    viewer->SelectedFrame = this;
    viewer->CheckBoxScaleAuto->setChecked(m_scaleAuto);
    // The mask shows at most three decimals, so 12.5 shows as 12.5, 100 as 100 and 1.23456 as
    // 1.235.
    viewer->EditScaleMax->setText(FormatFloatMask(QStringLiteral("0.###"), m_axisMax));
    viewer->EditScaleMin->setText(FormatFloatMask(QStringLiteral("0.###"), m_axisMin));
    viewer->CheckBoxPoints->setChecked(line->PointsVisible());
    viewer->Updating = false;
    viewer->LabelLineName->setText(line->Title());
    viewer->PanelLine->show();
    viewer->ShowLineValues(this, line);
}

void TFrameChartView::SelectLine(int index)
{
    TFormChartView *viewer = Viewer();
    if (!viewer || !Line(index))
        return;
    // Selecting from the menu or a chart click clears the viewer's selection first. A click on a
    // point goes straight to LoadLineControls instead.
    viewer->ClearSelection();
    LoadLineControls(index);
}

void TFrameChartView::Chart1ClickSeries(int lineIndex, int index, Qt::MouseButton button, int x, int y)
{
    const TChartLine *line = Line(lineIndex);
    // Only a left click on an existing point of an existing line goes further.
    if (button != Qt::LeftButton || !line || index < 0 || index >= line->Points.Count())
        return;
    // The panel is resized before the viewer check, so this happens even in a window that is not a
    // viewer.
    PanelInfo->resize(kInfoWidth, kInfoHeight);
    TFormChartView *viewer = Viewer();
    if (!viewer)
        return;
    // The clicked line is selected without clearing the selection first.
    LoadLineControls(lineIndex);
    // The tag indexes viewer->LineSources, and a tag outside it shows an empty source text.
    const int tag = LineTag(lineIndex);
    ShowPointInfo(*line, index, tag >= 0 && tag < viewer->LineSources.size() ? viewer->LineSources.at(tag) : QString(),
                  x, y);
}

void TFrameChartView::Chart1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers modifiers, QPoint pos)
{
    // NoteMouse runs for every press, before the Ctrl test.
    NoteMouse(pos);
    if (!(modifiers & Qt::ControlModifier) || LineCount() == 0)
        return;
    ConsumeClick();
    const TDateTime x = ViewXToTime(0, pos.x());
    if (TFormChartView *viewer = Viewer())
        viewer->ShowValuesAt(x);
}

void TFrameChartView::Chart1PressPoint(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    // A press with Ctrl lists the values at its time and opens no point.
    int line = -1;
    // HitTest fills line and index; when nothing is hit no point opens.
    int index = -1;
    if (!(modifiers & Qt::ControlModifier) && HitTest(pos, line, index))
        Chart1ClickSeries(line, index, button, pos.x(), pos.y());
}

void TFrameChartView::Chart1MouseUp()
{
    // Every release sends 0, ending any value listing a Ctrl press started.
    if (TFormChartView *viewer = Viewer())
        viewer->ShowValuesAt(0);
}

void TFrameChartView::ChartClicked()
{
    // A click on the chart selects its first line when there is one.
    if (LineCount() > 0)
        SelectLine(0);
}

void TFrameChartView::ImageCloseMouseDown()
{
    if (TFormChartView *viewer = Viewer())
        viewer->DeleteFrame(this);
}

void TFrameChartView::PaintBox1Paint(QPainter &painter)
{
    // The caption strip is painted on the button-face colour.
    PaintCaptionStrip(painter, PaintBox1, Caption(), clBtnFace);
}

void TFrameChartView::PopupMenuLinesPopup()
{
    // The menu is rebuilt on every popup, so its items always match the current lines.
    PopupMenuLines->clear();
    TFormChartView *viewer = Viewer();
    if (!viewer)
        return;
    for (int i = 0; i < LineCount(); ++i) {
        const int tag = LineTag(i);
        // kind falls back to 0 when the tag is outside LineKinds, and the icon asked for is kind +
        // 1.
        const int kind = tag >= 0 && tag < int(viewer->LineKinds.size()) ? viewer->LineKinds[std::size_t(tag)] : 0;
        QAction *item = PopupMenuLines->addAction(ValueKindIcon(kind + 1), Line(i)->Title());
        // Items are named from 0 in menu order, e.g. LinesMenu0 for the first line.
        item->setObjectName(QStringLiteral("LinesMenu") + QString::number(PopupMenuLines->actions().size() - 1));
        item->setData(i);
        // The lambda captures the index, not the line, and LineMenuClick checks that index again
        // before selecting.
        connect(item, &QAction::triggered, this, [this, i] { LineMenuClick(i); });
    }
}

void TFrameChartView::LineMenuClick(int index)
{
    if (Line(index))
        SelectLine(index);
}
