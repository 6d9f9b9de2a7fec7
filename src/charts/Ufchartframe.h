#pragma once

#include "charts/Chartline.h"

#include <QChartView>
#include <QFrame>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>

#include "shell/Colors.h"

class QCategoryAxis;
class QChart;
class QDateTimeAxis;
class QFontMetrics;
class QFrame;
class QLabel;
class QMenu;
class QPainter;
class TChartFrameBase;
class TChartSeries;
class TColorLine;

// What a chart frame of the live chart window and one of the record viewer
// have in common: the strip with number and caption, the chart with its time
// and value axes, the close, shrink and grow pictures, the information panel
// of a clicked point, the red cursor line and the splitter bar below. Each
// kind of frame keeps its own lines and answers its own window.

// The caption strip's text for a strip of that height: the whole caption,
// centred, when it fits in height - 12; else the caption cut from its end
// with "..." appended until it fits, starting 8 from the bottom. Nothing is
// drawn for an empty caption or a strip below 32 pixels.
struct TStripText
{
    bool Draw = false;
    QString Text;
    int StartY = 0;   // the baseline's start; the text runs upward from here
};
TStripText StripCaptionText(const QFontMetrics &metrics, const QString &caption, int height);

// Paints a caption strip: filled with background, the caption in the
// contrasting colour turned to read upward (StripCaptionText).
void PaintCaptionStrip(QPainter &painter, QWidget *box, const QString &caption, TColor background);

// Where an information panel of size panel goes for a click at (x, y) on a
// chart of size chart that lies right of a strip stripWidth wide, in a frame
// frameHeight high: below or above the mouse by 8, right or left of it by 8,
// away from the chart's nearer edges; centred upright when it would leave the
// frame.
QPoint InfoPanelPlace(int x, int y, QSize chart, int stripWidth, QSize panel, int frameHeight);

// The labels of a value axis from low to high at round steps, written with
// the number mask (a step that looks like the one before is labelled once).
// With the plot's height in pixels the steps are widened until every label
// has room for its text: Qt Charts shows a label it must squeeze as "...".
// Any finite low below high gives labels in bounded steps: a range too
// narrow for round steps at its values' magnitude (two neighbouring doubles)
// is labelled at its two ends, one wider than a double can hold is stepped
// through halves. A range that is no such pair leaves the axis without labels.
void FillValueAxis(QCategoryAxis *axis, double low, double high, const QString &mask, int plotHeight = 0);

// Qt Charts takes a value range narrower than this for none: a series
// attached to such an axis puts a range of its own in place.
constexpr double kNarrowestAxis = 1e-12;
// low is below high, both finite, their span finite and wider than the
// narrowest: a range a value axis can be given (a fixed one that is not is
// not applied).
bool IsAxisRange(double low, double high);

// The automatic value axis for values from low to high: a twentieth of their
// span added on each side; for a single value, or values closer together
// than an axis can part, a twentieth of a tenth of their magnitude (at least
// 0.05). Where the margins do not fit in the doubles the values' own range;
// values further apart than a double can count get the widest range an axis
// can take, around their middle. False when low or high is no finite number
// or low is above high.
bool AutoAxisRange(double low, double high, double &from, double &to);

// The time axis shows this many labels where its plot has room for them.
constexpr int kTimeAxisLabels = 7;
// The room a time label takes along its axis beyond its text, in pixels:
// Qt Charts takes 4 pixels of padding from each side of a label's part and
// measures the text through a text document, which adds a pixel or two to
// what the font gives; a few pixels more keep rounding away.
constexpr int kTimeLabelRoom = 2 * 4 + 4;

// How many labels a time axis along a plot plotWidth pixels wide shows when
// its widest label is labelWidth pixels: as many as have room beside each
// other (labelWidth + kTimeLabelRoom each), at most kTimeAxisLabels. Qt
// Charts gives each label an equal part of the axis and writes one that does
// not fit its part as "..."; an axis has two labels or more (it keeps its
// old count when asked for one), so 0 when not even two have room (the axis
// then shows none rather than cut ones).
int TimeAxisLabelCount(int plotWidth, int labelWidth);

// Delphi date mask to a Qt date-time format for the time axis: "nn" minutes
// become "mm", "mm" months "MM" (minutes after "h"), "hh" "HH".
QString ChartTimeFormatToQt(const QString &mask);

// The chart's view: passes the mouse to its frame.
class TChartPlotView : public QChartView
{
    Q_OBJECT
public:
    TChartPlotView(QChart *chart, TChartFrameBase *frame);

    // Only a press and release of the left button make a click; else one of
    // any button does.
    void SetLeftClickOnly(bool on) { m_leftClickOnly = on; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    TChartFrameBase *m_frame;
    bool m_pressed = false;
    bool m_leftClickOnly = false;
};

// The caption strip on the frame's left: painted by its frame, opens the
// frame's menu of lines.
class TChartCaptionStrip : public QWidget
{
    Q_OBJECT
public:
    TChartCaptionStrip(TChartFrameBase *frame, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    TChartFrameBase *m_frame;
};

// The 5-pixel bar under a frame: dragging it changes the frame's height
// (never below 50).
class TChartSplitter : public QWidget
{
    Q_OBJECT
public:
    // frame: the frame above the bar (any widget whose height the bar sets).
    TChartSplitter(QWidget *owner, QWidget *frame);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QPointer<QWidget> m_frame;
    int m_startY = 0;
    int m_startHeight = 0;
};

// One chart frame: makes its controls (named as on the form), shows its
// number, caption, background, value and time axes, places its pictures,
// information panel and cursor and keeps the series of its lines on the
// plot's width and time range. The lines themselves, and what a click does
// in the window, belong to the kind of frame. User-interface thread only.
class TChartFrameBase : public QWidget, public TChartSeriesHost
{
    Q_OBJECT
public:
    static constexpr int kMinHeight = 50;
    static constexpr int kStripWidth = 41;

    ~TChartFrameBase() override;

    // Controls, named as on the form.
    QWidget *Panel1 = nullptr;
    QLabel *StaticText1 = nullptr;
    TChartCaptionStrip *PaintBox1 = nullptr;
    QChart *Chart1 = nullptr;
    TChartPlotView *Chart1View = nullptr;
    QDateTimeAxis *AxisBottom = nullptr;
    QCategoryAxis *AxisLeft = nullptr;
    QLabel *ImageClose = nullptr;
    QLabel *ImageUp = nullptr;
    QLabel *ImageDown = nullptr;
    QFrame *PanelInfo = nullptr;
    QLabel *LabelName = nullptr;
    QLabel *LabelValue = nullptr;
    QLabel *LabelTime = nullptr;
    QFrame *Bevel1 = nullptr;
    QLabel *LabelType = nullptr;
    QMenu *PopupMenuLines = nullptr;

    TColorLine *Cursor() const { return m_cursor; }
    TChartSplitter *Splitter() const { return m_splitter; }

    int Index() const { return m_index; }
    // StaticText1 := " n " with n = index + 1.
    void SetIndex(int index);
    const QString &Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    bool ClickConsumed() const { return m_clickConsumed; }

    // The left axis' number mask ("0.###").
    QString GetYFormat() const { return m_yFormat; }
    void SetYFormat(const QString &format);

    TColor ChartColor() const { return m_chartColor; }
    void SetChartColor(TColor color);
    bool GradientVisible() const { return m_gradient; }
    void SetGradientVisible(bool on);
    // Automatic: the frame's own Rescale sets the axis; else it runs from
    // minimum to maximum (not applied unless IsAxisRange(minimum, maximum):
    // the axis then stays as it was).
    bool ScaleAuto() const { return m_scaleAuto; }
    void SetScale(bool automatic, double minimum, double maximum);
    double AxisMinimum() const { return m_axisMin; }
    double AxisMaximum() const { return m_axisMax; }

    TDateTime TimeMin() const { return m_timeMin; }
    TDateTime TimeMax() const { return m_timeMax; }

    // The frame's lines, in their order.
    virtual int LineCount() const = 0;
    // None when index < 0 or index >= LineCount().
    virtual TChartLine *Line(int index) const = 0;
    TChartSeries *SeriesOf(const TChartLine &line) const;

    // The chart's view position of time x on the series of line (-1 when the
    // line has no series).
    int TimeToViewX(const TChartLine &line, TDateTime x) const;
    // The time under a view position (0 when the line has no series).
    TDateTime ViewXToTime(const TChartLine &line, int x) const;
    // The point under the view position (within a few pixels of its marker)
    // as the number of its line and its index there; false when none.
    bool HitTest(QPoint viewPos, int &line, int &index) const;

    // Brings every series up to date with its line.
    virtual void Flush() = 0;

    // Handlers, named after control and event.
    virtual void Chart1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos) = 0;
    // A press at pos after Chart1MouseDown: the point under it, if any, is
    // clicked.
    virtual void Chart1PressPoint(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) = 0;
    void Chart1MouseMove(QPoint pos);
    virtual void Chart1MouseUp() = 0;
    // A click that a point or a press with Ctrl has not taken goes to
    // ChartClicked.
    void Chart1Click();
    virtual void ImageCloseMouseDown() = 0;
    void ImageUpMouseDown();
    void ImageDownMouseDown();
    virtual void PaintBox1Paint(QPainter &painter) = 0;
    virtual void PaintBox1DblClick() {}
    virtual void PopupMenuLinesPopup() = 0;

    // TChartSeriesHost
    std::unique_ptr<TChartSeriesView> CreateSeries(const TChartLine &line) override;

protected:
    // owner: the window's column of frames, which also holds the splitter.
    explicit TChartFrameBase(QWidget *owner);

    // The information panel's least size.
    static constexpr int kInfoWidth = 185;
    static constexpr int kInfoHeight = 85;

    bool eventFilter(QObject *watched, QEvent *event) override;

    void ApplyBackground();
    void ApplyAxis(double low, double high);
    // The time axis' labels.
    void ApplyTimeFormat(const QString &mask);
    // The time axis runs from minimum to maximum and every series follows.
    void MoveTimeAxis(TDateTime minimum, TDateTime maximum);
    // Flushes every series; true when one changed.
    bool FlushSeries();
    // Remembers where the mouse is on the chart.
    void NoteMouse(QPoint pos);
    // The click of this press is taken (Chart1Click passes it over).
    void ConsumeClick() { m_clickConsumed = true; }
    // The information panel for point index of line at (x, y) on the chart,
    // its type line reading type; the click is then consumed.
    void ShowPointInfo(const TChartLine &line, int index, const QString &type, int x, int y);

    QString m_yFormat;
    TColor m_chartColor = clWhite;
    bool m_gradient = false;
    bool m_scaleAuto = true;
    double m_axisMin = -100;
    double m_axisMax = 100;

private:
    friend class TChartPlotView;

    // The colour the gradient starts from at the chart's top.
    virtual TColor GradientTop() const = 0;
    // The automatic value axis for the frame's points.
    virtual void Rescale() = 0;
    // A click on the chart that nothing else took.
    virtual void ChartClicked() = 0;

    int PlotColumns() const;
    void PlotAreaChanged();
    // As many time labels as the plot's width has room for (TimeAxisLabelCount).
    void FitTimeLabels();
    // The widest label the time axis shows, in pixels of its font.
    int WidestTimeLabel();
    // FitTimeLabels once the events waiting have been handled.
    void ScheduleFitTimeLabels();
    void ScheduleFlush();
    void LayoutImages();

    QString m_caption;
    int m_mouseX = 0;
    int m_mouseY = 0;
    int m_infoX = 0;
    int m_infoY = 0;
    int m_index = 0;
    bool m_clickConsumed = false;
    QPointer<TChartSplitter> m_splitter;
    TColorLine *m_cursor = nullptr;

    TDateTime m_timeMin = 0;
    TDateTime m_timeMax = 0;
    int m_columns = 0;
    int m_plotHeight = 0;
    bool m_flushScheduled = false;
    bool m_fitScheduled = false;
    // The widest time label in pixels, and the view's width when the time
    // labels were last hidden for want of room (-1: not at this label width).
    int m_timeLabelWidth = -1;
    int m_timeLabelsHiddenAt = -1;
    // The times and format WidestTimeLabel last measured, and its answer
    // (Width -1: none measured yet).
    struct TMeasuredLabels
    {
        QString Format;
        qint64 From = 0;
        qint64 To = 0;
        int Width = -1;
    };
    TMeasuredLabels m_measured;
};
