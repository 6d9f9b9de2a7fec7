#include "maps/Umapcaption.h"

#include "shell/ColorPaint.h"
#include "shell/Fastini.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace {

const QString kFontName = QStringLiteral("Tahoma");
constexpr int kNewWidth = 150;
constexpr int kNewHeight = 48;
constexpr int kNewFontSize = 10;

// "F" and the Cyrillic "С" (U+0421, 0xD1 in code page 1251).
const QString kKeyFontColor = QStringLiteral(u"F\u0421");

} // namespace

TMapCaptionState CaptionClipboard;

QString EncodeCaptionText(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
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
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Label"));
    // Every attribute set here, so no application or style font reaches the
    // caption.
    QFont f = font();
    f.setFamily(kFontName);
    f.setItalic(false);
    f.setBold(false);
    f.setUnderline(false);
    f.setStrikeOut(false);
    setFont(f);
    SetFontSize(kNewFontSize);
}

int TMapLabel::TextFlags() const
{
    int h = Qt::AlignLeft;
    if (m_alignment == caRight)
        h = Qt::AlignRight;
    else if (m_alignment == caCenter)
        h = Qt::AlignHCenter;
    return h | Qt::AlignTop | Qt::TextShowMnemonic | Qt::TextExpandTabs;
}

QSize TMapLabel::TextSize() const
{
    const QFontMetrics fm(font());
    // An empty caption is measured as one blank, so it keeps a line's height.
    const QString text = m_text.isEmpty() ? QStringLiteral(" ") : m_text;
    return fm.boundingRect(QRect(0, 0, 0, 0), TextFlags(), text).size();
}

void TMapLabel::FitSize()
{
    if (m_autoSize)
        resize(TextSize());
}

void TMapLabel::SetFontKeepingSize(const QFont &f)
{
    setFont(f);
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

void TMapLabel::SetFontSize(int size)
{
    m_fontSize = size;
    QFont f = font();
    if (size > 0)
        f.setPointSize(size);
    else if (size < 0)
        f.setPixelSize(-size);
    SetFontKeepingSize(f);
}

void TMapLabel::SetFontName(const QString &name)
{
    QFont f = font();
    f.setFamily(name);
    SetFontKeepingSize(f);
}

void TMapLabel::SetItalic(bool on)
{
    QFont f = font();
    f.setItalic(on);
    SetFontKeepingSize(f);
}

void TMapLabel::SetBold(bool on)
{
    QFont f = font();
    f.setBold(on);
    SetFontKeepingSize(f);
}

void TMapLabel::SetUnderline(bool on)
{
    QFont f = font();
    f.setUnderline(on);
    SetFontKeepingSize(f);
}

void TMapLabel::SetStrikeOut(bool on)
{
    QFont f = font();
    f.setStrikeOut(on);
    SetFontKeepingSize(f);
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
    FitSize();
}

void TMapLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_transparent)
        painter.fillRect(rect(), ColorToQColor(m_color));
    painter.setFont(font());
    painter.setPen(ColorToQColor(m_fontColor));
    painter.drawText(rect(), TextFlags(), m_text);
}

void TMapLabel::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // The handler may destroy the label: nothing of it is touched afterwards.
    emit MouseDown(this, event->button(), event->modifiers(), event->position().toPoint());
}

void TMapLabel::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    emit MouseMove(this, event->buttons(), event->modifiers(), event->position().toPoint());
}

void TMapLabel::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    emit MouseUp(this, event->button(), event->modifiers(), event->position().toPoint());
}

void TMapLabel::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
}

// ---------------------------------------------------------------------------
// TMapCaption

TMapCaption::TMapCaption(QWidget *parent, int x, int y, const QString &text)
{
    m_label = new TMapLabel(parent);
    m_label->setGeometry(x, y, kNewWidth, kNewHeight);
    m_label->SetText(text);
    if (parent)
        m_label->show();
    CreateMarker(parent);
}

TMapCaption::~TMapCaption()
{
    delete m_label.data();
}

void TMapCaption::SaveToIni(TFastIni &ini, const QString &section) const
{
    if (ini.SectionExists(section))
        ini.EraseSection(section);
    const TMapLabel *l = Label();
    if (!l) {
        ini.WriteString(section, QStringLiteral("Caption"), QString());
        return;
    }
    ini.WriteString(section, QStringLiteral("Caption"), EncodeCaptionText(l->Text()));
    ini.WriteInteger(section, QStringLiteral("X"), l->x());
    ini.WriteInteger(section, QStringLiteral("Y"), l->y());
    ini.WriteInteger(section, QStringLiteral("W"), l->width());
    ini.WriteInteger(section, QStringLiteral("H"), l->height());
    ini.WriteInteger(section, QStringLiteral("FS"), l->FontSize());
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
    const int x = ini.ReadInteger(section, QStringLiteral("X"), l->x());
    const int y = ini.ReadInteger(section, QStringLiteral("Y"), l->y());
    const int w = ini.ReadInteger(section, QStringLiteral("W"), l->width());
    const int h = ini.ReadInteger(section, QStringLiteral("H"), l->height());
    l->setGeometry(x, y < 0 ? 0 : y, w, h);
    l->SetFontSize(ini.ReadInteger(section, QStringLiteral("FS"), l->FontSize()));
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
    CaptionClipboard.Width = 0;
    return true;
}
