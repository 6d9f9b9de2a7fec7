#pragma once

#include "params/Paramvalue.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QPoint>
#include <QStaticText>
#include <QWidget>

#include <cstdint>
#include <optional>

class QPaintDevice;
class QPainter;
class TFastIni;
class TParamHost;
class TPlc;

// The point sizes the box's font is searched through: from the smallest
// upward until the text height reaches the box's target height. The search
// stops at the largest size whatever the box's height (a box stretched to
// thousands of pixels, or a system whose fonts report no height, would
// otherwise search for ever).
constexpr int kParamMinFontPointSize = 4;
constexpr int kParamMaxFontPointSize = 200;

// The first point size from kParamMinFontPointSize up whose text height
// (of "Нy", in the font's style, on device) reaches targetHeight;
// kParamMaxFontPointSize when none does. device may be null (the screen).
int ParamFontPointSize(const QFont &font, int targetHeight, const QPaintDevice *device);

// A parameter box: one live value of a controller on a map, drawn as a
// framed box with a header on the left and the value on the right. What it
// shows and stores is its model (Data()); the widget draws it, fits its width
// to the texts and reports the mouse. The map page connects its handlers to
// the signals (TParamHost::WireParam). Its class name "TParameter" tells the
// page's shared handlers what kind of element the sender is.
//
// User-interface thread only.
class TParameter : public QWidget
{
    Q_OBJECT

public:
    // A box in the state of a new one (TParameterModel). host may be none:
    // such a box has no controller link.
    explicit TParameter(QWidget *parent = nullptr, TParamHost *host = nullptr);
    ~TParameter() override;

    TParameterModel &Data() { return m_data; }
    const TParameterModel &Data() const { return m_data; }

    qint32 Id() const { return m_data.Id; }
    int Type() const { return m_data.Type; }
    const QString &Hdr() const { return m_data.Hdr; }
    const QString &ValueText() const { return m_data.ValueText; }
    double Value() const { return m_data.Value; }
    const QString &Description() const { return m_data.Description; }
    bool AutoWidth() const { return m_data.AutoWidth; }
    bool ItalicFont() const { return m_data.ItalicFont; }
    bool BoldFont() const { return m_data.BoldFont; }
    bool Active() const { return m_data.Active; }
    bool Selected() const { return m_selected; }

    bool IsControlPoint() const { return m_data.IsControlPoint(); }
    bool IsCScriptVar() const { return m_data.IsCScriptVar(); }
    bool IsNetVar() const { return m_data.IsNetVar(); }
    bool IsPlcInOut() const { return m_data.IsPlcInOut(); }
    bool IsLmrItem() const { return m_data.IsLmrItem(); }
    bool IsSetPoint() const { return m_data.IsSetPoint(); }

    // An equal text changes nothing; another is stored, the width fitted and
    // the box repainted.
    void SetHdr(const QString &text);
    void SetValueText(const QString &text);
    // Not empty: becomes the hint, which is then shown. Empty: the hint is no
    // longer shown but keeps its old text.
    void SetDescription(const QString &text);
    const QString &Hint() const { return m_hint; }
    bool ShowHint() const { return m_showHint; }
    // When the flag differs: store, fit the width, repaint.
    void SetAutoWidth(bool on);
    void SetItalicFont(bool on);
    void SetBoldFont(bool on);
    // Stores and repaints, also when unchanged.
    void SetSelected(bool on);
    // When it differs: store and repaint.
    void SetActive(bool on);

    // The value pipeline (TParameterModel::SetValue); fits the width and
    // repaints only when the text or its colour changed.
    void SetValue(double x);
    // A text in place of a number ("Нет параметра", ...).
    void SetText(const QString &text);

    // --- readings of the map threads, which find the box by its Id ----------
    // A control point or set point register; a set point box also keeps it
    // as the value its set point dialog starts from.
    void SetFloatReading(float value);
    // Four bytes of C memory, decoded by the box's own variable.
    void SetCVarReading(quint32 raw);
    // A KOR channel's raw 32 bits, decoded by its data type; a box of another
    // kind takes them as an unsigned number.
    void SetLmrReading(quint32 raw);
    // A text as it came, on the normal background; Value is kept.
    void SetTextReading(const QString &text);
    void UpdateValueColor() { m_data.UpdateValueColor(); }

    // --- place on the map ---------------------------------------------------
    int Left() const { return x(); }
    int Top() const { return y(); }
    // The width the box has, or takes as soon as it shows (see Changed).
    int Width() const { return Bounds().Width; }
    int Height() const { return height(); }
    void SetBounds(int left, int top, int width, int height);
    TParamBounds Bounds() const;
    // Height / 2: the unit of the inner spacing.
    int Margin() const { return height() / 2; }
    // Width := the texts' width when AutoWidth is set.
    void AdjustWidth();
    // One of the four corners lies in the rectangle, edges included.
    bool HasCornerIn(int left, int top, int right, int bottom) const;
    // DragLeft, DragTop := Left, Top (a drag of the selection starts).
    void RememberPosition();
    int DragLeft = 0;
    int DragTop = 0;

    // --- controller link ----------------------------------------------------
    TParamHost *Host() const { return m_host; }
    void SetHost(TParamHost *host) { m_host = host; }
    // Keeps the controller's identity only; none clears the link.
    void SetPlc(const TPlc *plc);
    // The linked controller while it exists; none when not linked, when it
    // was deleted or when the box has no host.
    TPlc *Plc() const;
    std::uint64_t PlcId() const { return m_plcId; }
    // The box can be polled and written: its source was not lost and, for a
    // kind that reads a controller, the controller exists. A network
    // variable box is linked as long as its source was not lost.
    bool IsLinked() const;

    // --- map file -----------------------------------------------------------
    void SaveToIni(TFastIni &ini, const QString &section) const;
    // False, nothing changed, when the section does not exist; else the box
    // takes the stored state (bounds, hint, width fitted) and repaints.
    bool LoadFromIni(const TFastIni &ini, const QString &section);

    // Draws the box on any painter (the widget's own paint uses it; tests
    // paint into an image). Fits the width first.
    void Paint(QPainter &painter);

    // The font of the texts: the widget's face in the box's style, at the
    // size searched for the box's height on device (none: the widget).
    QFont TextFont(const QPaintDevice *device = nullptr) const;

signals:
    // Positions in the box's own coordinates.
    void MouseDown(TParameter *box, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void MouseMove(TParameter *box, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint pos);
    void MouseUp(TParameter *box, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void DblClick(TParameter *box);
    // globalPos: where the parameter menu opens.
    void ContextMenu(TParameter *box, QPoint globalPos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void ApplyToolTip();
    // What the box shows changed: fit the width and repaint, as far as the
    // box can be seen.
    void Changed();
    // The box against the part of its page that shows (its ancestors clip it:
    // the page's scroll area, mostly).
    enum class TSight {
        Hidden, // not visible (a page that is not shown, a box not shown yet)
        Seen,   // some of it shows
        Near,   // none of it shows, but it would if it were wider
        Away,   // none of it shows, whatever its width
    };
    TSight Sight() const;
    // The width that fits the texts (AutoWidth) or the widget's own.
    int FittedWidth() const;

    // The font found for the box's height and its metrics, kept while
    // nothing the search depends on changes: the search measures text at up
    // to kParamMaxFontPointSize sizes, and a map refreshes every box each
    // second.
    struct TFontCache
    {
        QFont WidgetFont;    // the widget's font the search started from
        bool Italic = false;
        bool Bold = false;
        int Target = -1;     // the text height searched for
        int Dpi = 0;         // of the device measured on
        QFont Font;          // the result
        std::optional<QFontMetrics> Metrics;   // of Font on such a device
        // Widths measured in Font; a text is measured again only when it
        // changed (the header hardly ever does, the value at most once per
        // reading).
        int SpaceWidth = 0;
        QString MeasuredHdr;
        int HdrWidth = -1;      // -1: not measured
        QString MeasuredValue;
        int ValueWidth = -1;    // of the value text and a blank
        // The value widths measured in Font on such a device by every box:
        // shared, so a text any box showed before is not measured again.
        QHash<QString, int> *SharedValueWidths = nullptr;
        // And laid out for drawing in Font.
        QHash<QString, QStaticText> *SharedValueLayouts = nullptr;
    };
    // The cache brought up to date for device (none: the widget).
    const TFontCache &CachedFont(const QPaintDevice *device) const;
    // Asks for a repaint together with the other boxes that change until the
    // event loop comes round.
    void RepaintSoon();
    // Runs from the event loop: the repaints the boxes asked for since it
    // last came round.
    static void RepaintPending();
    // The widths of the header and of the value text with a blank after
    // it, in the font last cached.
    int HdrWidth() const;
    int ValueWidth() const;

    TParameterModel m_data;
    mutable TFontCache m_fontCache;
    QStaticText m_hdrLayout; // Hdr laid out for drawing
    bool m_repaintAsked = false; // by RepaintSoon, not yet passed on to Qt
    TParamHost *m_host = nullptr;
    std::uint64_t m_plcId = 0;
    // AutoWidth: the texts changed while the box was Away; the widget's width
    // is fitted when it is painted or another reading comes while it can be
    // seen. Bounds() already tells the fitted width.
    bool m_widthPending = false;
    bool m_selected = false;
    QString m_hint;
    bool m_showHint = false;
};
