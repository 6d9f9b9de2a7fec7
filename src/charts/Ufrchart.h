#pragma once

#include "charts/Chartline.h"

#include <QChartView>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "shell/Colors.h"

class QCategoryAxis;
class QChart;
class QDateTimeAxis;
class QFontMetrics;
class QLabel;
class QMenu;
class QPainter;
class TChartFrame;
class TChartSeries;
class TColorLine;
class TFastIni;

// What the live chart window offers its frames. A frame reaches it through
// the window that owns it (FindOwnerForm) and does nothing when that window
// is not one.
class TChartFrameHost
{
public:
    virtual ~TChartFrameHost() = default;
    // Lists the values of every line at time x and shows the cursor there;
    // 0 hides the cursor.
    virtual void ShowValuesAt(TDateTime x) = 0;
    virtual void SelectLine(TChartLine *line) = 0;
    virtual void SelectFrameFirstLine(TChartFrame *frame) = 0;
    virtual void DeleteFrame(TChartFrame *frame) = 0;
};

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

// The close (0), shrink (1) and grow (2) pictures of a frame.
QLabel *MakeChartImage(QWidget *parent, const QString &name, int which);

// A text label of a frame's information panel, at the panel's text column.
QLabel *MakeChartInfoLabel(QWidget *parent, const QString &name, int top);

// Puts a frame's close, shrink and grow pictures one below the other at the
// right edge of its chart view and above the chart. Does nothing before the
// pictures are made (the view resizes while the frame is being built).
void PlaceChartImages(const QWidget *view, QLabel *close, QLabel *up, QLabel *down);

// The number on a frame's strip: " n " with n = index + 1.
QString StripNumberText(int index);

// Delphi date mask to a Qt date-time format for the time axis: "nn" minutes
// become "mm", "mm" months "MM" (minutes after "h"), "hh" "HH".
QString ChartTimeFormatToQt(const QString &mask);

// The chart's view: passes the mouse to its frame.
class TChartFrameView : public QChartView
{
    Q_OBJECT
public:
    TChartFrameView(QChart *chart, TChartFrame *frame);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    TChartFrame *m_frame;
    bool m_pressed = false;
};

// The caption strip on the frame's left.
class TChartCaptionStrip : public QWidget
{
    Q_OBJECT
public:
    explicit TChartCaptionStrip(TChartFrame *frame);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    TChartFrame *m_frame;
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

// One chart of a live chart window: the number and caption strip on the
// left, the chart with its lines, the close, shrink and grow pictures, the
// information panel of a clicked point and the red cursor line. Polls its
// lines on every tick of its window. User-interface thread only.
class TChartFrame : public QWidget, public TChartSeriesHost
{
    Q_OBJECT
public:
    static constexpr int kMinHeight = 50;
    static constexpr int kStripWidth = 41;

    // env: where the lines find controllers (the maps list in the program).
    TChartFrame(QWidget *owner, TChartEnvironment *env);
    ~TChartFrame() override;

    // Controls, named as on the form.
    QWidget *Panel1 = nullptr;
    QLabel *StaticText1 = nullptr;
    TChartCaptionStrip *PaintBox1 = nullptr;
    QChart *Chart1 = nullptr;
    TChartFrameView *Chart1View = nullptr;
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

    TChartLineList &Lines() { return m_lines; }
    const TChartLineList &Lines() const { return m_lines; }
    TColorLine *Cursor() const { return m_cursor; }
    TChartSplitter *Splitter() const { return m_splitter; }

    int Index() const { return m_index; }
    // StaticText1 := " n " with n = index + 1.
    void SetIndex(int index);
    const QString &Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    bool ClickConsumed() const { return m_clickConsumed; }

    // The left axis' number mask ("0.###"), also the window's value format.
    QString GetYFormat() const { return m_yFormat; }
    void SetYFormat(const QString &format);

    // Find-or-add of the line list with this chart.
    TChartLine *AddWp(TPlc &plc, const TControlPoint &point, int index);
    TChartLine *AddSp(TPlc &plc, const TSetPoint &point);
    TChartLine *AddCVar(TPlc &plc, const TCScriptVar &var);
    TChartLine *AddNetVar(qint32 index, quint16 group, const QString &name);
    TChartLine *AddInOut(TPlc &plc, TIoChannel channel, const QString &name);
    TChartLine *AddLmr(TPlc &plc, const TLmrItem &item);

    // Older points than minimum leave every line; the time axis runs from
    // minimum to maximum.
    void SetTimeRange(TDateTime minimum, TDateTime maximum);
    TDateTime TimeMin() const { return m_timeMin; }
    TDateTime TimeMax() const { return m_timeMax; }
    // Delphi date mask of the time axis' labels ("nn:ss").
    void SetTimeFormat(const QString &mask);
    void Poll();
    // Brings every series up to date with its line (normally done once the
    // events waiting have been handled, and at once by SetTimeRange).
    void Flush();

    // Chart background and value axis (ini keys "Color", "Gradient",
    // "ScaleAuto", "Minimum", "Maximum"). A fixed axis that is no range
    // (IsAxisRange: a minimum not below its maximum, no number, or too
    // narrow) is not applied: the axis stays as it was.
    TColor ChartColor() const { return m_chartColor; }
    void SetChartColor(TColor color);
    bool GradientVisible() const { return m_gradient; }
    void SetGradientVisible(bool on);
    bool ScaleAuto() const { return m_scaleAuto; }
    void SetScale(bool automatic, double minimum, double maximum);
    double AxisMinimum() const { return m_axisMin; }
    double AxisMaximum() const { return m_axisMax; }

    void SaveToIni(TFastIni &ini, const QString &section) const;
    // Returns how many line sections were left once the chart was full.
    int LoadFromIni(const TFastIni &ini, const QString &section);

    void RemovePlcLines(TPlc &plc) { m_lines.RemovePlcLines(plc); }
    void RelinkControlPoints(TPlc &plc, const TControlPointList &points) { m_lines.RelinkControlPoints(plc, points); }
    void RelinkSetPoints(TPlc &plc, const TSetPointList &points) { m_lines.RelinkSetPoints(plc, points); }
    void RelinkCScriptVars(TPlc &plc, const TCScriptVarList &vars) { m_lines.RelinkCScriptVars(plc, vars); }

    // The chart's view position of time x on the series of line (-1 when the
    // line has no series).
    int TimeToViewX(const TChartLine &line, TDateTime x) const;
    // The time under a view position.
    TDateTime ViewXToTime(const TChartLine &line, int x) const;
    // The point of a line under the view position (within a few pixels of
    // its marker); false when none.
    bool HitTest(QPoint viewPos, TChartLine *&line, int &index) const;
    TChartSeries *SeriesOf(const TChartLine &line) const;

    // Handlers, named after control and event.
    void Chart1ClickSeries(TChartLine *line, int index, Qt::MouseButton button, int x, int y);
    void Chart1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void Chart1MouseMove(QPoint pos);
    void Chart1MouseUp();
    void Chart1Click();
    void PanelInfoMouseMove();
    void ImageCloseMouseDown();
    void ImageUpMouseDown();
    void ImageDownMouseDown();
    void PaintBox1Paint(QPainter &painter);
    void PaintBox1DblClick();
    void PopupMenuLinesPopup();
    void LineMenuClick(qint32 lineId);

    // TChartSeriesHost
    std::unique_ptr<TChartSeriesView> CreateSeries(const TChartLine &line) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TChartFrameHost *Host() const;
    int PlotColumns() const;
    void PlotAreaChanged();
    void ScheduleFlush();
    void ApplyBackground();
    void Rescale();
    void ApplyAxis(double low, double high);
    void LayoutImages();

    TChartLineList m_lines;
    QString m_caption;
    int m_mouseX = 0;
    int m_mouseY = 0;
    int m_infoX = 0;
    int m_infoY = 0;
    int m_index = 0;
    bool m_clickConsumed = false;
    QPointer<TChartSplitter> m_splitter;
    TColorLine *m_cursor = nullptr;

    QString m_yFormat;
    TColor m_chartColor = clWhite;
    bool m_gradient = false;
    bool m_scaleAuto = true;
    double m_axisMin = -100;
    double m_axisMax = 100;
    TDateTime m_timeMin = 0;
    TDateTime m_timeMax = 0;
    int m_columns = 0;
    int m_plotHeight = 0;
    bool m_flushScheduled = false;
    friend class TChartFrameView;
};
