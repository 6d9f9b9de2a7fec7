/*
 * Paints map buttons and carries their properties to and from an ini section and a program-wide
 * snapshot. TMapSpeedButton draws a command panel with its picture and caption centred side by
 * side, tracking a pressed state of its own from left-button presses and releases. TMapButton
 * creates its speed button on the parent and keeps the action list; its save and load wrap
 * SaveCommonKeys and LoadBoundsAndFontSize with the style, picture and action keys.
 * TMapButtonState copies caption, size, font, picture index and actions out of one button and onto
 * another, and ApplyButtonClipboard applies ButtonClipboard without clearing it.
 */
#include "maps/Umapbutton.h"

#include "maps/Buttonimages.h"
#include "shell/Fastini.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace {

constexpr int kNewWidth = 96;
constexpr int kNewHeight = 32;
constexpr int kNewFontSize = 10;
// Between the picture and the caption.
constexpr int kSpacing = 4;

} // namespace

// Starts with zero width and height, so ApplyTo refuses it until the first TakeFrom.
TMapButtonState ButtonClipboard;

// ---------------------------------------------------------------------------
// TMapSpeedButton

TMapSpeedButton::TMapSpeedButton(QWidget *parent)
    : TMapElementControl(parent)
{
    setObjectName(QStringLiteral("SpeedButton"));
}

void TMapSpeedButton::SetCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    update();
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
    // Only the pointer is kept and painting reads the list each time, so the list must stay alive
    // while set; this repaints even when the pointer is unchanged.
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
    // Measured with mnemonic handling, like the drawText below, so an ampersand marker takes no
    // width.
    const int textWidth = m_caption.isEmpty() ? 0 : fm.size(Qt::TextShowMnemonic, m_caption).width();
    const bool picture = ShowsImage();
    int contentWidth = textWidth;
    if (picture)
        contentWidth += TButtonImageList::kSize + (textWidth > 0 ? kSpacing : 0);
    const int shift = down ? 1 : 0;
    // E.g. a 96 wide button with a 40 pixel caption and no picture: x = (96 - 40) / 2 = 28, or 29
    // while pressed.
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
        // The pressed look is kept here; the base handler still receives every press.
        m_down = true;
        update();
    }
    TMapElementControl::mousePressEvent(event);
}

void TMapSpeedButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a left release after a press this button saw clears it.
    if (event->button() == Qt::LeftButton && m_down) {
        m_down = false;
        update();
    }
    TMapElementControl::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------------------
// TMapButton

TMapButton::TMapButton(QWidget *parent, int x, int y, const QString &caption)
    : TMapElement(new TMapSpeedButton(parent), parent, x, y, kNewWidth, kNewHeight)
{
    SpeedButton()->SetCaption(caption);
}

void TMapButton::SaveToIni(TFastIni &ini, const QString &section) const
{
    const TMapSpeedButton *b = SpeedButton();
    // Italic, Bold and Ii are written only when SaveCommonKeys returns true; the actions are
    // written in either case.
    if (SaveCommonKeys(ini, section, b ? b->Caption() : QString())) {
        if (b->Italic())
            ini.WriteBool(section, QStringLiteral("Italic"), true);
        if (b->Bold())
            ini.WriteBool(section, QStringLiteral("Bold"), true);
        // A picture this program does not have is written back all the same.
        if (b->ImageIndex() >= 0)
            ini.WriteInteger(section, QStringLiteral("Ii"), b->ImageIndex());
    }
    Actions.SaveToIni(ini, section);
}

void TMapButton::LoadFromIni(const TFastIni &ini, const QString &section)
{
    if (!ini.SectionExists(section))
        return;
    if (TMapSpeedButton *b = SpeedButton()) {
        b->SetCaption(ini.ReadString(section, QStringLiteral("Caption"), b->Caption()));
        LoadBoundsAndFontSize(ini, section);
        // These only add a style, matching a save that writes them only when set.
        if (ini.ReadBool(section, QStringLiteral("Italic"), false))
            b->SetItalic(true);
        if (ini.ReadBool(section, QStringLiteral("Bold"), false))
            b->SetBold(true);
        // A missing key gives -1 and clears any picture, while a missing caption keeps the old
        // one.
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
    // The size is taken from the element; ApplyTo sets it back on the speed button.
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
    // The actions are assigned and the marker updated even when the button has no speed button.
    button.Actions.Assign(Actions);
    button.UpdateMarker();
    return true;
}

bool ApplyButtonClipboard(TMapButton &button)
{
    // The snapshot is not cleared, so each later new button gets the same properties.
    return ButtonClipboard.ApplyTo(button);
}
