#include "charts/Ufrchartview.h"

#include "charts/Chartseries.h"
#include "charts/Colorline.h"
#include "charts/Ufchartview.h"
#include "charts/Ufrchart.h"
#include "params/Kindicons.h"
#include "shell/ColorPaint.h"
#include "shell/Formatmask.h"
#include "shell/Funcpos.h"

#include <QCategoryAxis>
#include <QChart>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTimeAxis>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kInfoWidth = 185;
constexpr int kInfoHeight = 85;
constexpr int kImageSize = 16;
constexpr int kHitPixels = 4;
constexpr int kHitScanLimit = 4000;
// The design range of the time axis (dates), kept by a record whose points
// all share one time.
constexpr TDateTime kDesignTimeMin = 45065;
constexpr TDateTime kDesignTimeMax = 45089;

// The caption strip: paints through its frame, opens the lines' menu.
class TViewStrip : public QWidget
{
public:
    explicit TViewStrip(TFrameChartView *frame, QWidget *parent) : QWidget(parent), m_frame(frame)
    {
        setObjectName(QStringLiteral("PaintBox1"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        m_frame->PaintBox1Paint(painter);
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        m_frame->PopupMenuLinesPopup();
        if (!m_frame->PopupMenuLines->isEmpty())
            m_frame->PopupMenuLines->popup(event->globalPos());
    }

private:
    TFrameChartView *m_frame;
};

} // namespace

// ---------------------------------------------------------------------------
// TChartViewPlot

TChartViewPlot::TChartViewPlot(QChart *chart, TFrameChartView *frame) : QChartView(chart, frame), m_frame(frame)
{
    setObjectName(QStringLiteral("Chart1"));
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setRubberBand(QChartView::NoRubberBand);
}

void TChartViewPlot::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    m_pressed = true;
    m_frame->Chart1MouseDown(event->button(), event->modifiers(), pos);
    int line = -1;
    int index = -1;
    if (!(event->modifiers() & Qt::ControlModifier) && m_frame->HitTest(pos, line, index))
        m_frame->Chart1ClickSeries(line, index, event->button(), pos.x(), pos.y());
    event->accept();
}

void TChartViewPlot::mouseMoveEvent(QMouseEvent *event)
{
    m_frame->Chart1MouseMove(event->position().toPoint());
    event->accept();
}

void TChartViewPlot::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    // The frame may go with the mouse-up (a record opened from it), so it is
    // guarded across the handlers.
    QPointer<TFrameChartView> frame(m_frame);
    frame->Chart1MouseUp();
    if (click && frame)
        frame->Chart1Click();
    event->accept();
}

void TChartViewPlot::resizeEvent(QResizeEvent *event)
{
    QChartView::resizeEvent(event);
    m_frame->LayoutImages();
}

// ---------------------------------------------------------------------------
// TFrameChartView

TFrameChartView::TFrameChartView(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("FrameChartView"));
    resize(640, 200);
    setFixedHeight(200);
    setMinimumHeight(kMinHeight);
    setAutoFillBackground(true);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedWidth(kStripWidth);
    auto *column = new QVBoxLayout(Panel1);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    StaticText1 = new QLabel(Panel1);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setAlignment(Qt::AlignCenter);
    StaticText1->setFrameShape(QFrame::Box);
    StaticText1->setAutoFillBackground(true);
    {
        QPalette palette = StaticText1->palette();
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::WindowText, Qt::black);
        StaticText1->setPalette(palette);
        QFont font(QStringLiteral("Segoe UI"));
        font.setPixelSize(17);
        StaticText1->setFont(font);
    }
    column->addWidget(StaticText1);
    PaintBox1 = new TViewStrip(this, Panel1);
    column->addWidget(PaintBox1, 1);
    row->addWidget(Panel1);

    Chart1 = new QChart;
    Chart1->legend()->hide();
    Chart1->setBackgroundRoundness(0);
    Chart1->layout()->setContentsMargins(0, 0, 0, 0);
    Chart1->setMargins(QMargins(2, 6, kImageSize + 6, 2));
    AxisBottom = new QDateTimeAxis;
    AxisBottom->setObjectName(QStringLiteral("AxisBottom"));
    AxisBottom->setTickCount(7);
    AxisLeft = new QCategoryAxis;
    AxisLeft->setObjectName(QStringLiteral("AxisLeft"));
    AxisLeft->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    Chart1->addAxis(AxisBottom, Qt::AlignBottom);
    Chart1->addAxis(AxisLeft, Qt::AlignLeft);
    Chart1View = new TChartViewPlot(Chart1, this);
    Chart1View->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    row->addWidget(Chart1View, 1);
    connect(Chart1, &QChart::plotAreaChanged, this, [this] { PlotAreaChanged(); });

    ImageClose = MakeChartImage(Chart1View, QStringLiteral("ImageClose"), 0);
    ImageUp = MakeChartImage(Chart1View, QStringLiteral("ImageUp"), 1);
    ImageDown = MakeChartImage(Chart1View, QStringLiteral("ImageDown"), 2);
    for (QLabel *image : {ImageClose, ImageUp, ImageDown})
        image->installEventFilter(this);

    PanelInfo = new QFrame(this);
    PanelInfo->setObjectName(QStringLiteral("PanelInfo"));
    PanelInfo->setFrameShape(QFrame::Box);
    PanelInfo->setAutoFillBackground(true);
    {
        QPalette palette = PanelInfo->palette();
        palette.setColor(QPalette::Window, QColor(255, 255, 225));
        palette.setColor(QPalette::WindowText, Qt::black);
        PanelInfo->setPalette(palette);
    }
    // The panel lets the mouse through to the chart, so that only moving
    // away from where it appeared hides it.
    PanelInfo->setAttribute(Qt::WA_TransparentForMouseEvents);
    PanelInfo->resize(kInfoWidth, kInfoHeight);
    LabelName = MakeChartInfoLabel(PanelInfo, QStringLiteral("LabelName"), 8);
    LabelValue = MakeChartInfoLabel(PanelInfo, QStringLiteral("LabelValue"), 24);
    LabelTime = MakeChartInfoLabel(PanelInfo, QStringLiteral("LabelTime"), 40);
    Bevel1 = new QFrame(PanelInfo);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(0, 58, kInfoWidth, 2);
    LabelType = MakeChartInfoLabel(PanelInfo, QStringLiteral("LabelType"), 64);
    PanelInfo->hide();

    PopupMenuLines = new QMenu(this);
    PopupMenuLines->setObjectName(QStringLiteral("PopupMenuLines"));

    m_splitter = new TChartSplitter(owner, this);
    m_splitter->setFixedHeight(5);

    m_yFormat = QStringLiteral("0.###");
    m_cursor = new TColorLine(Chart1View);
    m_cursor->setObjectName(QStringLiteral("Cursor"));
    m_cursor->hide();
    m_cursor->SetLineStyle(Qt::SolidLine);
    m_cursor->SetColor(clRed);
    m_cursor->SetLineWidth(3);

    ApplyBackground();
    ApplyAxis(m_axisMin, m_axisMax);
    SetTimeFormat(QStringLiteral("nn:ss"));
    SetTimeRange(kDesignTimeMin, kDesignTimeMax);
    LayoutImages();
}

TFrameChartView::~TFrameChartView()
{
    // The series leave the chart while it is still there.
    m_lines.clear();
    delete m_splitter;
}

void TFrameChartView::LayoutImages()
{
    PlaceChartImages(Chart1View, ImageClose, ImageUp, ImageDown);
}

void TFrameChartView::SetIndex(int index)
{
    m_index = index;
    StaticText1->setText(StripNumberText(index));
}

void TFrameChartView::SetCaption(const QString &caption)
{
    m_caption = caption;
    PaintBox1->update();
}

void TFrameChartView::SetYFormat(const QString &format)
{
    m_yFormat = format;
    ApplyAxis(m_axisMin, m_axisMax);
}

void TFrameChartView::SetChartColor(TColor color)
{
    m_chartColor = color;
    ApplyBackground();
}

void TFrameChartView::SetGradientVisible(bool on)
{
    m_gradient = on;
    ApplyBackground();
}

void TFrameChartView::ApplyBackground()
{
    if (m_gradient) {
        // From cream to white over the chart.
        QLinearGradient gradient(0, 0, 0, 1);
        gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
        gradient.setColorAt(0, ColorToQColor(clCream));
        gradient.setColorAt(1, Qt::white);
        Chart1->setBackgroundBrush(gradient);
    } else {
        Chart1->setBackgroundBrush(ColorToQColor(m_chartColor));
    }
}

void TFrameChartView::SetScale(bool automatic, double minimum, double maximum)
{
    m_scaleAuto = automatic;
    if (automatic) {
        Rescale();
        return;
    }
    if (IsAxisRange(minimum, maximum))
        ApplyAxis(minimum, maximum);
}

void TFrameChartView::ApplyAxis(double low, double high)
{
    m_axisMin = low;
    m_axisMax = high;
    FillValueAxis(AxisLeft, low, high, m_yFormat, m_plotHeight);
}

void TFrameChartView::Rescale()
{
    if (!m_scaleAuto)
        return;
    bool any = false;
    double low = 0;
    double high = 0;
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
    if (any && AutoAxisRange(low, high, from, to))
        ApplyAxis(from, to);
}

// ---------------------------------------------------------------------------
// Lines and time

TChartLine *TFrameChartView::AddLine(const QString &title, int tag)
{
    TParamSource source;
    source.Type = pkNetVar;   // no controller is looked up for it
    m_lines.push_back(std::make_unique<TChartLine>(this, nullptr, source, title));
    m_tags.push_back(tag);
    return m_lines.back().get();
}

TChartLine *TFrameChartView::Line(int index) const
{
    return index >= 0 && index < LineCount() ? m_lines[std::size_t(index)].get() : nullptr;
}

int TFrameChartView::LineTag(int index) const
{
    return index >= 0 && index < LineCount() ? m_tags[std::size_t(index)] : -1;
}

int TFrameChartView::IndexOfLine(const TChartLine *line) const
{
    for (int i = 0; i < LineCount(); ++i)
        if (m_lines[std::size_t(i)].get() == line)
            return i;
    return -1;
}

TChartSeries *TFrameChartView::SeriesOf(int index) const
{
    const TChartLine *line = Line(index);
    return line ? dynamic_cast<TChartSeries *>(line->Series()) : nullptr;
}

std::unique_ptr<TChartSeriesView> TFrameChartView::CreateSeries(const TChartLine &line)
{
    auto series = std::make_unique<TChartSeries>(Chart1, AxisBottom, AxisLeft, line, [this] { ScheduleFlush(); });
    series->SetRange(m_timeMin, m_timeMax, PlotColumns());
    return series;
}

void TFrameChartView::PointsLoaded()
{
    for (int i = 0; i < LineCount(); ++i)
        if (TChartSeries *series = SeriesOf(i))
            series->Rebuild();
    Rescale();
}

void TFrameChartView::ScheduleFlush()
{
    if (m_flushScheduled)
        return;
    m_flushScheduled = true;
    QTimer::singleShot(0, this, [this] { Flush(); });
}

void TFrameChartView::Flush()
{
    m_flushScheduled = false;
    for (int i = 0; i < LineCount(); ++i)
        if (TChartSeries *series = SeriesOf(i))
            series->Flush();
}

int TFrameChartView::PlotColumns() const
{
    return std::max(1, int(Chart1->plotArea().width()));
}

void TFrameChartView::PlotAreaChanged()
{
    // Labels that have no room in the plot's height show as "...".
    const int height = int(Chart1->plotArea().height());
    if (height != m_plotHeight) {
        m_plotHeight = height;
        if (m_axisMax > m_axisMin)
            FillValueAxis(AxisLeft, m_axisMin, m_axisMax, m_yFormat, m_plotHeight);
    }
    const int columns = PlotColumns();
    if (columns == m_columns)
        return;
    m_columns = columns;
    for (int i = 0; i < LineCount(); ++i)
        if (TChartSeries *series = SeriesOf(i))
            series->SetRange(m_timeMin, m_timeMax, columns);
}

void TFrameChartView::SetTimeRange(TDateTime minimum, TDateTime maximum)
{
    m_timeMin = minimum;
    m_timeMax = maximum;
    for (int i = 0; i < LineCount(); ++i)
        if (TChartSeries *series = SeriesOf(i))
            series->ClearShown();
    AxisBottom->setRange(QDateTime::fromMSecsSinceEpoch(ChartAxisMSecs(minimum)),
                         QDateTime::fromMSecsSinceEpoch(ChartAxisMSecs(maximum)));
    QCoreApplication::sendPostedEvents(Chart1View->scene(), QEvent::MetaCall);
    m_columns = PlotColumns();
    for (int i = 0; i < LineCount(); ++i)
        if (TChartSeries *series = SeriesOf(i))
            series->SetRange(minimum, maximum, m_columns);
}

void TFrameChartView::SetTimeFormat(const QString &mask)
{
    m_timeFormat = mask;
    AxisBottom->setFormat(ChartTimeFormatToQt(mask));
}

int TFrameChartView::TimeToViewX(int line, TDateTime x) const
{
    const TChartSeries *series = SeriesOf(line);
    if (!series)
        return -1;
    const QPointF p = Chart1->mapToPosition(QPointF(DateTimeToChartMSecs(x), 0), series->Series());
    return Chart1View->mapFromScene(Chart1->mapToScene(p)).x();
}

TDateTime TFrameChartView::ViewXToTime(int line, int x) const
{
    const TChartSeries *series = SeriesOf(line);
    if (!series)
        return 0;
    const QPointF scene = Chart1View->mapToScene(QPoint(x, Chart1View->height() / 2));
    const QPointF value = Chart1->mapToValue(Chart1->mapFromScene(scene), series->Series());
    return ChartMSecsToDateTime(value.x());
}

bool TFrameChartView::HitTest(QPoint viewPos, int &hitLine, int &hitIndex) const
{
    double best = double(kHitPixels * kHitPixels) + 0.5;
    bool found = false;
    for (int k = 0; k < LineCount(); ++k) {
        const TChartLine *line = Line(k);
        const TChartSeries *series = SeriesOf(k);
        if (!series || line->Points.IsEmpty())
            continue;
        const TDateTime t0 = ViewXToTime(k, viewPos.x() - kHitPixels - 1);
        const TDateTime t1 = ViewXToTime(k, viewPos.x() + kHitPixels + 1);
        const int from = line->Points.FirstAtOrAfter(std::min(t0, t1));
        const int to = std::min(line->Points.FirstAfter(std::max(t0, t1)), from + kHitScanLimit);
        for (int i = from; i < to; ++i) {
            const QPointF value(DateTimeToChartMSecs(line->Points.X(i)), line->Points.Y(i));
            const QPointF scene = Chart1->mapToScene(Chart1->mapToPosition(value, series->Series()));
            // In fractions of a pixel: a value far off a fixed axis lies
            // further away than a pixel number can count.
            const QPointF at = Chart1View->viewportTransform().map(scene);
            const double dx = at.x() - viewPos.x();
            const double dy = at.y() - viewPos.y();
            if (dx * dx + dy * dy < best) {
                best = dx * dx + dy * dy;
                hitLine = k;
                hitIndex = i;
                found = true;
            }
        }
    }
    return found;
}

// ---------------------------------------------------------------------------
// Handlers

TFormChartView *TFrameChartView::Viewer() const
{
    return qobject_cast<TFormChartView *>(FindOwnerForm(Chart1View));
}

void TFrameChartView::LoadLineControls(int index)
{
    TFormChartView *viewer = Viewer();
    TChartLine *line = Line(index);
    if (!viewer || !line)
        return;
    viewer->Updating = true;
    viewer->SelectedLine = line;
    viewer->SelectedFrame = this;
    viewer->CheckBoxScaleAuto->setChecked(m_scaleAuto);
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
    viewer->ClearSelection();
    LoadLineControls(index);
}

void TFrameChartView::Chart1ClickSeries(int lineIndex, int index, Qt::MouseButton button, int x, int y)
{
    const TChartLine *line = Line(lineIndex);
    if (button != Qt::LeftButton || !line || index < 0 || index >= line->Points.Count())
        return;
    int width = kInfoWidth;
    PanelInfo->resize(width, kInfoHeight);
    TFormChartView *viewer = Viewer();
    if (!viewer)
        return;
    // The clicked line is selected without clearing the selection first.
    LoadLineControls(lineIndex);
    const TChartPoint &point = line->Points.At(index);
    LabelTime->setText(FormatDateTimeMask(QStringLiteral("hh:nn:ss  dd/mm/yyyy"), point.X));
    LabelName->setText(line->Title());
    LabelValue->setText(FormatFloatMask(QStringLiteral("0.0##"), point.Y));
    const auto widen = [&width](QLabel *label) {
        label->adjustSize();
        width = std::max(width, label->fontMetrics().horizontalAdvance(label->text()) + 32);
    };
    widen(LabelName);
    const int tag = LineTag(lineIndex);
    LabelType->setText(tag >= 0 && tag < viewer->LineSources.size() ? viewer->LineSources.at(tag) : QString());
    widen(LabelType);
    LabelValue->adjustSize();
    LabelTime->adjustSize();
    PanelInfo->resize(width, kInfoHeight);
    Bevel1->setGeometry(0, 58, width, 2);
    PanelInfo->move(InfoPanelPlace(x, y, Chart1View->size(), Panel1->width(), PanelInfo->size(), height()));
    PanelInfo->raise();
    PanelInfo->show();
    m_infoX = m_mouseX;
    m_infoY = m_mouseY;
    m_clickConsumed = true;
}

void TFrameChartView::Chart1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers modifiers, QPoint pos)
{
    m_mouseX = pos.x();
    m_mouseY = pos.y();
    if (!(modifiers & Qt::ControlModifier) || LineCount() == 0)
        return;
    m_clickConsumed = true;
    const TDateTime x = ViewXToTime(0, pos.x());
    if (TFormChartView *viewer = Viewer())
        viewer->ShowValuesAt(x);
}

void TFrameChartView::Chart1MouseMove(QPoint pos)
{
    m_mouseX = pos.x();
    m_mouseY = pos.y();
    if (PanelInfo->isVisible() && (std::abs(m_mouseX - m_infoX) > 16 || std::abs(m_mouseY - m_infoY) > 16))
        PanelInfo->hide();
}

void TFrameChartView::Chart1MouseUp()
{
    if (TFormChartView *viewer = Viewer())
        viewer->ShowValuesAt(0);
}

void TFrameChartView::Chart1Click()
{
    if (m_clickConsumed) {
        m_clickConsumed = false;
        return;
    }
    if (LineCount() > 0)
        SelectLine(0);
}

void TFrameChartView::ImageCloseMouseDown()
{
    if (TFormChartView *viewer = Viewer())
        viewer->DeleteFrame(this);
}

void TFrameChartView::ImageUpMouseDown()
{
    setFixedHeight(std::max(height() - 50, kMinHeight));
}

void TFrameChartView::ImageDownMouseDown()
{
    setFixedHeight(std::min(height() + 50, 10000));
}

void TFrameChartView::PaintBox1Paint(QPainter &painter)
{
    PaintCaptionStrip(painter, PaintBox1, m_caption, clBtnFace);
}

void TFrameChartView::PopupMenuLinesPopup()
{
    PopupMenuLines->clear();
    TFormChartView *viewer = Viewer();
    if (!viewer)
        return;
    for (int i = 0; i < LineCount(); ++i) {
        const int tag = LineTag(i);
        const int kind = tag >= 0 && tag < int(viewer->LineKinds.size()) ? viewer->LineKinds[std::size_t(tag)] : 0;
        QAction *item = PopupMenuLines->addAction(ValueKindIcon(kind + 1), Line(i)->Title());
        item->setObjectName(QStringLiteral("LinesMenu") + QString::number(PopupMenuLines->actions().size() - 1));
        item->setData(i);
        connect(item, &QAction::triggered, this, [this, i] { LineMenuClick(i); });
    }
}

void TFrameChartView::LineMenuClick(int index)
{
    if (Line(index))
        SelectLine(index);
}

bool TFrameChartView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        // Closing frees the frame: done after this event has been handled.
        if (watched == ImageClose) {
            QTimer::singleShot(0, this, [this] { ImageCloseMouseDown(); });
            return true;
        }
        if (watched == ImageUp) {
            ImageUpMouseDown();
            return true;
        }
        if (watched == ImageDown) {
            ImageDownMouseDown();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
