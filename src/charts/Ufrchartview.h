#pragma once

#include "charts/Chartline.h"

#include <QChartView>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QCategoryAxis;
class QChart;
class QDateTimeAxis;
class QFrame;
class QLabel;
class QMenu;
class QPainter;
class TChartSeries;
class TColorLine;
class TFormChartView;
class TFrameChartView;

// The chart's view of a record frame: passes the mouse to its frame.
class TChartViewPlot : public QChartView
{
    Q_OBJECT
public:
    TChartViewPlot(QChart *chart, TFrameChartView *frame);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    TFrameChartView *m_frame;
    bool m_pressed = false;
};

// One chart of a record opened in the record viewer: the number and caption
// strip, the chart with the record's lines, the close, shrink and grow
// pictures, the information panel of a clicked point and the red cursor line.
// Its lines are chart lines that no controller feeds: each keeps the
// recorded points in its store and draws their min/max reduction. Handlers
// that need the viewer find it as the window owning the frame and do nothing
// in any other window. User-interface thread only.
class TFrameChartView : public QWidget, public TChartSeriesHost
{
    Q_OBJECT
public:
    static constexpr int kMinHeight = 50;
    static constexpr int kStripWidth = 41;

    explicit TFrameChartView(QWidget *owner);
    ~TFrameChartView() override;

    // Controls, named as on the form.
    QWidget *Panel1 = nullptr;
    QLabel *StaticText1 = nullptr;
    QWidget *PaintBox1 = nullptr;
    QChart *Chart1 = nullptr;
    TChartViewPlot *Chart1View = nullptr;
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

    int Index() const { return m_index; }
    void SetIndex(int index);
    const QString &Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    QWidget *Splitter() const { return m_splitter; }
    TColorLine *Cursor() const { return m_cursor; }
    bool ClickConsumed() const { return m_clickConsumed; }

    void SetTimeRange(TDateTime minimum, TDateTime maximum);
    TDateTime TimeMin() const { return m_timeMin; }
    TDateTime TimeMax() const { return m_timeMax; }
    // Delphi date mask of the time axis' labels.
    void SetTimeFormat(const QString &mask);
    const QString &TimeFormat() const { return m_timeFormat; }
    QString GetYFormat() const { return m_yFormat; }
    void SetYFormat(const QString &format);

    void SetChartColor(TColor color);
    TColor ChartColor() const { return m_chartColor; }
    void SetGradientVisible(bool on);
    bool GradientVisible() const { return m_gradient; }
    // Automatic: the axis holds every point of every line; else it runs from
    // minimum to maximum (not applied unless IsAxisRange(minimum, maximum)).
    void SetScale(bool automatic, double minimum, double maximum);
    bool ScaleAuto() const { return m_scaleAuto; }
    double AxisMinimum() const { return m_axisMin; }
    double AxisMaximum() const { return m_axisMax; }

    // A new line titled title whose series Tag is tag (its place in the
    // viewer's line sources).
    TChartLine *AddLine(const QString &title, int tag);
    int LineCount() const { return int(m_lines.size()); }
    TChartLine *Line(int index) const;
    int LineTag(int index) const;
    int IndexOfLine(const TChartLine *line) const;
    TChartSeries *SeriesOf(int index) const;
    // The points of every line changed wholly (a record was read).
    void PointsLoaded();
    // Brings every series up to date at once.
    void Flush();

    // View positions of line index.
    int TimeToViewX(int line, TDateTime x) const;
    TDateTime ViewXToTime(int line, int x) const;
    bool HitTest(QPoint viewPos, int &line, int &index) const;

    // Makes line index the viewer's selected line.
    void SelectLine(int index);

    // Handlers, named after control and event.
    void Chart1ClickSeries(int line, int index, Qt::MouseButton button, int x, int y);
    void Chart1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void Chart1MouseMove(QPoint pos);
    void Chart1MouseUp();
    void Chart1Click();
    void ImageCloseMouseDown();
    void ImageUpMouseDown();
    void ImageDownMouseDown();
    void PaintBox1Paint(QPainter &painter);
    void PopupMenuLinesPopup();
    void LineMenuClick(int index);

    std::unique_ptr<TChartSeriesView> CreateSeries(const TChartLine &line) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TChartViewPlot;
    TFormChartView *Viewer() const;
    void LoadLineControls(int index);
    int PlotColumns() const;
    void PlotAreaChanged();
    void ScheduleFlush();
    void ApplyBackground();
    void Rescale();
    void ApplyAxis(double low, double high);
    void LayoutImages();

    std::vector<std::unique_ptr<TChartLine>> m_lines;
    std::vector<int> m_tags;
    QString m_caption;
    int m_mouseX = 0;
    int m_mouseY = 0;
    int m_infoX = 0;
    int m_infoY = 0;
    int m_index = 0;
    bool m_clickConsumed = false;
    QPointer<QWidget> m_splitter;
    TColorLine *m_cursor = nullptr;

    QString m_yFormat;
    QString m_timeFormat;
    TColor m_chartColor = clWhite;
    bool m_gradient = true;
    bool m_scaleAuto = true;
    double m_axisMin = 0;
    double m_axisMax = 100;
    TDateTime m_timeMin = 0;
    TDateTime m_timeMax = 0;
    int m_columns = 0;
    int m_plotHeight = 0;
    bool m_flushScheduled = false;
};
