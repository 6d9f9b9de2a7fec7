#include "charts/Ufchartframe.h"

#include "charts/Chartseries.h"
#include "charts/Colorline.h"
#include "charts/Recordview.h"
#include "shell/ColorPaint.h"
#include "shell/Formatmask.h"

#include <QCategoryAxis>
#include <QChart>
#include <QCoreApplication>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFontMetrics>
#include <QFrame>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QLabel>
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
#include <limits>
#include <vector>

namespace {

constexpr int kImageSize = 16;
// How near a click must come to a point to take it, in pixels.
constexpr int kHitPixels = 4;
// A click is looked for among this many points at most around it.
constexpr int kHitScanLimit = 4000;
// Axis labels: about this many steps over the value axis.
constexpr int kValueSteps = 5;

QPixmap DrawImage(int which)
{
    QPixmap pixmap(kImageSize, kImageSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(QColor(240, 240, 240));
    p.drawRect(QRectF(0.5, 0.5, kImageSize - 1, kImageSize - 1));
    p.setPen(QPen(QColor(40, 40, 40), 2));
    if (which == 0) {   // close: a cross
        p.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
        p.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
    } else {            // shrink: arrow up, grow: arrow down
        p.setBrush(QColor(40, 40, 40));
        p.setPen(Qt::NoPen);
        const QPolygonF up{QPointF(8, 4), QPointF(12.5, 11), QPointF(3.5, 11)};
        const QPolygonF down{QPointF(8, 12), QPointF(12.5, 5), QPointF(3.5, 5)};
        p.drawPolygon(which == 1 ? up : down);
    }
    return pixmap;
}

// The close (0), shrink (1) and grow (2) pictures of a frame.
QLabel *MakeChartImage(QWidget *parent, const QString &name, int which)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setPixmap(DrawImage(which));
    label->setFixedSize(kImageSize, kImageSize);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

// A text label of a frame's information panel, at the panel's text column.
QLabel *MakeChartInfoLabel(QWidget *parent, const QString &name, int top)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->move(16, top);
    return label;
}

// A round step near raw: 1, 2 or 5 times a power of ten; raw itself where
// no power of ten is a normal double (a step finer than 1e-307).
double NiceStep(double raw)
{
    if (!(raw > 0) || !std::isfinite(raw))
        return 1;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / magnitude;
    if (!(magnitude > 0) || !std::isfinite(f))
        return raw;
    return (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * magnitude;
}

} // namespace

// ---------------------------------------------------------------------------
// Free helpers

TStripText StripCaptionText(const QFontMetrics &metrics, const QString &caption, int height)
{
    TStripText out;
    if (caption.isEmpty() || height < 32)
        return out;
    out.Draw = true;
    const int room = height - 12;
    const int width = metrics.horizontalAdvance(caption);
    if (width <= room) {
        out.Text = caption;
        out.StartY = height - (height - width) / 2;
        return out;
    }
    const QString dots = QStringLiteral("...");
    QString text = caption;
    do
        text.chop(1);
    while (!text.isEmpty() && metrics.horizontalAdvance(text + dots) > room);
    out.Text = text + dots;
    out.StartY = height - 8;
    return out;
}

namespace {

// The next round step after one of 1, 2 or 5 times a power of ten.
double NextNiceStep(double step)
{
    const double magnitude = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double f = step / magnitude;
    return (f < 1.5 ? 2 : f < 3.5 ? 5 : 10) * magnitude;
}

double LabelCount(double low, double high, double step)
{
    return std::floor(high / step + 1e-9) - std::ceil(low / step - 1e-9) + 1;
}

constexpr double kMaxDouble = std::numeric_limits<double>::max();
// An axis never gets more labels than this, whatever its plot's height.
constexpr double kMaxLabels = 64;
// Steps finer than this part of the values' magnitude are not steps the
// doubles there can tell apart (two neighbouring doubles, or values far from
// zero with a small span): the range is then shown as one step.
constexpr double kFinestStep = 1e-12;

} // namespace

bool IsAxisRange(double low, double high)
{
    // The span is finite too: the chart divides by it.
    return std::isfinite(low) && std::isfinite(high) && low < high && std::isfinite(high - low)
           && high - low > kNarrowestAxis;
}

bool AutoAxisRange(double low, double high, double &from, double &to)
{
    if (!std::isfinite(low) || !std::isfinite(high) || low > high)
        return false;
    // Halves, since the span of -1e308 .. 1e308 is more than a double holds;
    // a twentieth of the span is a tenth of the half.
    const double half = high / 2 - low / 2;
    const double margin = half * 0.1;
    from = low - margin;
    to = high + margin;
    if (!(std::isfinite(from) && std::isfinite(to) && std::isfinite(to - from))) {
        // No room for the margins: the values' own range, or, for values
        // further apart than a double can count, the widest axis a chart
        // can divide by, around their middle.
        from = low;
        to = high;
        if (!std::isfinite(to - from)) {
            const double middle = low / 2 + high / 2;
            from = middle - kMaxDouble * 0.45;
            to = middle + kMaxDouble * 0.45;
        }
    }
    if (!IsAxisRange(from, to)) {
        // One value, or values closer than an axis can part: around them
        // by their own magnitude.
        const double around = std::max(std::max(std::abs(low), std::abs(high)) * 0.1, 1.0) * 0.05;
        from = std::max(low - around, -kMaxDouble);
        to = std::min(high + around, kMaxDouble);
    }
    return IsAxisRange(from, to);
}

void FillValueAxis(QCategoryAxis *axis, double low, double high, const QString &mask, int plotHeight)
{
    for (const QString &label : axis->categoriesLabels())
        axis->remove(label);
    if (!(std::isfinite(low) && std::isfinite(high) && low < high))
        return;
    axis->setRange(low, high);
    // Every number below stays finite however far apart low and high are.
    const double half = high / 2 - low / 2;
    axis->setStartValue(std::max(low - half * 2e-9, -kMaxDouble));
    double step = NiceStep(half * (2.0 / kValueSteps));
    const double magnitude = std::max(std::abs(low), std::abs(high));
    const auto splits = [&] { return step >= magnitude * kFinestStep && std::isfinite(LabelCount(low, high, step)); };
    double most = kMaxLabels;
    if (plotHeight > 0) {
        // Measured with Qt Charts 6.4: a label keeps its text while the plot
        // gives each label at least the font's height and 11 pixels.
        const int perLabel = QFontMetrics(axis->labelsFont()).height() + 11;
        most = std::clamp(double(plotHeight / perLabel), 1.0, kMaxLabels);
    }
    for (int i = 0; i < 60 && splits() && LabelCount(low, high, step) > most; ++i) {
        const double wider = NextNiceStep(step);
        if (!std::isfinite(wider) || !(wider > step))
            break;
        step = wider;
    }

    std::vector<double> values;
    if (splits() && LabelCount(low, high, step) <= kMaxLabels) {
        // Each label from its own multiple of the step: a sum of steps would
        // stop growing where the step is below the doubles' spacing.
        const double first = std::ceil(low / step);
        const int count = int(std::max(LabelCount(low, high, step), 0.0));
        for (int k = 0; k < count; ++k) {
            const double v = (first + k) * step;
            if (!std::isfinite(v) || v > high + step * 1e-9)
                break;
            values.push_back(std::abs(v) < step * 1e-9 ? 0.0 : v);
        }
    }
    if (values.empty()) {
        // No round steps fit between the ends: the range is one step.
        values = {low, high};
    }
    QStringList seen;
    for (const double value : values) {
        // The user's number mask writes the labels; two steps that look the
        // same through it are labelled once.
        const QString label = FormatFloatMask(mask, value);
        if (seen.contains(label))
            continue;
        seen << label;
        axis->append(label, value);
    }
}

void PaintCaptionStrip(QPainter &painter, QWidget *box, const QString &caption, TColor background)
{
    painter.fillRect(box->rect(), ColorToQColor(background));
    painter.setPen(ColorToQColor(GetContrastTextColor(ColorToRGB(background))));
    painter.setFont(box->font());
    const QFontMetrics metrics = painter.fontMetrics();
    const TStripText strip = StripCaptionText(metrics, caption, box->height());
    if (!strip.Draw)
        return;
    // Turned a quarter to the left, reading upward; the top of the letters
    // faces the strip's left edge, 8 pixels from it.
    painter.translate(8, strip.StartY);
    painter.rotate(-90);
    painter.drawText(0, metrics.ascent(), strip.Text);
}

QPoint InfoPanelPlace(int x, int y, QSize chart, int stripWidth, QSize panel, int frameHeight)
{
    int top = y < chart.height() / 2 ? y + 8 : y - 8 - panel.height();
    const int left = x < chart.width() / 2 ? stripWidth + x + 8 : stripWidth + x - 8 - panel.width();
    if (top < 0 || top + panel.height() > frameHeight)
        top = (frameHeight - panel.height()) / 2;
    return {left, top};
}

int TimeAxisLabelCount(int plotWidth, int labelWidth)
{
    const int each = std::max(labelWidth, 0) + kTimeLabelRoom;
    const int count = std::clamp(std::max(plotWidth, 0) / each, 0, kTimeAxisLabels);
    return count >= 2 ? count : 0;
}

QString ChartTimeFormatToQt(const QString &mask)
{
    QString out;
    const auto quoted = [&out](QStringView text) {
        if (text.isEmpty())
            return;
        QString t = text.toString();
        t.replace(QLatin1Char('\''), QStringLiteral("''"));
        out += QLatin1Char('\'') + t + QLatin1Char('\'');
    };
    bool lastWasHour = false;
    const qsizetype n = mask.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = mask[i];
        if (c == u'\'' || c == u'"') {
            const qsizetype end = mask.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? n : end;
            quoted(QStringView(mask).mid(i + 1, stop - i - 1));
            i = end < 0 ? n : end + 1;
            continue;
        }
        const QChar lower = c.toLower();
        qsizetype run = 1;
        while (i + run < n && mask[i + run].toLower() == lower)
            ++run;
        if (lower == u'y') {
            out += run >= 3 ? QStringLiteral("yyyy") : QStringLiteral("yy");
        } else if (lower == u'm' || lower == u'n') {
            bool minutes = lower == u'n';
            if (!minutes && run <= 2) {
                // Minutes after an hour, or before seconds ("mm:ss").
                qsizetype j = i + run;
                while (j < n && !mask[j].isLetter())
                    ++j;
                minutes = lastWasHour || (j < n && mask[j].toLower() == u's');
            }
            if (minutes)
                out += run >= 2 ? QStringLiteral("mm") : QStringLiteral("m");
            else
                out += QString(int(std::min<qsizetype>(run, 4)), QLatin1Char('M'));
        } else if (lower == u'd') {
            out += QString(int(std::min<qsizetype>(run, 4)), QLatin1Char('d'));
        } else if (lower == u'h') {
            out += run >= 2 ? QStringLiteral("HH") : QStringLiteral("H");
        } else if (lower == u's') {
            out += run >= 2 ? QStringLiteral("ss") : QStringLiteral("s");
        } else if (lower == u'z') {
            out += run >= 2 ? QStringLiteral("zzz") : QStringLiteral("z");
        } else if (c == u'/') {
            out += QString(run, DefaultFormatSettings().DateSeparator);
        } else if (c == u':') {
            out += QString(run, DefaultFormatSettings().TimeSeparator);
        } else if (c.isLetter()) {
            quoted(QStringView(mask).mid(i, run));
        } else {
            out += QStringView(mask).mid(i, run);
        }
        if (c.isLetter())
            lastWasHour = lower == u'h';
        i += run;
    }
    return out;
}
// ---------------------------------------------------------------------------
// TChartPlotView, TChartCaptionStrip, TChartSplitter

TChartPlotView::TChartPlotView(QChart *chart, TChartFrameBase *frame) : QChartView(chart, frame), m_frame(frame)
{
    setObjectName(QStringLiteral("Chart1"));
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setRubberBand(QChartView::NoRubberBand);
}

void TChartPlotView::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    m_pressed = true;
    m_frame->Chart1MouseDown(event->button(), event->modifiers(), pos);
    m_frame->Chart1PressPoint(pos, event->button(), event->modifiers());
    event->accept();
}

void TChartPlotView::mouseMoveEvent(QMouseEvent *event)
{
    m_frame->Chart1MouseMove(event->position().toPoint());
    event->accept();
}

void TChartPlotView::mouseReleaseEvent(QMouseEvent *event)
{
    const bool button = !m_leftClickOnly || event->button() == Qt::LeftButton;
    const bool click = m_pressed && button && rect().contains(event->position().toPoint());
    m_pressed = false;
    // The frame may go with the mouse-up (a record opened from it), so it is
    // guarded across the handlers.
    QPointer<TChartFrameBase> frame(m_frame);
    frame->Chart1MouseUp();
    if (click && frame)
        frame->Chart1Click();
    event->accept();
}

void TChartPlotView::resizeEvent(QResizeEvent *event)
{
    QChartView::resizeEvent(event);
    m_frame->LayoutImages();
    m_frame->ScheduleFitTimeLabels();
}

TChartCaptionStrip::TChartCaptionStrip(TChartFrameBase *frame, QWidget *parent) : QWidget(parent), m_frame(frame)
{
    setObjectName(QStringLiteral("PaintBox1"));
}

void TChartCaptionStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_frame->PaintBox1Paint(painter);
}

void TChartCaptionStrip::mouseDoubleClickEvent(QMouseEvent *)
{
    m_frame->PaintBox1DblClick();
}

void TChartCaptionStrip::contextMenuEvent(QContextMenuEvent *event)
{
    m_frame->PopupMenuLinesPopup();
    if (!m_frame->PopupMenuLines->isEmpty())
        m_frame->PopupMenuLines->popup(event->globalPos());
}

TChartSplitter::TChartSplitter(QWidget *owner, QWidget *frame) : QWidget(owner), m_frame(frame)
{
    setObjectName(QStringLiteral("Splitter"));
    setFixedHeight(5);
    setCursor(Qt::SplitVCursor);
}

void TChartSplitter::mousePressEvent(QMouseEvent *event)
{
    m_startY = int(event->globalPosition().y());
    m_startHeight = m_frame ? m_frame->height() : 0;
}

void TChartSplitter::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_frame || !(event->buttons() & Qt::LeftButton))
        return;
    const int dy = int(event->globalPosition().y()) - m_startY;
    m_frame->setFixedHeight(ClampFrameHeight(qint64(m_startHeight) + dy));
}

// ---------------------------------------------------------------------------
// TChartFrameBase: making and look

TChartFrameBase::TChartFrameBase(QWidget *owner) : QWidget(owner)
{
    resize(640, 200);
    setFixedHeight(200);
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
        QFont font = StaticText1->font();
        font.setPixelSize(17);
        StaticText1->setFont(font);
    }
    column->addWidget(StaticText1);
    PaintBox1 = new TChartCaptionStrip(this, Panel1);
    column->addWidget(PaintBox1, 1);
    row->addWidget(Panel1);

    Chart1 = new QChart;
    Chart1->legend()->hide();
    Chart1->setBackgroundRoundness(0);
    // The chart fills its view; the right margin leaves the three pictures
    // room beside the plot.
    Chart1->layout()->setContentsMargins(0, 0, 0, 0);
    Chart1->setMargins(QMargins(2, 6, kImageSize + 6, 2));
    AxisBottom = new QDateTimeAxis;
    AxisBottom->setObjectName(QStringLiteral("AxisBottom"));
    AxisBottom->setFormat(ChartTimeFormatToQt(QStringLiteral("nn:ss")));
    AxisBottom->setTickCount(kTimeAxisLabels);
    AxisLeft = new QCategoryAxis;
    AxisLeft->setObjectName(QStringLiteral("AxisLeft"));
    AxisLeft->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    Chart1->addAxis(AxisBottom, Qt::AlignBottom);
    Chart1->addAxis(AxisLeft, Qt::AlignLeft);
    Chart1View = new TChartPlotView(Chart1, this);
    // Every tick changes the lines across the whole plot: one update of the
    // whole view is cheaper than working out the least region from each
    // line's outline (which took more time than drawing the lines).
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

    m_yFormat = QStringLiteral("0.###");
    m_cursor = new TColorLine(Chart1View);
    m_cursor->setObjectName(QStringLiteral("Cursor"));
    m_cursor->hide();
    m_cursor->SetLineStyle(Qt::SolidLine);
    m_cursor->SetColor(clRed);
    m_cursor->SetLineWidth(3);
    LayoutImages();
}

TChartFrameBase::~TChartFrameBase()
{
    // The lines have gone with the frame's own part: the chart, going with
    // the children, must not reach for them.
    disconnect(Chart1, nullptr, this, nullptr);
    delete m_splitter;
}

void TChartFrameBase::LayoutImages()
{
    // Before the pictures are made the view may already resize.
    if (!ImageClose)
        return;
    // One below the other at the view's right edge, above the chart.
    const int left = Chart1View->width() - kImageSize;
    ImageClose->move(left, 0);
    ImageUp->move(left, 17);
    ImageDown->move(left, 34);
    for (QLabel *image : {ImageClose, ImageUp, ImageDown})
        image->raise();
}

void TChartFrameBase::SetIndex(int index)
{
    m_index = index;
    StaticText1->setText(QLatin1Char(' ') + QString::number(index + 1) + QLatin1Char(' '));
}

void TChartFrameBase::SetCaption(const QString &caption)
{
    m_caption = caption;
    PaintBox1->update();
}

void TChartFrameBase::SetYFormat(const QString &format)
{
    m_yFormat = format;
    ApplyAxis(m_axisMin, m_axisMax);
}

void TChartFrameBase::SetChartColor(TColor color)
{
    m_chartColor = color;
    ApplyBackground();
}

void TChartFrameBase::SetGradientVisible(bool on)
{
    m_gradient = on;
    ApplyBackground();
}

void TChartFrameBase::ApplyBackground()
{
    if (m_gradient) {
        // From the frame's top colour to white over the chart.
        QLinearGradient gradient(0, 0, 0, 1);
        gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
        gradient.setColorAt(0, ColorToQColor(GradientTop()));
        gradient.setColorAt(1, Qt::white);
        Chart1->setBackgroundBrush(gradient);
    } else {
        Chart1->setBackgroundBrush(ColorToQColor(m_chartColor));
    }
}

void TChartFrameBase::SetScale(bool automatic, double minimum, double maximum)
{
    m_scaleAuto = automatic;
    if (automatic) {
        Rescale();
        return;
    }
    // A fixed axis needs a range: a stored minimum at or above the maximum
    // (or no number) would leave nothing to draw on.
    if (IsAxisRange(minimum, maximum))
        ApplyAxis(minimum, maximum);
}

void TChartFrameBase::ApplyAxis(double low, double high)
{
    m_axisMin = low;
    m_axisMax = high;
    FillValueAxis(AxisLeft, low, high, m_yFormat, m_plotHeight);
}

// ---------------------------------------------------------------------------
// Series, time and plot

TChartSeries *TChartFrameBase::SeriesOf(const TChartLine &line) const
{
    return dynamic_cast<TChartSeries *>(line.Series());
}

std::unique_ptr<TChartSeriesView> TChartFrameBase::CreateSeries(const TChartLine &line)
{
    auto series = std::make_unique<TChartSeries>(Chart1, AxisBottom, AxisLeft, line, [this] { ScheduleFlush(); });
    series->SetRange(m_timeMin, m_timeMax, PlotColumns());
    return series;
}

void TChartFrameBase::ScheduleFlush()
{
    if (m_flushScheduled)
        return;
    m_flushScheduled = true;
    // After the values and answers already waiting in the event queue, so
    // that they reach each series together.
    QTimer::singleShot(0, this, [this] { Flush(); });
}

bool TChartFrameBase::FlushSeries()
{
    m_flushScheduled = false;
    bool changed = false;
    for (int i = 0; i < LineCount(); ++i)
        if (TChartSeries *series = SeriesOf(*Line(i)))
            changed = series->Flush() || changed;
    return changed;
}

int TChartFrameBase::PlotColumns() const
{
    return std::max(1, int(Chart1->plotArea().width()));
}

void TChartFrameBase::PlotAreaChanged()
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
    ScheduleFitTimeLabels();
    for (int i = 0; i < LineCount(); ++i)
        if (TChartSeries *series = SeriesOf(*Line(i)))
            series->SetRange(m_timeMin, m_timeMax, columns);
}

void TChartFrameBase::MoveTimeAxis(TDateTime minimum, TDateTime maximum)
{
    m_timeMin = minimum;
    m_timeMax = maximum;
    // The series are emptied before the axis moves and filled once on the
    // new range: each is laid out once, not once with its old points too.
    for (int i = 0; i < LineCount(); ++i)
        if (TChartSeries *series = SeriesOf(*Line(i)))
            series->ClearShown();
    AxisBottom->setRange(QDateTime::fromMSecsSinceEpoch(ChartAxisMSecs(minimum)),
                         QDateTime::fromMSecsSinceEpoch(ChartAxisMSecs(maximum)));
    FitTimeLabels();
    // The scene's own deferred work for the moved axis (its queued calls) is
    // done now, before the series are filled: left waiting, it made each
    // series laid out in this tick about three times as slow.
    QCoreApplication::sendPostedEvents(Chart1View->scene(), QEvent::MetaCall);
    const int columns = PlotColumns();
    m_columns = columns;
    for (int i = 0; i < LineCount(); ++i)
        if (TChartSeries *series = SeriesOf(*Line(i)))
            series->SetRange(minimum, maximum, columns);
}

void TChartFrameBase::ApplyTimeFormat(const QString &mask)
{
    AxisBottom->setFormat(ChartTimeFormatToQt(mask));
    FitTimeLabels();
}

void TChartFrameBase::ScheduleFitTimeLabels()
{
    // Not while the chart lays itself out: a label count changed then is
    // drawn with the old count's labels, cut, until the next layout.
    if (m_fitScheduled)
        return;
    m_fitScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_fitScheduled = false;
        FitTimeLabels();
    });
}

int TChartFrameBase::WidestTimeLabel()
{
    // The widest of the labels the axis shows at most: which labels a
    // smaller count gives lie among the same times, in the same format.
    // Measuring them is most of a fit's work, so it is done again only when
    // the times or the format change (the axis keeps its font).
    const QString format = AxisBottom->format();
    const qint64 from = AxisBottom->min().toMSecsSinceEpoch();
    const qint64 to = AxisBottom->max().toMSecsSinceEpoch();
    if (m_measured.Width >= 0 && m_measured.Format == format && m_measured.From == from && m_measured.To == to)
        return m_measured.Width;
    const QFontMetrics metrics(AxisBottom->labelsFont());
    const qint64 span = to - from;
    int widest = 0;
    for (int i = 0; i < kTimeAxisLabels; ++i) {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(from + span / (kTimeAxisLabels - 1) * i);
        widest = std::max(widest, metrics.horizontalAdvance(at.toString(format)));
    }
    m_measured = {format, from, to, widest};
    return widest;
}

void TChartFrameBase::FitTimeLabels()
{
    // A chart its view has not yet sized has no plot to fit: its first
    // layout draws the labels it was made with, and the view's resize fits
    // them then. Fitting before would change the labels twice (none for the
    // empty plot, then those that fit), each change a layout of the chart.
    if (Chart1->size().isEmpty())
        return;
    const int widest = WidestTimeLabel();
    // A chart too narrow for its axes and labels is not laid out: its plot
    // keeps its old width, wider than the chart. The labels then go down to
    // two, then none, until a layout gives the plot's width again.
    const bool laidOut = Chart1->plotArea().width() <= Chart1->size().width();
    const bool visible = AxisBottom->labelsVisible();
    int count = 0;
    if (laidOut)
        count = TimeAxisLabelCount(PlotColumns(), widest);
    else if (visible && AxisBottom->tickCount() > 2)
        count = 2;
    // Hidden labels leave the plot a few pixels more, which may be just
    // enough for them: they do not come back at the view's width they went
    // at (unless their text got narrower), or the two would take turns at
    // every layout.
    const int viewWidth = Chart1View->width();
    if (widest != m_timeLabelWidth) {
        m_timeLabelWidth = widest;
        m_timeLabelsHiddenAt = -1;
    }
    const bool show = count > 0 && (visible || viewWidth != m_timeLabelsHiddenAt);
    if (visible && !show)
        m_timeLabelsHiddenAt = viewWidth;
    // Each change lays the chart out again: only a new count or visibility
    // is handed to the axis. Qt ignores a count below two, which would keep
    // the old count's labels, cut; TimeAxisLabelCount gives none instead.
    if (show != visible)
        AxisBottom->setLabelsVisible(show);
    if (show && count != AxisBottom->tickCount())
        AxisBottom->setTickCount(count);
    // Two labels may still leave the chart without a layout, and then no
    // new plot tells of it.
    if (show && !laidOut)
        ScheduleFitTimeLabels();
}

// ---------------------------------------------------------------------------
// Positions

int TChartFrameBase::TimeToViewX(const TChartLine &line, TDateTime x) const
{
    const TChartSeries *series = SeriesOf(line);
    if (!series)
        return -1;
    const QPointF p = Chart1->mapToPosition(QPointF(DateTimeToChartMSecs(x), 0), series->Series());
    return Chart1View->mapFromScene(Chart1->mapToScene(p)).x();
}

TDateTime TChartFrameBase::ViewXToTime(const TChartLine &line, int x) const
{
    const TChartSeries *series = SeriesOf(line);
    if (!series)
        return 0;
    const QPointF scene = Chart1View->mapToScene(QPoint(x, Chart1View->height() / 2));
    const QPointF value = Chart1->mapToValue(Chart1->mapFromScene(scene), series->Series());
    return ChartMSecsToDateTime(value.x());
}

bool TChartFrameBase::HitTest(QPoint viewPos, int &hitLine, int &hitIndex) const
{
    double best = double(kHitPixels * kHitPixels) + 0.5;
    bool found = false;
    for (int k = 0; k < LineCount(); ++k) {
        const TChartLine *line = Line(k);
        const TChartSeries *series = SeriesOf(*line);
        if (!series || line->Points.IsEmpty())
            continue;
        const TDateTime t0 = ViewXToTime(*line, viewPos.x() - kHitPixels - 1);
        const TDateTime t1 = ViewXToTime(*line, viewPos.x() + kHitPixels + 1);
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

void TChartFrameBase::NoteMouse(QPoint pos)
{
    m_mouseX = pos.x();
    m_mouseY = pos.y();
}

void TChartFrameBase::ShowPointInfo(const TChartLine &line, int index, const QString &type, int x, int y)
{
    int width = kInfoWidth;
    const TChartPoint &point = line.Points.At(index);
    LabelTime->setText(FormatDateTimeMask(QStringLiteral("hh:nn:ss  dd/mm/yyyy"), point.X));
    LabelName->setText(line.Title());
    LabelValue->setText(FormatFloatMask(QStringLiteral("0.0##"), point.Y));
    const auto widen = [&width](QLabel *label) {
        label->adjustSize();
        width = std::max(width, label->fontMetrics().horizontalAdvance(label->text()) + 32);
    };
    widen(LabelName);
    LabelType->setText(type);
    widen(LabelType);
    LabelValue->adjustSize();
    LabelTime->adjustSize();
    PanelInfo->resize(width, kInfoHeight);
    Bevel1->setGeometry(0, 58, width, 2);

    PanelInfo->move(InfoPanelPlace(x, y, Chart1View->size(), Panel1->width(), QSize(width, kInfoHeight), height()));
    PanelInfo->raise();
    PanelInfo->show();
    m_infoX = m_mouseX;
    m_infoY = m_mouseY;
    m_clickConsumed = true;
}

void TChartFrameBase::Chart1MouseMove(QPoint pos)
{
    NoteMouse(pos);
    if (PanelInfo->isVisible() && (std::abs(m_mouseX - m_infoX) > 16 || std::abs(m_mouseY - m_infoY) > 16))
        PanelInfo->hide();
}

void TChartFrameBase::Chart1Click()
{
    if (m_clickConsumed) {
        m_clickConsumed = false;
        return;
    }
    ChartClicked();
}

void TChartFrameBase::ImageUpMouseDown()
{
    setFixedHeight(std::max(height() - 50, kMinHeight));
}

void TChartFrameBase::ImageDownMouseDown()
{
    setFixedHeight(ClampFrameHeight(qint64(height()) + 50));
}

bool TChartFrameBase::eventFilter(QObject *watched, QEvent *event)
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
