/*
 * Shows a fixed palette of colour squares and ends with one of three results that SelectColor
 * turns into its answer. A clicked swatch stores its colour in ChosenColour and gives mrOk, the
 * button gives mrYes, and Esc gives mrCancel. TColorShape draws each square and passes presses to
 * the callback the form sets on it. The swatches are created once, in palette order, as children
 * of PanelCol. They are placed by hand rather than by a layout, so ArrangeSwatches runs again
 * whenever that panel is resized.
 */
#include "shell/Ufselcolor.h"

#include "shell/ColorPaint.h"
#include "shell/Dialogs.h"
#include "shell/Funcpos.h"
#include "shell/SettingsUi.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <iterator>

TFormSelColor *FormSelColor = nullptr;

namespace {

// Fixed height of the bottom strip that holds the current-colour sample and the button.
constexpr int kPanelHeight = 63;

// The palette, colour values 0x00BBGGRR, in the order of the swatches.
// Light colours first.
constexpr TColor kLightColours[] = {
    0xFFFFFF, 0xDDDDFF, 0xD8D8FF, 0xD0D0FF, 0xC8C8FF, 0xC0C0FF, 0xA0A0FF, 0x9090FF, 0x8080FF, 0xE0FFFF,
    0xDDFFFF, 0xC0FFFF, 0xB0FFFF, 0xA0FFFF, 0x90FFFF, 0x80FFFF, 0x70FFFF, 0xE0FFE0, 0xD0FFD0, 0xC0FFC0,
    0xB0FFB0, 0xA0FFA0, 0x90FF90, 0x80FF80, 0x70FF70, 0xFFFFE0, 0xFFFFD0, 0xFFFFC0, 0xFFFFB0, 0xFFFFA0,
    0xFFFF90, 0xFFFF80, 0xFFFF70, 0xFFEEDD, 0xECD9D9, 0xEEDDFF, 0xFFB7FF, 0xFFE3FF, 0xBBFFDD, 0xDDFFBB,
    0xCCFFDD, 0xDDFFCC,
};

// The basic colours but white (the first light one), sky blue and money
// green, then named web colours. Two values repeat light ones and get a
// swatch of their own all the same.
constexpr TColor kNamedColours[] = {
    0x0000FF, 0xFF0000, 0xFF00FF, 0x000080, 0x008000, 0x000000, 0x008080, 0x800000, 0x800080, 0x808000,
    0x808080, 0xC0C0C0, 0x00FF00, 0x00FFFF, 0xFFFF00, 0xF0CAA6, 0xC0DCC0, 0xF5F0FF, 0xE6F5FD, 0xF0FFFF,
    0xDCF8FF, 0xDCF5F5, 0xD7EBFA, 0xB3DEF5, 0xFFF8F0, 0xFAE6E6, 0xEEF5FF, 0xE0FFFF, 0xD5EFFF, 0xADDEFF,
    0xB5E4FF, 0x87B8DE, 0xFFFFF0, 0xFAFFF5, 0xF0FFF0, 0xE6F0FA, 0xCDFAFF, 0xCDEBFF, 0xC4E4FF, 0xB9DAFF,
    0x8CB4D2, 0x008CFF, 0x00008B, 0x5C5CCD, 0x7280FA, 0x507FFF, 0x00D7FF, 0x4763FF, 0x3C14DC, 0x2A2AA5,
    0x1E69D2, 0x60A4F4, 0x7AA0FF, 0x8080F0, 0x00A5FF, 0x0045FF, 0x2222B2, 0x13458B, 0x2D52A0, 0x3F85CD,
    0x7A96E9, 0x8F8FBC, 0xAAE8EE, 0xD2FAFA, 0x228B22, 0x2FFFAD, 0x00FF7F, 0x90EE90, 0xD4FF7F, 0x578B2E,
    0x20A5DA, 0x8CE6F0, 0x238E6B, 0x32CD9A, 0x00FC7C, 0x98FB98, 0xAACD66, 0x71B33C, 0x0B86B8, 0x6BB7BD,
    0x2F6B55, 0x006400, 0x32CD32, 0x7FFF00, 0x9AFA00, 0x8FBC8F, 0xAAB220, 0xEEEEAF, 0xFFFFE0, 0xE6D8AD,
    0xFACE87, 0xED9564, 0x8B0000, 0x82004B, 0xCCD148, 0xD0E040, 0xE6E0B0, 0xEBCE87, 0xE16941, 0xCD0000,
    0x701919, 0xD1CE00, 0xA09E5F, 0x8B8B00, 0xFFBF00, 0xFF901E, 0xD30094, 0xCC3299, 0x8B008B, 0x8515C7,
    0x9370DB, 0xE22B8A, 0xD355BA, 0xDB7093, 0x9314FF, 0xC1B6FF, 0xEE82EE, 0xD670DA, 0xDDA0DD, 0xD8BFD8,
    0xB469FF, 0xCBC0FF, 0xDEC4B0, 0xEE687B, 0x998877, 0xD3D3D3, 0xB48246, 0xCD5A6A, 0x908070, 0xF5F5F5,
    0x696969, 0xE1E4FF, 0x8B3D48, 0x4F4F2F, 0xDCDCDC, 0xA9A9A9,
};

// Ties the palette to the swatch count the header states; adding or removing a value breaks the
// build until both agree.
static_assert(std::size(kLightColours) + std::size(kNamedColours) == 178);

} // namespace

// ---------------------------------------------------------------------------

TColorShape::TColorShape(TColor color, QWidget *parent) : QWidget(parent), m_color(color)
{
}

void TColorShape::SetColor(TColor color)
{
    m_color = color;
    // Repaints so the new colour shows at once instead of waiting for the next paint.
    update();
}

void TColorShape::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(ColorToQColor(m_color));
    // A one-pixel pen draws the outline on the rectangle's far coordinates, so the rectangle is
    // shrunk by one to keep the right and bottom edges inside the widget: a 24-pixel swatch is
    // outlined from 0 to 23.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TColorShape::mousePressEvent(QMouseEvent *event)
{
    // Without a callback, the press goes to QWidget and propagates as usual; with one, it is
    // accepted so the parent panel does not get it.
    if (!OnMouseDown) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    OnMouseDown(this);
}

// ---------------------------------------------------------------------------

QString ColourComponentsText(TColor color)
{
    // The three macros take the low, middle and high bytes of the 0x00BBGGRR value: 0x0080FF gives
    // R: 255, G: 128, B: 0.
    return QStringLiteral("R: %1\nG: %2\nB: %3").arg(GetRValue(color)).arg(GetGValue(color)).arg(GetBValue(color));
}

TFormSelColor::TFormSelColor(QWidget *owner) : TDialogForm(owner, QStringLiteral("FormSelColor"), false)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Выбор цвета"));
    resize(545, 291);

    PanelCol = new QWidget(this);
    PanelCol->setObjectName(QStringLiteral("PanelCol"));
    // The panel's resize events reach eventFilter, which wraps the swatch rows again to the new
    // width.
    PanelCol->installEventFilter(this);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(kPanelHeight);
    Shape1 = new TColorShape(0, Panel1);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setFixedSize(41, 35);
    Button1 = MakeButton(Panel1, QStringLiteral("Button1"), QStringLiteral("Выбрать другой цвет"));
    // Enter picks nothing: only a click leads on.
    Button1->setAutoDefault(false);
    auto *bottom = new QHBoxLayout(Panel1);
    bottom->setContentsMargins(12, 0, 12, 0);
    bottom->setSpacing(16);
    bottom->addWidget(Shape1);
    bottom->addWidget(Button1);
    bottom->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PanelCol, 1);
    layout->addWidget(Panel1);

    connect(Button1, &QPushButton::clicked, this, &TFormSelColor::Button1Click);

    PrepareForm(this);
    for (TColor color : kLightColours)
        AddSwatch(color);
    for (TColor color : kNamedColours)
        AddSwatch(color);
    // This first arrangement uses whatever width PanelCol has before the dialog is laid out; the
    // Resize filter places the swatches again once the panel gets its real width.
    ArrangeSwatches();
}

TFormSelColor::~TFormSelColor() = default;

void TFormSelColor::ShowCurrentColour(TColor color)
{
    Shape1->SetColor(color);
    Shape1->setToolTip(ColourComponentsText(color));
}

void TFormSelColor::AddSwatch(TColor color)
{
    auto *swatch = new TColorShape(color, PanelCol);
    // Names count from Swatch0 in palette order, because the index is read before the push.
    swatch->setObjectName(QStringLiteral("Swatch%1").arg(Swatches.size()));
    swatch->resize(kSwatchSize, kSwatchSize);
    swatch->setToolTip(ColourComponentsText(color));
    swatch->OnMouseDown = [this](TColorShape *picked) { SwatchMouseDown(picked); };
    Swatches.push_back(swatch);
}

void TFormSelColor::ArrangeSwatches()
{
    const int width = PanelCol->width();
    int x = 0;
    int y = 0;
    for (TColorShape *swatch : Swatches) {
        // Wraps when the next square's full 24 pixels would pass the right edge. At width 100, x
        // runs 0, 23, 46 and 69; the fifth swatch, at 92, would end at 116, so it starts a new row
        // at y = 23. The pitch is one less than the size, so neighbours overlap by one pixel.
        if (x + kSwatchSize > width) {
            x = 0;
            y += kSwatchPitch;
        }
        swatch->move(x, y);
        x += kSwatchPitch;
    }
}

void TFormSelColor::SwatchMouseDown(TColorShape *swatch)
{
    // SelectColor reads ChosenColour after exec returns, so it must be set before done ends the
    // loop.
    ChosenColour = swatch->Color();
    done(mrOk);
}

void TFormSelColor::Button1Click()
{
    // mrYes tells SelectColor to open the standard colour dialog once this palette is gone.
    done(mrYes);
}

void TFormSelColor::FormKeyDown(int key)
{
    if (key == Qt::Key_Escape)
        done(mrCancel);
}

bool TFormSelColor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == PanelCol && event->type() == QEvent::Resize)
        ArrangeSwatches();
    return TDialogForm::eventFilter(watched, event);
}

void TFormSelColor::keyPressEvent(QKeyEvent *event)
{
    // Esc is handled here instead of in the base class, so it ends with mrCancel through
    // FormKeyDown; other keys go on to TDialogForm.
    if (event->key() == Qt::Key_Escape) {
        FormKeyDown(event->key());
        return;
    }
    TDialogForm::keyPressEvent(event);
}

bool SelectColor(QWidget *owner, const QString &caption, TColor &color)
{
    // Kept when the form is destroyed during exec: mrNone is neither mrOk nor mrYes, so nothing is
    // picked.
    int result = mrNone;
    TColor chosen = 0;
    {
        // Held by a guard: the owner may go while the palette is up.
        QPointer<TFormSelColor> form = new TFormSelColor(owner);
        FormSelColor = form;
        form->ShowCurrentColour(color);
        form->setWindowTitle(caption);
        result = form->exec();
        // The guard goes null if the form was destroyed with its owner during exec; chosen then
        // stays 0.
        if (form)
            chosen = form->ChosenColour;
        FormSelColor = nullptr;
        // Deleting through data() does nothing when the guard is already null.
        delete form.data();
    }
    bool picked = false;
    // Only the two results the palette itself produces can change color; mrCancel or any other
    // value leaves it as the caller passed it.
    if (result == mrOk) {
        color = chosen;
        picked = true;
    }
    if (result == mrYes) {
        LoadColorDialogCustomColors();
        // The standard dialog works on a copy, so color stays unchanged when that dialog is
        // cancelled.
        TColor other = color;
        if (ExecColorDialog(owner, other)) {
            color = other;
            picked = true;
        }
        // Custom colours edited in the dialog count also when it was
        // cancelled.
        SaveColorDialogCustomColors();
    }
    return picked;
}
