#include "maps/Umapbutton.h"

#include "maps/Buttonimages.h"
#include "shell/Fastini.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace {

const QString kFontName = QStringLiteral("Tahoma");
constexpr int kNewWidth = 96;
constexpr int kNewHeight = 32;
constexpr int kNewFontSize = 10;
// Between the picture and the caption.
constexpr int kSpacing = 4;

} // namespace

TMapButtonState ButtonClipboard;

// ---------------------------------------------------------------------------
// TMapSpeedButton

TMapSpeedButton::TMapSpeedButton(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SpeedButton"));
    // Every attribute set here, so no application or style font reaches the
    // button.
    QFont f = font();
    f.setFamily(kFontName);
    f.setItalic(false);
    f.setBold(false);
    setFont(f);
    SetFontSize(kNewFontSize);
}

void TMapSpeedButton::SetCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    update();
}

void TMapSpeedButton::SetFontSize(int size)
{
    m_fontSize = size;
    QFont f = font();
    if (size > 0)
        f.setPointSize(size);
    else if (size < 0)
        f.setPixelSize(-size);
    setFont(f);
}

void TMapSpeedButton::SetItalic(bool on)
{
    QFont f = font();
    f.setItalic(on);
    setFont(f);
}

void TMapSpeedButton::SetBold(bool on)
{
    QFont f = font();
    f.setBold(on);
    setFont(f);
}

void TMapSpeedButton::SetImageIndex(int index)
{
    if (index == m_imageIndex)
        return;
    m_imageIndex = index;
    update();
}

void TMapSpeedButton::SetImages(const TButtonImageList *images)
{
    m_images = images;
    update();
}

bool TMapSpeedButton::ShowsImage() const
{
    return m_images && m_images->HasImage(m_imageIndex);
}

void TMapSpeedButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A release that went to a message box the click opened never reaches
    // the button: it looks pressed only while the left button is held.
    const bool down = m_down && (QGuiApplication::mouseButtons() & Qt::LeftButton);
    QStyleOptionButton option;
    option.initFrom(this);
    option.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter, this);

    // Picture and caption side by side, together in the middle; a pressed
    // button shows them one pixel down and right.
    const QFontMetrics fm(font());
    const int textWidth = m_caption.isEmpty() ? 0 : fm.size(Qt::TextShowMnemonic, m_caption).width();
    const bool picture = ShowsImage();
    int contentWidth = textWidth;
    if (picture)
        contentWidth += TButtonImageList::kSize + (textWidth > 0 ? kSpacing : 0);
    const int shift = down ? 1 : 0;
    int x = (width() - contentWidth) / 2 + shift;
    if (picture) {
        m_images->Draw(painter, x, (height() - TButtonImageList::kSize) / 2 + shift, m_imageIndex);
        x += TButtonImageList::kSize + kSpacing;
    }
    if (textWidth > 0) {
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawText(QRect(x, shift, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
                         m_caption);
    }
}

void TMapSpeedButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_down = true;
        update();
    }
    event->accept();
    // The handler may destroy the button (a menu command, a project closed
    // from a message box): nothing of it is touched afterwards.
    emit MouseDown(this, event->button(), event->modifiers(), event->position().toPoint());
}

void TMapSpeedButton::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    emit MouseMove(this, event->buttons(), event->modifiers(), event->position().toPoint());
}

void TMapSpeedButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_down) {
        m_down = false;
        update();
    }
    event->accept();
    emit MouseUp(this, event->button(), event->modifiers(), event->position().toPoint());
}

void TMapSpeedButton::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
}

// ---------------------------------------------------------------------------
// TMapButton

TMapButton::TMapButton(QWidget *parent, int x, int y, const QString &caption)
{
    m_speedButton = new TMapSpeedButton(parent);
    m_speedButton->setGeometry(x, y, kNewWidth, kNewHeight);
    m_speedButton->SetCaption(caption);
    if (parent)
        m_speedButton->show();
    CreateMarker(parent);
}

TMapButton::~TMapButton()
{
    delete m_speedButton.data();
}

void TMapButton::SaveToIni(TFastIni &ini, const QString &section) const
{
    if (ini.SectionExists(section))
        ini.EraseSection(section);
    const TMapSpeedButton *b = SpeedButton();
    ini.WriteString(section, QStringLiteral("Caption"), b ? b->Caption() : QString());
    ini.WriteInteger(section, QStringLiteral("X"), Left());
    ini.WriteInteger(section, QStringLiteral("Y"), Top());
    ini.WriteInteger(section, QStringLiteral("W"), Width());
    ini.WriteInteger(section, QStringLiteral("H"), Height());
    ini.WriteInteger(section, QStringLiteral("FS"), b ? b->FontSize() : kNewFontSize);
    if (b && b->Italic())
        ini.WriteBool(section, QStringLiteral("Italic"), true);
    if (b && b->Bold())
        ini.WriteBool(section, QStringLiteral("Bold"), true);
    // A picture this program does not have is written back all the same.
    if (b && b->ImageIndex() >= 0)
        ini.WriteInteger(section, QStringLiteral("Ii"), b->ImageIndex());
    Actions.SaveToIni(ini, section);
}

void TMapButton::LoadFromIni(const TFastIni &ini, const QString &section)
{
    if (!ini.SectionExists(section))
        return;
    TMapSpeedButton *b = SpeedButton();
    if (b) {
        b->SetCaption(ini.ReadString(section, QStringLiteral("Caption"), b->Caption()));
        const int x = ini.ReadInteger(section, QStringLiteral("X"), b->x());
        const int y = ini.ReadInteger(section, QStringLiteral("Y"), b->y());
        const int w = ini.ReadInteger(section, QStringLiteral("W"), b->width());
        const int h = ini.ReadInteger(section, QStringLiteral("H"), b->height());
        b->setGeometry(x, y < 0 ? 0 : y, w, h);
        b->SetFontSize(ini.ReadInteger(section, QStringLiteral("FS"), b->FontSize()));
        if (ini.ReadBool(section, QStringLiteral("Italic"), false))
            b->SetItalic(true);
        if (ini.ReadBool(section, QStringLiteral("Bold"), false))
            b->SetBold(true);
        b->SetImageIndex(ini.ReadInteger(section, QStringLiteral("Ii"), -1));
    }
    Actions.LoadFromIni(ini, section);
    UpdateMarker();
}

// ---------------------------------------------------------------------------
// TMapButtonState

void TMapButtonState::TakeFrom(const TMapButton &button)
{
    const TMapSpeedButton *b = button.SpeedButton();
    Caption = b ? b->Caption() : QString();
    Width = button.Width();
    Height = button.Height();
    FontSize = b ? b->FontSize() : kNewFontSize;
    Italic = b && b->Italic();
    Bold = b && b->Bold();
    ImageIndex = b ? b->ImageIndex() : -1;
    Actions.Assign(button.Actions);
}

bool TMapButtonState::ApplyTo(TMapButton &button) const
{
    if (IsEmpty())
        return false;
    if (TMapSpeedButton *b = button.SpeedButton()) {
        b->SetCaption(Caption);
        b->resize(Width, Height);
        b->SetFontSize(FontSize);
        b->SetItalic(Italic);
        b->SetBold(Bold);
        b->SetImageIndex(ImageIndex);
    }
    button.Actions.Assign(Actions);
    button.UpdateMarker();
    return true;
}

bool ApplyButtonClipboard(TMapButton &button)
{
    return ButtonClipboard.ApplyTo(button);
}
