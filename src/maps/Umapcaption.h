#pragma once

// Map captions: free text of one or more lines on a map page, with its own
// font, colours, alignment and transparency.
//
//   TMapLabel          the visible control; paints its own font and colours
//                      whatever the visual style (font and mouse signals:
//                      TMapElementControl)
//   TMapCaption        the element: its label and marker
//   TMapCaptionState   what copy and cut carry to the next new caption
//   CaptionClipboard   the program's one snapshot; used by one new caption
//   TMapCaptionList    the captions of one page; sections "Cap0", "Cap1", ...
//
// The key of the font colour is "FС": the Latin F and the Cyrillic С (byte
// 0xD1 in code page 1251), as map files have it.
//
// User-interface thread only.

#include "maps/Umapelement.h"
#include "shell/Colors.h"

#include <QString>
#include <QWidget>

class TFastIni;

// Horizontal alignment of a caption's lines, stored as "Alignment".
enum TCaptionAlignment : int {
    caLeft = 0,
    caRight = 1,
    caCenter = 2,
};

// The "Caption" value of a caption: every line feed becomes the two
// characters "\n", carriage returns are dropped (a CR LF break is one "\n").
QString EncodeCaptionText(const QString &text);
// Every "\n" (backslash, n) becomes a line feed. A text that held those two
// characters itself thus reads back as two lines; map files have always
// been read so.
QString DecodeCaptionText(const QString &value);

class TMapLabel : public TMapElementControl
{
    Q_OBJECT

public:
    // Black 10 point Tahoma, transparent, left aligned, button face
    // background, not auto-sized.
    explicit TMapLabel(QWidget *parent = nullptr);

    // Lines separated by LF; "&" marks the next letter as a mnemonic ("&&"
    // is an "&").
    const QString &Text() const { return m_text; }
    void SetText(const QString &text);
    TColor FontColor() const { return m_fontColor; }
    void SetFontColor(TColor color);
    // The background, painted only when not transparent.
    TColor Color() const { return m_color; }
    void SetColor(TColor color);
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool on);
    // A TCaptionAlignment; any other value is kept and shows as left.
    int Alignment() const { return m_alignment; }
    void SetAlignment(int alignment);
    // On: the label takes the size of its text (of one blank when empty),
    // keeping its Left and Top, now and after every change of text or font.
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool on);

    // The size of the text in the label's font.
    QSize TextSize() const;

protected:
    void FontChanged() override;
    void paintEvent(QPaintEvent *event) override;

private:
    void FitSize();
    int TextFlags() const;

    QString m_text;
    TColor m_fontColor = clBlack;
    TColor m_color = clBtnFace;
    bool m_transparent = true;
    int m_alignment = caLeft;
    bool m_autoSize = false;
};

class TMapCaption : public TMapElement
{
public:
    // A 150 x 48 caption at (x, y) on parent with the text (lines by LF),
    // black 10 point Tahoma, transparent, not auto-sized, unselected.
    TMapCaption(QWidget *parent, int x, int y, const QString &text);

    TMapLabel *Label() const { return static_cast<TMapLabel *>(Control()); }

    // Erases the section, then writes "Caption" (encoded), "X", "Y", "W",
    // "H", "FS" and, each only when it differs from a new caption's, "FС",
    // "FN", "Italic", "Bold", "Underline", "StrikeOut", "Transparent",
    // "Alignment", "Color", "AutoSize".
    void SaveToIni(TFastIni &ini, const QString &section) const;
    // Nothing when the section is missing. Text, bounds and size keep what
    // the caption has when their keys are missing (a negative "Y" becomes 0,
    // a negative "X" stays); the other keys read as a new caption's
    // values; a set style key adds its style and takes nothing away.
    void LoadFromIni(const TFastIni &ini, const QString &section);
};

// A snapshot of one caption's look and text.
struct TMapCaptionState
{
    QString Text;
    QString FontName = QStringLiteral("Tahoma");
    TColor FontColor = clBlack;
    bool Transparent = true;
    TColor Color = clBtnFace;
    int Width = 0;
    int Height = 0;
    int FontSize = 10;
    bool Italic = false;
    bool Bold = false;
    bool Underline = false;
    bool StrikeOut = false;
    int Alignment = caLeft;
    bool AutoSize = false;

    // Width or Height not above 0: never applied.
    bool IsEmpty() const { return Width <= 0 || Height <= 0; }
    void TakeFrom(const TMapCaption &caption);
    // Everything above onto the caption (its position stays). False, nothing
    // changed, when empty.
    bool ApplyTo(TMapCaption &caption) const;
};

// Filled by the page's Copy and Cut; the next caption the page's create
// command makes takes it, and it is empty again.
extern TMapCaptionState CaptionClipboard;
// CaptionClipboard applied to a new caption when it holds one, then
// emptied. False when it was empty.
bool ApplyCaptionClipboard(TMapCaption &caption);

class TMapCaptionList : public TMapElementList<TMapCaption>
{
public:
    TMapCaptionList() : TMapElementList(QStringLiteral("Cap")) {}

    // Destroys the first caption whose label is control and takes it out of
    // the list; nothing when none is.
    void DeleteCaption(const QObject *control) { DestroyAt(IndexOf(FindByControl(control))); }
};
