#include "params/Tparam.h"

#include "params/Paramhost.h"
#include "plc/Plc.h"
#include "shell/ColorPaint.h"
#include "shell/Fastini.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPointer>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

// The widths of value texts (each with the blank after it) measured in one
// font on devices of one resolution, for all boxes that use that font. The
// boxes of a map mostly share a style and show the same texts again and
// again ("0", "1", "?", a reading that comes back), and shaping a text to
// measure it costs more than the rest of taking a reading. Forgotten all at
// once when it grows past kMaxSharedWidths, so it stays small.
constexpr qsizetype kMaxSharedWidths = 4096;

// The value texts laid out for drawing, kept the same way for the same
// reasons: laying a text out costs more than drawing it.
QHash<QString, QStaticText> &SharedValueLayouts(const QFont &font, int dpi)
{
    static std::unordered_map<QString, std::unique_ptr<QHash<QString, QStaticText>>> tables;
    auto &table = tables[font.key() + u'@' + QString::number(dpi)];
    if (!table)
        table = std::make_unique<QHash<QString, QStaticText>>();
    return *table;
}

QHash<QString, int> &SharedValueWidths(const QFont &font, int dpi)
{
    static std::unordered_map<QString, std::unique_ptr<QHash<QString, int>>> tables;
    auto &table = tables[font.key() + u'@' + QString::number(dpi)];
    if (!table)
        table = std::make_unique<QHash<QString, int>>();
    return *table;
}

// The boxes that changed since the event loop last came round. A map thread
// hands the values of a tick over together, and hundreds of boxes each asking
// Qt for a repaint make a dirty region of hundreds of rectangles, which Qt
// grows one rectangle at a time and then cuts against every widget it
// paints: work that grows with the square of the boxes. So the boxes of one page that change together are repainted
// together, as the rectangle that bounds them: once more than kRepaintApart
// of them changed, the page is asked for that rectangle, again as it grows.
// Fewer boxes are repainted one by one when the event loop comes round, so
// that two boxes far from each other do not repaint the whole page between
// them. Either way a box is repainted once however many values it took.
constexpr size_t kRepaintApart = 8;

struct TPendingPage
{
    QPointer<QWidget> Widget;                 // the boxes' parent; none: top-level boxes
    QRect Bounds;                             // of the boxes, in Widget
    std::vector<QPointer<TParameter>> Boxes;
    bool Together = false;                    // Bounds is marked: no box is repainted alone
};

struct TPendingRepaints
{
    std::vector<TPendingPage> Pages; // a map has a page or two: a list is enough
    bool Posted = false;
};

TPendingRepaints &PendingRepaints()
{
    static TPendingRepaints pending;
    return pending;
}

} // namespace

void TParameter::RepaintSoon()
{
    if (m_repaintAsked)
        return;
    m_repaintAsked = true;
    TPendingRepaints &pending = PendingRepaints();
    QWidget *parent = parentWidget();
    auto page = std::find_if(pending.Pages.begin(), pending.Pages.end(),
                             [&](const TPendingPage &p) { return p.Widget == parent; });
    if (page == pending.Pages.end())
        page = pending.Pages.insert(pending.Pages.end(), TPendingPage{parent, {}, {}, false});
    page->Boxes.emplace_back(this);
    const QRect before = page->Bounds;
    page->Bounds |= geometry();
    if (parent && page->Boxes.size() > kRepaintApart && (!page->Together || page->Bounds != before)) {
        page->Together = true;
        parent->update(page->Bounds);
    }
    if (pending.Posted)
        return;
    pending.Posted = true;
    QMetaObject::invokeMethod(qApp, &TParameter::RepaintPending, Qt::QueuedConnection);
}

void TParameter::RepaintPending()
{
    TPendingRepaints &pending = PendingRepaints();
    const std::vector<TPendingPage> pages = std::move(pending.Pages);
    pending.Pages.clear();
    pending.Posted = false;
    for (const TPendingPage &page : pages) {
        for (const QPointer<TParameter> &box : page.Boxes) {
            if (!box)
                continue; // deleted meanwhile
            box->m_repaintAsked = false;
            // Moved to another page meanwhile: the rectangle marked is not
            // where it shows.
            if (!page.Together || !page.Widget || box->parentWidget() != page.Widget)
                box->update();
        }
    }
}

int ParamFontPointSize(const QFont &font, int targetHeight, const QPaintDevice *device)
{
    // The height of a line of this text is what the box must hold.
    static const QString kProbe = QStringLiteral("Нy");
    QFont f = font;
    for (int size = kParamMinFontPointSize; size <= kParamMaxFontPointSize; ++size) {
        f.setPointSize(size);
        const QFontMetrics fm = device ? QFontMetrics(f, device) : QFontMetrics(f);
        if (fm.size(Qt::TextSingleLine, kProbe).height() >= targetHeight)
            return size;
    }
    return kParamMaxFontPointSize;
}

TParameter::TParameter(QWidget *parent, TParamHost *host)
    : QWidget(parent)
    , m_host(host)
{
    setObjectName(QStringLiteral("Parameter") + QString::number(m_data.Id));
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // Not marked opaque although it paints every pixel: Qt keeps the union of
    // a widget's opaque children and subtracts it from what it repaints, work
    // that grows with the square of the boxes on the page and is redone
    // whenever a box changes its width.
}

TParameter::~TParameter() = default;

void TParameter::Changed()
{
    // A map refreshes every box each second, and most of a big map lies out
    // of the page's view. Qt's repaint manager compares every widget asked to
    // repaint with all its siblings, seen or not (quadratic in the boxes),
    // and measuring a text and resizing the widget cost more than the rest of
    // a reading: an unseen box is drawn afresh anyway when it comes into
    // view, and its width is fitted then.
    switch (Sight()) {
    case TSight::Away:
        m_widthPending = m_data.AutoWidth;
        break;
    case TSight::Seen:
        AdjustWidth();
        RepaintSoon();
        break;
    case TSight::Near:
    case TSight::Hidden:
        // A resize shows the part it uncovers by itself.
        AdjustWidth();
        break;
    }
}

TParameter::TSight TParameter::Sight() const
{
    if (!isVisible())
        return TSight::Hidden;
    if (isWindow())
        return TSight::Seen;
    // The part of the parent that shows, in the parent's coordinates: its
    // rectangle cut by every ancestor's up to the window.
    const QWidget *parent = parentWidget();
    QRect shown = parent->rect();
    QPoint origin; // the parent's origin in the coordinates of the ancestor reached
    for (const QWidget *w = parent; !w->isWindow(); w = w->parentWidget()) {
        origin += w->pos();
        shown &= w->parentWidget()->rect().translated(-origin);
        if (shown.isEmpty())
            return TSight::Away;
    }
    const QRect box = geometry();
    if (box.intersects(shown))
        return TSight::Seen;
    // The width grows to the right: a box in rows that show and not right of
    // what shows could reach into it.
    if (box.top() <= shown.bottom() && box.bottom() >= shown.top() && box.left() <= shown.right())
        return TSight::Near;
    return TSight::Away;
}

void TParameter::SetHdr(const QString &text)
{
    if (text == m_data.Hdr)
        return;
    m_data.Hdr = text;
    Changed();
}

void TParameter::SetValueText(const QString &text)
{
    if (m_data.SetValueText(text))
        Changed();
}

void TParameter::SetDescription(const QString &text)
{
    m_data.Description = text;
    if (!text.isEmpty()) {
        m_hint = text;
        m_showHint = true;
    } else {
        m_showHint = false;
    }
    ApplyToolTip();
}

void TParameter::ApplyToolTip()
{
    setToolTip(m_showHint ? m_hint : QString());
}

void TParameter::SetAutoWidth(bool on)
{
    if (on == m_data.AutoWidth)
        return;
    m_data.AutoWidth = on;
    Changed();
}

void TParameter::SetItalicFont(bool on)
{
    if (on == m_data.ItalicFont)
        return;
    m_data.ItalicFont = on;
    Changed();
}

void TParameter::SetBoldFont(bool on)
{
    if (on == m_data.BoldFont)
        return;
    m_data.BoldFont = on;
    Changed();
}

void TParameter::SetSelected(bool on)
{
    m_selected = on;
    update();
}

void TParameter::SetActive(bool on)
{
    if (on == m_data.Active)
        return;
    m_data.Active = on;
    update();
}

// Each reading also fits a width left pending once the box can be seen:
// scrolling the page tells the boxes nothing.
void TParameter::SetValue(double x)
{
    if (m_data.SetValue(x) || m_widthPending)
        Changed();
}

void TParameter::SetText(const QString &text)
{
    if (m_data.SetText(text) || m_widthPending)
        Changed();
}

void TParameter::SetFloatReading(float value)
{
    // The set point dialog starts from the value read last, not from the one
    // the box held when it was made.
    if (m_data.IsSetPoint())
        m_data.SetPoint.Value = value;
    SetValue(double(value));
}

void TParameter::SetCVarReading(quint32 raw)
{
    SetValue(m_data.CScriptVar.DecodeRaw(raw));
}

void TParameter::SetLmrReading(quint32 raw)
{
    SetValue(m_data.IsLmrItem() ? DecodeLmrRaw(m_data.LmrItem.DataType, raw) : double(raw));
}

void TParameter::SetTextReading(const QString &text)
{
    if (m_data.SetReadText(text) || m_widthPending)
        Changed();
}

void TParameter::SetBounds(int left, int top, int width, int height)
{
    // A width given is kept until the texts change again.
    m_widthPending = false;
    setGeometry(left, top, width, height);
}

TParamBounds TParameter::Bounds() const
{
    return {x(), y(), m_widthPending ? FittedWidth() : width(), height()};
}

bool TParameter::HasCornerIn(int left, int top, int right, int bottom) const
{
    const auto in = [&](int px, int py) { return px >= left && px <= right && py >= top && py <= bottom; };
    const TParamBounds bounds = Bounds();
    const int l = bounds.Left;
    const int t = bounds.Top;
    const int r = l + bounds.Width;
    const int b = t + bounds.Height;
    return in(l, t) || in(r, t) || in(l, b) || in(r, b);
}

void TParameter::RememberPosition()
{
    DragLeft = x();
    DragTop = y();
}

void TParameter::SetPlc(const TPlc *plc)
{
    m_plcId = plc ? plc->State()->Id() : 0;
}

TPlc *TParameter::Plc() const
{
    if (m_plcId == 0 || !m_host)
        return nullptr;
    return m_host->FindPlcById(m_plcId);
}

bool TParameter::IsLinked() const
{
    if (m_data.SourceLost)
        return false;
    if (m_data.IsNetVar())
        return true;
    return m_data.NeedsPlc() && Plc() != nullptr;
}

void TParameter::SaveToIni(TFastIni &ini, const QString &section) const
{
    m_data.SaveToIni(ini, section, Bounds());
}

bool TParameter::LoadFromIni(const TFastIni &ini, const QString &section)
{
    TParamBounds bounds = Bounds();
    if (!m_data.LoadFromIni(ini, section, bounds))
        return false;
    setGeometry(bounds.Left, bounds.Top, bounds.Width, bounds.Height);
    SetDescription(m_data.Description);
    Changed();
    return true;
}

const TParameter::TFontCache &TParameter::CachedFont(const QPaintDevice *device) const
{
    const QPaintDevice *on = device ? device : this;
    const int h = height();
    const int target = h < 18 ? h : h - 3;
    const int dpi = on->logicalDpiY();
    TFontCache &cache = m_fontCache;
    if (cache.Metrics && cache.Target == target && cache.Dpi == dpi && cache.Italic == m_data.ItalicFont
        && cache.Bold == m_data.BoldFont && cache.WidgetFont == font())
        return cache;
    QFont f = font();
    cache.WidgetFont = f;
    cache.Italic = m_data.ItalicFont;
    cache.Bold = m_data.BoldFont;
    cache.Target = target;
    cache.Dpi = dpi;
    f.setItalic(m_data.ItalicFont);
    f.setBold(m_data.BoldFont);
    f.setPointSize(ParamFontPointSize(f, target, on));
    cache.Font = f;
    cache.Metrics.emplace(f, on);
    cache.SpaceWidth = cache.Metrics->horizontalAdvance(u' ');
    cache.HdrWidth = -1;
    cache.ValueWidth = -1;
    cache.SharedValueWidths = &SharedValueWidths(f, dpi);
    cache.SharedValueLayouts = &SharedValueLayouts(f, dpi);
    return cache;
}

int TParameter::HdrWidth() const
{
    TFontCache &cache = m_fontCache;
    if (cache.HdrWidth < 0 || cache.MeasuredHdr != m_data.Hdr) {
        cache.MeasuredHdr = m_data.Hdr;
        cache.HdrWidth = cache.Metrics->horizontalAdvance(m_data.Hdr);
    }
    return cache.HdrWidth;
}

int TParameter::ValueWidth() const
{
    TFontCache &cache = m_fontCache;
    if (cache.ValueWidth >= 0 && cache.MeasuredValue == m_data.ValueText)
        return cache.ValueWidth;
    QHash<QString, int> &shared = *cache.SharedValueWidths;
    auto it = shared.constFind(m_data.ValueText);
    if (it == shared.cend()) {
        if (shared.size() >= kMaxSharedWidths)
            shared.clear();
        it = shared.insert(m_data.ValueText, cache.Metrics->horizontalAdvance(m_data.ValueText + u' '));
    }
    cache.MeasuredValue = m_data.ValueText;
    cache.ValueWidth = it.value();
    return cache.ValueWidth;
}

QFont TParameter::TextFont(const QPaintDevice *device) const
{
    return CachedFont(device).Font;
}

int TParameter::FittedWidth() const
{
    if (!m_data.AutoWidth)
        return width();
    const int space = CachedFont(this).SpaceWidth;
    int headerWidth = 0;
    if (!m_data.Hdr.isEmpty())
        headerWidth = HdrWidth() + space / 2 + (m_data.ItalicFont ? space / 2 : 0);
    return headerWidth + 3 * Margin() + ValueWidth();
}

void TParameter::AdjustWidth()
{
    m_widthPending = false;
    const int w = FittedWidth();
    if (w != width())
        resize(w, height());
}

void TParameter::Paint(QPainter &painter)
{
    // Also a box that comes into view with a width left pending.
    AdjustWidth();
    const int w = width();
    const int h = height();
    // Heights 16 and 18 look centred only with the text one pixel up or down.
    // The texts are drawn from the top of their line: the baseline lies the
    // font's ascent below it.
    const int textTop = h == 16 ? -1 : (h == 18 ? 1 : 0);
    const TFontCache &cache = CachedFont(painter.device());
    painter.setFont(cache.Font);

    TColor back = !m_data.Active ? clSilver : (!m_data.Hdr.isEmpty() ? m_data.Color : m_data.ValueColor);
    painter.fillRect(0, 0, w, h, ColorToQColor(back));

    int separator = 0;
    if (!m_data.Hdr.isEmpty()) {
        painter.setPen(ColorToQColor(GetContrastTextColor(back)));
        // The header hardly ever changes: laid out once, not at every paint
        // (the value changes with nearly every reading: laid out as drawn).
        if (m_hdrLayout.text() != m_data.Hdr) {
            m_hdrLayout.setText(m_data.Hdr);
            m_hdrLayout.setTextFormat(Qt::PlainText);
        }
        painter.drawStaticText(QPoint(Margin() / 2, textTop), m_hdrLayout);
        separator = Margin() + HdrWidth();
        if (m_data.Active && m_data.ValueColor != m_data.Color) {
            // Inside the frame, right of the separator line.
            const int valueWidth = w - 1 - (separator + 1);
            if (valueWidth > 0 && h > 2)
                painter.fillRect(separator + 1, 1, valueWidth, h - 2, ColorToQColor(m_data.ValueColor));
            back = m_data.ValueColor;
        }
    }

    if (m_selected) {
        QPen pen(ColorToQColor(clRed));
        pen.setStyle(Qt::SolidLine);
        pen.setWidth(2);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(1, 1, w - 2, h - 2));
        if (separator != 0)
            painter.drawLine(separator, 0, separator, h - 1);
    } else {
        // The pixels of a one-pixel outline, filled: drawn with a pen they
        // cost the raster engine several times as much, and a map repaints
        // hundreds of boxes each second.
        const QColor black = ColorToQColor(clBlack);
        painter.fillRect(0, 0, w, 1, black);
        painter.fillRect(0, h - 1, w, 1, black);
        painter.fillRect(0, 0, 1, h, black);
        painter.fillRect(w - 1, 0, 1, h, black);
        if (separator != 0)
            painter.fillRect(separator, 0, 1, h, black);
    }

    painter.setPen(ColorToQColor(GetContrastTextColor(back)));
    QHash<QString, QStaticText> &layouts = *cache.SharedValueLayouts;
    auto layout = layouts.constFind(m_data.ValueText);
    if (layout == layouts.cend()) {
        if (layouts.size() >= kMaxSharedWidths)
            layouts.clear();
        QStaticText text(m_data.ValueText);
        text.setTextFormat(Qt::PlainText);
        layout = layouts.insert(m_data.ValueText, text);
    }
    painter.drawStaticText(QPoint(separator + Margin(), textTop), layout.value());
}

void TParameter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    Paint(painter);
}

void TParameter::mousePressEvent(QMouseEvent *event)
{
    emit MouseDown(this, event->button(), event->modifiers(), event->position().toPoint());
    event->accept();
}

void TParameter::mouseMoveEvent(QMouseEvent *event)
{
    emit MouseMove(this, event->buttons(), event->modifiers(), event->position().toPoint());
    event->accept();
}

void TParameter::mouseReleaseEvent(QMouseEvent *event)
{
    emit MouseUp(this, event->button(), event->modifiers(), event->position().toPoint());
    event->accept();
}

void TParameter::mouseDoubleClickEvent(QMouseEvent *event)
{
    emit DblClick(this);
    event->accept();
}

void TParameter::contextMenuEvent(QContextMenuEvent *event)
{
    emit ContextMenu(this, event->globalPos());
    event->accept();
}
