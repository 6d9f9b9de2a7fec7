/*
 * Map captions: text labels on a map page, with their ini keys and a clipboard snapshot. TMapLabel
 * paints an optional background and its text with shared alignment flags, and with auto-size on
 * resizes itself to the measured text after each text, font or auto-size change. TMapCaption pairs
 * a label with the element machinery. Beyond the common keys, its save writes a key only when the
 * value differs from what load assumes for a missing key, and line breaks are escaped by
 * EncodeCaptionText and restored by DecodeCaptionText. TMapCaptionState copies every label
 * property out and back.
 */
#include "maps/Umapcaption.h"

#include "shell/ColorPaint.h"
#include "shell/Fastini.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

// The default font name: a saved caption gets an "FN" key only when its font differs from this.
const QString kFontName = QStringLiteral("Tahoma");
constexpr int kNewWidth = 150;
constexpr int kNewHeight = 48;

// "F" and the Cyrillic "С" (U+0421, 0xD1 in code page 1251).
const QString kKeyFontColor = QStringLiteral(u"F\u0421");

} // namespace

// Starts unfilled; ApplyCaptionClipboard zeroes its width after each successful paste.
TMapCaptionState CaptionClipboard;

QString EncodeCaptionText(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        // Carriage returns are dropped, so "a\r\nb" saves as a, backslash, n, b, the same as
        // "a\nb".
        if (c == u'\r')
            continue;
        if (c == u'\n')
            out += QStringLiteral("\\n");
        else
            out += c;
    }
    return out;
}

QString DecodeCaptionText(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash not followed by n, including one at the end, is copied as it is.
        if (value[i] == u'\\' && i + 1 < value.size() && value[i + 1] == u'n') {
            out += u'\n';
            ++i;
        } else {
            out += value[i];
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// TMapLabel

TMapLabel::TMapLabel(QWidget *parent)
    : TMapElementControl(parent)
{
    setObjectName(QStringLiteral("Label"));
}

int TMapLabel::TextFlags() const
{
    // Any value other than caRight or caCenter gives left alignment.
    int h = Qt::AlignLeft;
    if (m_alignment == caRight)
        h = Qt::AlignRight;
    else if (m_alignment == caCenter)
        h = Qt::AlignHCenter;
    // Shared by measuring and drawing, so an auto-sized label is exactly as large as its drawn
    // text.
    return h | Qt::AlignTop | Qt::TextShowMnemonic | Qt::TextExpandTabs;
}

QSize TMapLabel::TextSize() const
{
    const QFontMetrics fm(font());
    // An empty caption is measured as one blank, so it keeps a line's height.
    const QString text = m_text.isEmpty() ? QStringLiteral(" ") : m_text;
    // A zero rectangle without a wrap flag yields the text's natural size, each line break adding
    // a line.
    return fm.boundingRect(QRect(0, 0, 0, 0), TextFlags(), text).size();
}

void TMapLabel::FitSize()
{
    if (m_autoSize)
        resize(TextSize());
}

void TMapLabel::FontChanged()
{
    // Refit before repainting, so an auto-sized label follows a font change.
    FitSize();
    update();
}

void TMapLabel::SetText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    FitSize();
    update();
}

void TMapLabel::SetFontColor(TColor color)
{
    m_fontColor = color;
    update();
}

void TMapLabel::SetColor(TColor color)
{
    m_color = color;
    update();
}

void TMapLabel::SetTransparent(bool on)
{
    m_transparent = on;
    update();
}

void TMapLabel::SetAlignment(int alignment)
{
    m_alignment = alignment;
    update();
}

void TMapLabel::SetAutoSize(bool on)
{
    m_autoSize = on;
    // Turning auto-size on resizes at once; turning it off keeps the current size.
    FitSize();
}

void TMapLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // When transparent, only the text is painted, over what lies beneath.
    if (!m_transparent)
        painter.fillRect(rect(), ColorToQColor(m_color));
    painter.setFont(font());
    painter.setPen(ColorToQColor(m_fontColor));
    painter.drawText(rect(), TextFlags(), m_text);
}

// ---------------------------------------------------------------------------
// TMapCaption

TMapCaption::TMapCaption(QWidget *parent, int x, int y, const QString &text)
    : TMapElement(new TMapLabel(parent), parent, x, y, kNewWidth, kNewHeight)
{
    Label()->SetText(text);
}

void TMapCaption::SaveToIni(TFastIni &ini, const QString &section) const
{
    const TMapLabel *l = Label();
    // Escaped so a multi-line caption stays on one ini line; when SaveCommonKeys returns false no
    // other key is written.
    if (!SaveCommonKeys(ini, section, l ? EncodeCaptionText(l->Text()) : QString()))
        return;
    if (l->FontColor() != clBlack)
        ini.WriteInteger(section, kKeyFontColor, l->FontColor());
    if (l->FontName() != kFontName) // letter case counts
        ini.WriteString(section, QStringLiteral("FN"), l->FontName());
    if (l->Italic())
        ini.WriteBool(section, QStringLiteral("Italic"), true);
    if (l->Bold())
        ini.WriteBool(section, QStringLiteral("Bold"), true);
    if (l->Underline())
        ini.WriteBool(section, QStringLiteral("Underline"), true);
    if (l->StrikeOut())
        ini.WriteBool(section, QStringLiteral("StrikeOut"), true);
    // Transparent is the load default, so only an opaque label writes the key.
    if (!l->Transparent())
        ini.WriteBool(section, QStringLiteral("Transparent"), false);
    if (l->Alignment() != caLeft)
        ini.WriteInteger(section, QStringLiteral("Alignment"), l->Alignment());
    if (l->Color() != clBtnFace)
        ini.WriteInteger(section, QStringLiteral("Color"), l->Color());
    if (l->AutoSize())
        ini.WriteBool(section, QStringLiteral("AutoSize"), true);
}

void TMapCaption::LoadFromIni(const TFastIni &ini, const QString &section)
{
    TMapLabel *l = Label();
    if (!l || !ini.SectionExists(section))
        return;
    if (ini.ValueExists(section, QStringLiteral("Caption")))
        l->SetText(DecodeCaptionText(ini.ReadString(section, QStringLiteral("Caption"), QString())));
    LoadBoundsAndFontSize(ini, section);
    // Unlike the style flags, these reset to their defaults when missing, so loading over an
    // edited label restores colour, font name, transparency, alignment and background.
    l->SetFontColor(ini.ReadInteger(section, kKeyFontColor, clBlack));
    l->SetFontName(ini.ReadString(section, QStringLiteral("FN"), kFontName));
    if (ini.ReadBool(section, QStringLiteral("Italic"), false))
        l->SetItalic(true);
    if (ini.ReadBool(section, QStringLiteral("Bold"), false))
        l->SetBold(true);
    if (ini.ReadBool(section, QStringLiteral("Underline"), false))
        l->SetUnderline(true);
    if (ini.ReadBool(section, QStringLiteral("StrikeOut"), false))
        l->SetStrikeOut(true);
    l->SetTransparent(ini.ReadBool(section, QStringLiteral("Transparent"), true));
    l->SetAlignment(ini.ReadInteger(section, QStringLiteral("Alignment"), caLeft));
    l->SetColor(ini.ReadInteger(section, QStringLiteral("Color"), clBtnFace));
    // Read last: with AutoSize set, the label is refitted to its loaded text and font, replacing
    // the loaded W and H.
    l->SetAutoSize(ini.ReadBool(section, QStringLiteral("AutoSize"), false));
    UpdateMarker();
}

// ---------------------------------------------------------------------------
// TMapCaptionState

void TMapCaptionState::TakeFrom(const TMapCaption &caption)
{
    const TMapLabel *l = caption.Label();
    if (!l) {
        *this = TMapCaptionState();
        return;
    }
    Text = l->Text();
    Width = l->width();
    Height = l->height();
    FontSize = l->FontSize();
    Italic = l->Italic();
    Bold = l->Bold();
    Underline = l->Underline();
    StrikeOut = l->StrikeOut();
    FontName = l->FontName();
    FontColor = l->FontColor();
    Transparent = l->Transparent();
    Color = l->Color();
    Alignment = l->Alignment();
    AutoSize = l->AutoSize();
}

bool TMapCaptionState::ApplyTo(TMapCaption &caption) const
{
    TMapLabel *l = caption.Label();
    if (IsEmpty() || !l)
        return false;
    l->SetText(Text);
    // Resized before AutoSize is set, so with AutoSize true the final size is fitted to the text,
    // not Width and Height.
    l->resize(Width, Height);
    l->SetFontSize(FontSize);
    l->SetItalic(Italic);
    l->SetBold(Bold);
    l->SetUnderline(Underline);
    l->SetStrikeOut(StrikeOut);
    l->SetFontName(FontName);
    l->SetFontColor(FontColor);
    l->SetTransparent(Transparent);
    l->SetColor(Color);
    l->SetAlignment(Alignment);
    l->SetAutoSize(AutoSize);
    caption.UpdateMarker();
    return true;
}

bool ApplyCaptionClipboard(TMapCaption &caption)
{
    if (!CaptionClipboard.ApplyTo(caption))
        return false;
    // Only the width is cleared; the other fields stay until the next TakeFrom.
    CaptionClipboard.Width = 0;
    return true;
}
