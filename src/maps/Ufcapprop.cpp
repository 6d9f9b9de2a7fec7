/*
 * Builds the caption properties dialog and writes each control's change straight into the
 * caption's label, marking the maps modified. The constructor lays out the text box, the place
 * group from MakeBoundsEdits, the alignment, font and background groups and the OK strip, and
 * connects the handlers. FormCreate then fills the controls with Filling set, so the fill itself
 * writes nothing back. Every handler reaches the label through Caption.Label() again and does
 * nothing when there is none; the font and colour handlers ask for it again after their dialogs
 * return. ShowCaptionProperties runs the dialog on the stack.
 */
#include "maps/Ufcapprop.h"

#include "maps/Mapslist.h"
#include "maps/Umapcaption.h"
#include "shell/Dialogs.h"
#include "shell/Funcpos.h"
#include "shell/Ufselcolor.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// Points at a dialog only during the exec call in ShowCaptionProperties.
TFormCaptionProp *FormCaptionProp = nullptr;

TFormCaptionProp::TFormCaptionProp(QWidget *owner, TMapCaption &caption)
    : TFormElementProp(owner, QStringLiteral("FormCaptionProp"), caption), Caption(caption)
{
    setWindowTitle(QStringLiteral("Свойства текста"));
    resize(688, 463);

    auto *layout = new QVBoxLayout(this);
    auto *text = new QGroupBox(QStringLiteral("Текст"), this);
    Memo1 = new QPlainTextEdit(text);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    (new QVBoxLayout(text))->addWidget(Memo1);
    layout->addWidget(text, 1);

    auto *place = new QGroupBox(QStringLiteral("Положение"), this);
    auto *placeGrid = new QGridLayout(place);
    CheckBoxAutoSize = new QCheckBox(QStringLiteral("Авторазмер"), place);
    CheckBoxAutoSize->setObjectName(QStringLiteral("CheckBoxAutoSize"));
    // The four framed spin boxes sit in one row under the check box, which spans all four columns.
    const std::array<QGroupBox *, 4> frames = MakeBoundsEdits(place);
    placeGrid->addWidget(CheckBoxAutoSize, 0, 0, 1, 4);
    for (int i = 0; i < int(frames.size()); ++i)
        placeGrid->addWidget(frames[size_t(i)], 1, i);
    layout->addWidget(place);

    auto *row = new QHBoxLayout;
    RadioGroupTextAlign = new QGroupBox(QStringLiteral("Выравнивание текста"), this);
    RadioGroupTextAlign->setObjectName(QStringLiteral("RadioGroupTextAlign"));
    auto *alignLayout = new QVBoxLayout(RadioGroupTextAlign);
    TextAlignItems = new QButtonGroup(this);
    // checkedId goes to SetAlignment unchanged, so these button ids, in this order, are the
    // alignment values the label stores.
    const QString items[] = {QStringLiteral("Влево"), QStringLiteral("Вправо"), QStringLiteral("По центру")};
    for (int i = 0; i < 3; ++i) {
        auto *item = new QRadioButton(items[i], RadioGroupTextAlign);
        TextAlignItems->addButton(item, i);
        alignLayout->addWidget(item);
    }
    row->addWidget(RadioGroupTextAlign);

    auto *font = new QGroupBox(QStringLiteral("Шрифт"), this);
    ButtonFont = MakeButton(font, QStringLiteral("ButtonFont"), QStringLiteral("Настройка"));
    ButtonFont->setAutoDefault(false);
    (new QVBoxLayout(font))->addWidget(ButtonFont);
    row->addWidget(font);

    auto *background = new QGroupBox(QStringLiteral("Фон"), this);
    auto *backgroundLayout = new QHBoxLayout(background);
    ShapeColor = new TColorShape(clBtnFace, background);
    ShapeColor->setObjectName(QStringLiteral("ShapeColor"));
    ShapeColor->setFixedSize(40, 24);
    ShapeColor->setToolTip(QStringLiteral("Нажмите для выбора цвета фона"));
    CheckBoxTransparent = new QCheckBox(QStringLiteral("Прозрачный"), background);
    CheckBoxTransparent->setObjectName(QStringLiteral("CheckBoxTransparent"));
    backgroundLayout->addWidget(ShapeColor);
    backgroundLayout->addWidget(CheckBoxTransparent);
    row->addWidget(background);
    layout->addLayout(row);

    AddOkPanel(layout);

    // These are connected before FormCreate runs, and setPlainText during the fill emits
    // textChanged; the Filling guard in Memo1Change keeps that from writing back.
    connect(Memo1, &QPlainTextEdit::textChanged, this, &TFormCaptionProp::Memo1Change);
    connect(TextAlignItems, &QButtonGroup::idClicked, this, &TFormCaptionProp::RadioGroupTextAlignClick);
    connect(ButtonFont, &QPushButton::clicked, this, &TFormCaptionProp::ButtonFontClick);
    connect(CheckBoxTransparent, &QCheckBox::clicked, this, &TFormCaptionProp::CheckBoxTransparentClick);
    connect(CheckBoxAutoSize, &QCheckBox::clicked, this, &TFormCaptionProp::CheckBoxAutoSizeClick);
    ShapeColor->OnMouseDown = [this](TColorShape *) { ShapeColorMouseDown(); };

    // FormCreate comes last so that every control exists and is connected when it is filled.
    PrepareForm(this);
    FormCreate();
}

void TFormCaptionProp::FormCreate()
{
    // With no label the controls show empty text, the caLeft button, clBtnFace and two unchecked
    // boxes.
    Filling = true;
    TMapLabel *label = Caption.Label();
    Memo1->setPlainText(label ? label->Text() : QString());
    ShowBounds();
    // Only a button whose id equals the alignment is checked; an alignment with no matching button
    // leaves all three unchecked.
    if (QAbstractButton *item = TextAlignItems->button(label ? label->Alignment() : caLeft))
        item->setChecked(true);
    CheckBoxTransparent->setChecked(label && label->Transparent());
    ShapeColor->SetColor(label ? label->Color() : clBtnFace);
    CheckBoxAutoSize->setChecked(label && label->AutoSize());
    Filling = false;
}

void TFormCaptionProp::Memo1Change()
{
    // textChanged fires on each edit, so the label's text follows the memo keystroke by keystroke.
    if (Filling || !Caption.Label())
        return;
    Caption.Label()->SetText(Memo1->toPlainText());
    Modified();
}

void TFormCaptionProp::RadioGroupTextAlignClick()
{
    if (Filling || !Caption.Label())
        return;
    Caption.Label()->SetAlignment(TextAlignItems->checkedId());
    Modified();
}

void TFormCaptionProp::ButtonFontClick()
{
    TMapLabel *label = Caption.Label();
    if (!label)
        return;
    // The font dialog starts from all seven font properties of the label; on OK all seven are
    // written back even if only one changed, and a cancel leaves the label as it was.
    TFontChoice font;
    font.Name = label->FontName();
    font.Size = label->FontSize();
    font.Bold = label->Bold();
    font.Italic = label->Italic();
    font.Underline = label->Underline();
    font.StrikeOut = label->StrikeOut();
    font.Color = label->FontColor();
    if (!ExecFontDialog(this, font))
        return;
    // The dialog may have been closed with the caption gone meanwhile.
    if (!(label = Caption.Label()))
        return;
    label->SetFontName(font.Name);
    label->SetFontSize(font.Size);
    label->SetBold(font.Bold);
    label->SetItalic(font.Italic);
    label->SetUnderline(font.Underline);
    label->SetStrikeOut(font.StrikeOut);
    label->SetFontColor(font.Color);
    Modified();
}

void TFormCaptionProp::CheckBoxTransparentClick()
{
    if (Filling || !Caption.Label())
        return;
    Caption.Label()->SetTransparent(CheckBoxTransparent->isChecked());
    Modified();
}

void TFormCaptionProp::ShapeColorMouseDown()
{
    TMapLabel *label = Caption.Label();
    if (!label)
        return;
    TColor color = label->Color();
    // A cancel or a vanished label changes nothing; otherwise the colour goes to both the label
    // and the swatch, and the background is made opaque.
    if (!ExecColorDialog(this, color) || !(label = Caption.Label()))
        return;
    label->SetColor(color);
    ShapeColor->SetColor(color);
    // A colour chosen is a colour shown.
    Filling = true;
    // The label's transparency is set directly on the next line; Filling brackets the box change
    // around it.
    CheckBoxTransparent->setChecked(false);
    label->SetTransparent(false);
    Filling = false;
    Modified();
}

void TFormCaptionProp::CheckBoxAutoSizeClick()
{
    if (Filling || !Caption.Label())
        return;
    Caption.Label()->SetAutoSize(CheckBoxAutoSize->isChecked());
    // Turning auto size on can change the caption's size, so the marker, then the four spin boxes,
    // then the page's frame are brought up to date.
    Caption.UpdateMarker();
    Modified();
    ShowBounds();
    // The frame is refreshed only when the page supplied a callback and the caption is still in
    // the maps list.
    if (RefreshFrame && MapsList.FindByCaption(&Caption))
        RefreshFrame(&Caption);
}

void ShowCaptionProperties(QWidget *owner, TMapCaption *caption, std::function<void(TMapCaption *)> refreshFrame)
{
    if (!caption)
        return;
    // The dialog lives in this stack frame, so FormCaptionProp is cleared once exec returns,
    // before the dialog is destroyed.
    TFormCaptionProp dialog(owner, *caption);
    dialog.RefreshFrame = std::move(refreshFrame);
    FormCaptionProp = &dialog;
    dialog.exec();
    FormCaptionProp = nullptr;
}
