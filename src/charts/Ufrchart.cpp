/*
 * TChartFrame is one chart of a stack: it keeps its lines in m_lines, hands every addition,
 * time-range move and poll to that list, and fits its value axis to what the series show.
 * SetTimeRange moves the time axis, drops older points and flushes; a flush that reports a change
 * calls Rescale. SaveToIni and LoadFromIni keep the look, the axis, the caption, the height and
 * then the lines in one ini section. Mouse and menu handlers reach the owning form through Host()
 * and do nothing when that form is not a TChartFrameHost.
 */
#include "charts/Ufrchart.h"

#include "charts/Chartseries.h"
#include "charts/Recordview.h"
#include "params/Kindicons.h"
#include "params/Viewnetvar.h"
#include "plc/Plc.h"
#include "shell/ColorPaint.h"
#include "shell/Dialogs.h"
#include "shell/Fastini.h"
#include "shell/Funcpos.h"

#include <QEvent>
#include <QFrame>
#include <QMenu>

#include <algorithm>

// ---------------------------------------------------------------------------
// TChartFrame: making and look

TChartFrame::TChartFrame(QWidget *owner, TChartEnvironment *env) : TChartFrameBase(owner), m_lines(env)
{
    setObjectName(QStringLiteral("ChartFrame"));
    // Moving the mouse onto the information panel hides it.
    PanelInfo->setMouseTracking(true);
    PanelInfo->installEventFilter(this);

    ApplyBackground();
    ApplyAxis(m_axisMin, m_axisMax);
    const TDateTime now = Now();
    // The first window is one minute wide, 1/1440 of a day, ending now, so the chart starts with a
    // time axis and an empty flush.
    SetTimeRange(now - 1.0 / 1440, now);
}

TChartFrame::~TChartFrame()
{
    // The series leave the chart while it is still there.
    m_lines.Clear();
}

TColor TChartFrame::GradientTop() const
{
    // Cream on a white chart, else the chart's own colour.
    return ColorToRGB(m_chartColor) == clWhite ? clCream : m_chartColor;
}

void TChartFrame::Rescale()
{
    if (!m_scaleAuto)
        return;
    // Only series that report a visible range take part; any holds whether one has been found yet.
    bool any = false;
    double low = 0;
    double high = 0;
    for (int i = 0; i < m_lines.Count(); ++i) {
        const TChartSeries *series = SeriesOf(*m_lines.Get(i));
        double l = 0;
        double h = 0;
        if (!series || !series->VisibleRange(l, h))
            continue;
        // The first range is taken as it is; each later one only widens low and high.
        low = any ? std::min(low, l) : l;
        high = any ? std::max(high, h) : h;
        any = true;
    }
    double lo = 0;
    double hi = 0;
    // Without a visible range, or when AutoAxisRange declines the pair, the axis stays as it is.
    if (!any || !AutoAxisRange(low, high, lo, hi))
        return;
    // Kept while the points fit and fill at least half of it, so the axis
    // does not twitch with every value.
    const double present = m_axisMax - m_axisMin;
    // Example: with the axis at 0..100 and points at 10..60, if AutoAxisRange gives 0..60, then
    // 100 <= 120 and the axis is kept; if it gives 0..40, then 100 > 80 and the axis becomes
    // 0..40.
    if (low >= m_axisMin && high <= m_axisMax && present <= 2 * (hi - lo))
        return;
    ApplyAxis(lo, hi);
}


// ---------------------------------------------------------------------------
// Lines, time and poll

void TChartFrame::Flush()
{
    // Rescale runs only when FlushSeries returns true.
    if (FlushSeries())
        Rescale();
}

TChartLine *TChartFrame::AddWp(TPlc &plc, const TControlPoint &point, int index)
{
    // Each Add* passes this frame to the line list as the chart that gets the new series, and
    // returns the list's result unchanged.
    return m_lines.AddWp(this, plc, point, index);
}
TChartLine *TChartFrame::AddSp(TPlc &plc, const TSetPoint &point) { return m_lines.AddSp(this, plc, point); }
TChartLine *TChartFrame::AddCVar(TPlc &plc, const TCScriptVar &var) { return m_lines.AddCVar(this, plc, var); }
TChartLine *TChartFrame::AddNetVar(qint32 index, quint16 group, const QString &name)
{
    return m_lines.AddNetVar(this, index, group, name);
}
TChartLine *TChartFrame::AddInOut(TPlc &plc, TIoChannel channel, const QString &name)
{
    return m_lines.AddInOut(this, plc, channel, name);
}
TChartLine *TChartFrame::AddLmr(TPlc &plc, const TLmrItem &item) { return m_lines.AddLmr(this, plc, item); }

void TChartFrame::SetTimeRange(TDateTime minimum, TDateTime maximum)
{
    MoveTimeAxis(minimum, maximum);
    // Points older than the new left edge are removed from every line, so the series hold only
    // what the window can show.
    m_lines.DeleteOlderPoints(minimum);
    // At once, not later: the emptied series must not be drawn.
    Flush();
}

void TChartFrame::SetTimeFormat(const QString &mask)
{
    ApplyTimeFormat(mask);
}

void TChartFrame::Poll()
{
    m_lines.Poll();
}

// ---------------------------------------------------------------------------
// chart.ini

void TChartFrame::SaveToIni(TFastIni &ini, const QString &section) const
{
    // The section is erased first because Caption is written only when set; without this, a
    // caption from an earlier save would be loaded again.
    ini.EraseSection(section);
    ini.WriteInteger(section, QStringLiteral("Color"), m_chartColor);
    ini.WriteBool(section, QStringLiteral("Gradient"), m_gradient);
    ini.WriteBool(section, QStringLiteral("ScaleAuto"), m_scaleAuto);
    ini.WriteFloat(section, QStringLiteral("Minimum"), m_axisMin);
    ini.WriteFloat(section, QStringLiteral("Maximum"), m_axisMax);
    ini.WriteString(section, QStringLiteral("Format"), m_yFormat);
    if (!Caption().isEmpty())
        ini.WriteString(section, QStringLiteral("Caption"), Caption());
    ini.WriteInteger(section, QStringLiteral("Height"), height());
    m_lines.SaveToIni(ini, section);
}

int TChartFrame::LoadFromIni(const TFastIni &ini, const QString &section)
{
    // Missing keys give a white chart without gradient, an axis of -100..100, auto scale on and
    // the current number format.
    m_chartColor = TColor(ini.ReadInteger(section, QStringLiteral("Color"), clWhite));
    m_gradient = ini.ReadBool(section, QStringLiteral("Gradient"), false);
    ApplyBackground();
    const double minimum = ini.ReadFloat(section, QStringLiteral("Minimum"), -100);
    const double maximum = ini.ReadFloat(section, QStringLiteral("Maximum"), 100);
    const QString caption = ini.ReadString(section, QStringLiteral("Caption"), QString());
    if (!caption.isEmpty())
        SetCaption(caption);
    m_yFormat = ini.ReadString(section, QStringLiteral("Format"), m_yFormat);
    SetScale(ini.ReadBool(section, QStringLiteral("ScaleAuto"), true), minimum, maximum);
    if (m_scaleAuto || !IsAxisRange(minimum, maximum))
        ApplyAxis(m_axisMin, m_axisMax);   // the labels in the format read
    // Held to the heights the record viewer gives its charts, so that no
    // number in an imported file makes the column of charts taller than Qt
    // lets a widget be (its charts below that could never be scrolled to);
    // every height the window itself makes is within them and kept as stored.
    setFixedHeight(ClampFrameHeight(ini.ReadInteger(section, QStringLiteral("Height"), height())));
    // The lines are read last, after the look and the axis, and their loader's result becomes this
    // method's result.
    return m_lines.LoadFromIni(this, ini, section);
}

// ---------------------------------------------------------------------------
// Positions

bool TChartFrame::HitTest(QPoint viewPos, TChartLine *&hitLine, int &hitIndex) const
{
    // The base HitTest gives a line index, which Line() turns into the line; on a miss hitLine is
    // left as it was.
    int line = -1;
    if (!HitTest(viewPos, line, hitIndex))
        return false;
    hitLine = Line(line);
    return true;
}

// ---------------------------------------------------------------------------
// Handlers

TChartFrameHost *TChartFrame::Host() const
{
    // This is null when the owning form is not a TChartFrameHost, which is why every caller checks
    // it.
    return dynamic_cast<TChartFrameHost *>(FindOwnerForm(const_cast<TChartFrame *>(this)));
}

void TChartFrame::Chart1ClickSeries(TChartLine *line, int index, Qt::MouseButton button, int x, int y)
{
    // Only a left click on an index inside the line's points selects the line and shows the
    // information panel.
    if (button != Qt::LeftButton || !line || index < 0 || index >= line->Points.Count())
        return;
    if (TChartFrameHost *host = Host())
        host->SelectLine(line);
    QString type;
    // A network variable is labelled by its key text, any other line by the title of its PLC; with
    // no PLC found, the label stays empty.
    if (line->Type() == pkNetVar) {
        TNetVar key;
        key.Index = line->Source.NvIndex;
        key.Group = line->Source.NvGroup;
        type = QStringLiteral("Сетевая переменная ") + key.KeyText();
    } else if (const TPlc *plc = m_lines.FindPlc(*line)) {
        type = plc->GetTitle();
    }
    ShowPointInfo(*line, index, type, x, y);
}

void TChartFrame::Chart1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers modifiers, QPoint pos)
{
    // The position is noted for every press; only Ctrl+press goes on to the moment readout.
    NoteMouse(pos);
    if (!(modifiers & Qt::ControlModifier))
        return;
    ConsumeClick();
    // The time comes from the first line's mapping, so a frame whose first line has no points
    // shows nothing.
    const TChartLine *first = m_lines.Get(0);
    if (!first || first->Points.IsEmpty())
        return;
    const TDateTime x = ViewXToTime(*first, pos.x());
    if (TChartFrameHost *host = Host())
        host->ShowValuesAt(x);
}

void TChartFrame::Chart1PressPoint(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers)
{
    TChartLine *line = nullptr;
    int index = -1;
    if (HitTest(pos, line, index))
        Chart1ClickSeries(line, index, button, pos.x(), pos.y());
}

void TChartFrame::Chart1MouseUp()
{
    // Each mouse release, with or without Ctrl, sends time zero to the host.
    if (TChartFrameHost *host = Host())
        host->ShowValuesAt(0);
}

void TChartFrame::ChartClicked()
{
    if (TChartFrameHost *host = Host())
        host->SelectFrameFirstLine(this);
}

void TChartFrame::PanelInfoMouseMove()
{
    PanelInfo->hide();
}

void TChartFrame::ImageCloseMouseDown()
{
    if (TChartFrameHost *host = Host())
        host->DeleteFrame(this);
}

void TChartFrame::PaintBox1Paint(QPainter &painter)
{
    const TChartLine *selected = m_lines.GetSelected();
    PaintCaptionStrip(painter, PaintBox1, Caption(), selected ? selected->Color() : clBtnFace);
}

void TChartFrame::PaintBox1DblClick()
{
    // Renaming needs a host form, which is also the parent of the input dialog.
    if (!Host())
        return;
    QString text = Caption();
    // The caption changes only when InputText returns true.
    if (InputText(FindOwnerForm(this), text, QStringLiteral("Введите название графика")))
        SetCaption(text);
}

void TChartFrame::PopupMenuLinesPopup()
{
    // The menu is rebuilt on each popup; the items are named LinesMenu0, LinesMenu1 and so on in
    // list order, with the icon for KindCode()+1.
    PopupMenuLines->clear();
    for (int i = 0; i < m_lines.Count(); ++i) {
        const TChartLine *line = m_lines.Get(i);
        QAction *item = PopupMenuLines->addAction(ValueKindIcon(line->KindCode() + 1), line->DisplayName());
        item->setObjectName(QStringLiteral("LinesMenu") + QString::number(i));
        // The item keeps the line's Id, not the line: a line removed while
        // the menu is open is then simply not found.
        item->setData(line->Id);
        const qint32 id = line->Id;
        connect(item, &QAction::triggered, this, [this, id] { LineMenuClick(id); });
    }
}

void TChartFrame::LineMenuClick(qint32 lineId)
{
    TChartLine *line = m_lines.FindById(lineId);
    TChartFrameHost *host = Host();
    // Nothing happens when the Id is no longer in the list or there is no host.
    if (line && host)
        host->SelectLine(line);
}

bool TChartFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == PanelInfo && event->type() == QEvent::MouseMove) {
        PanelInfoMouseMove();
        // Returning false lets the panel still receive the move after it is hidden.
        return false;
    }
    return TChartFrameBase::eventFilter(watched, event);
}
