#pragma once

#include "charts/Ufchartframe.h"

#include <QPoint>
#include <QString>

#include <memory>
#include <vector>

class QPainter;
class TFormChartView;

// One chart of a record opened in the record viewer: the number and caption
// strip, the chart with the record's lines, the close, shrink and grow
// pictures, the information panel of a clicked point and the red cursor line.
// Its lines are chart lines that no controller feeds: each keeps the
// recorded points in its store and draws their min/max reduction. Handlers
// that need the viewer find it as the window owning the frame and do nothing
// in any other window. User-interface thread only.
class TFrameChartView : public TChartFrameBase
{
    Q_OBJECT
public:
    explicit TFrameChartView(QWidget *owner);
    ~TFrameChartView() override;

    // The time axis runs from minimum to maximum.
    void SetTimeRange(TDateTime minimum, TDateTime maximum);
    // Delphi date mask of the time axis' labels.
    void SetTimeFormat(const QString &mask);
    const QString &TimeFormat() const { return m_timeFormat; }

    // A new line titled title whose series Tag is tag (its place in the
    // viewer's line sources).
    TChartLine *AddLine(const QString &title, int tag);
    int LineCount() const override { return int(m_lines.size()); }
    TChartLine *Line(int index) const override;
    int LineTag(int index) const;
    int IndexOfLine(const TChartLine *line) const;
    using TChartFrameBase::SeriesOf;
    TChartSeries *SeriesOf(int index) const;
    // The points of every line changed wholly (a record was read).
    void PointsLoaded();
    // Brings every series up to date at once.
    void Flush() override;

    // View positions of line index.
    using TChartFrameBase::TimeToViewX;
    using TChartFrameBase::ViewXToTime;
    int TimeToViewX(int line, TDateTime x) const;
    TDateTime ViewXToTime(int line, int x) const;

    // Makes line index the viewer's selected line.
    void SelectLine(int index);

    // Handlers, named after control and event.
    void Chart1ClickSeries(int line, int index, Qt::MouseButton button, int x, int y);
    void Chart1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos) override;
    void Chart1PressPoint(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) override;
    void Chart1MouseUp() override;
    void ImageCloseMouseDown() override;
    void PaintBox1Paint(QPainter &painter) override;
    void PopupMenuLinesPopup() override;
    void LineMenuClick(int index);

private:
    TFormChartView *Viewer() const;
    void LoadLineControls(int index);
    TColor GradientTop() const override;
    // Automatic: the axis holds every point of every line.
    void Rescale() override;
    void ChartClicked() override;

    std::vector<std::unique_ptr<TChartLine>> m_lines;
    std::vector<int> m_tags;
    QString m_timeFormat;
};
