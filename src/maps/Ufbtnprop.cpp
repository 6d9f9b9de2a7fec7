/*
 * Properties dialog for one map button, with three tabs: caption, position and font; the ordered
 * action list; and a picture chooser. Each edit is applied directly to the live button (its speed
 * button or its Actions list) and followed by Modified(). The Filling flag keeps those handlers
 * from writing back while FormCreate fills the controls. Actions are added or edited through the
 * modal TFormBtnAction. After each change, RefreshActions rebuilds the list widget from
 * Button.Actions and SetActionButtons re-enables the side buttons. TButtonImageBox draws
 * ImageList24 as a grid and reports the clicked cell through OnChoose.
 */
#include "maps/Ufbtnprop.h"

#include "maps/Buttonimages.h"
#include "maps/Mapslist.h"
#include "maps/Ufbtnaction.h"
#include "maps/Umapbutton.h"
#include "params/Ufpropparts.h"
#include "shell/Dialogs.h"
#include "shell/Funcpos.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

TFormButtonProp *FormButtonProp = nullptr;

namespace {

// The up and down arrows of the action list (ImageList1): a filled
// triangle, blue while enabled, grey while disabled.
QIcon ArrowIcon(bool up)
{
    QIcon icon;
    for (const bool enabled : {true, false}) {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(enabled ? QColor(0x20, 0x50, 0xB0) : QColor(0xA8, 0xA8, 0xA8));
        const QPointF upward[] = {{8, 3}, {14, 12}, {2, 12}};
        const QPointF downward[] = {{2, 4}, {14, 4}, {8, 13}};
        p.drawPolygon(up ? upward : downward, 3);
        p.end();
        // Giving the icon a separate Disabled pixmap lets Qt draw the grey triangle on its own
        // whenever SetActionButtons disables an arrow.
        icon.addPixmap(pixmap, enabled ? QIcon::Normal : QIcon::Disabled);
    }
    return icon;
}

} // namespace

// ---------------------------------------------------------------------------
// TButtonImageBox

TButtonImageBox::TButtonImageBox(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PaintBox1"));
}

std::vector<QPoint> TButtonImageBox::Cells(int count, int width)
{
    std::vector<QPoint> cells;
    int x = kStart;
    int y = kStart;
    // Cells run left to right from kStart in steps of kCell. A row wraps once the next cell would
    // end past width - 24. The first cell of a row is always placed, even in a narrower box.
    for (int i = 0; i < count; ++i) {
        cells.emplace_back(x, y);
        x += kCell;
        if (x + kCell > width - 24) {
            x = kStart;
            y += kCell;
        }
    }
    return cells;
}

int TButtonImageBox::ImageAt(QPoint pos) const
{
    // Uses the same layout and current width as paintEvent, so a click falls in the cell that is
    // drawn there.
    const std::vector<QPoint> cells = Cells(ImageList24().Count(), width());
    for (int i = 0; i < int(cells.size()); ++i) {
        const QPoint c = cells[size_t(i)];
        if (c.x() <= pos.x() && pos.x() < c.x() + kCell && c.y() <= pos.y() && pos.y() < c.y() + kCell)
            return i;
    }
    // Clicks in the gaps, or past the last cell, select nothing.
    return -1;
}

void TButtonImageBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const TButtonImageList &images = ImageList24();
    const std::vector<QPoint> cells = Cells(images.Count(), width());
    for (int i = 0; i < int(cells.size()); ++i) {
        const QPoint c = cells[size_t(i)];
        images.Draw(p, c.x(), c.y(), i);
        if (i == Current) {
            p.setPen(QPen(Qt::red, 3));
            p.setBrush(Qt::NoBrush);
            // The frame is drawn 3 px outside the cell's corner and reaches 28 px past it, so it
            // surrounds the picture without covering it.
            p.drawRect(QRect(QPoint(c.x() - 3, c.y() - 3), QPoint(c.x() + 28, c.y() + 28)));
        }
    }
}

void TButtonImageBox::mousePressEvent(QMouseEvent *event)
{
    const int image = ImageAt(event->position().toPoint());
    // Without a handler installed, clicks are ignored.
    if (image >= 0 && OnChoose)
        OnChoose(image);
}

// ---------------------------------------------------------------------------
// TFormButtonProp

TFormButtonProp::TFormButtonProp(QWidget *owner, TMapButton &button)
    : TFormElementProp(owner, QStringLiteral("FormButtonProp"), button), Button(button)
{
    setWindowTitle(QStringLiteral("Свойства кнопки"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Button is held by reference, so every handler below changes the map's element itself, not a
    // copy.
    resize(632, 329);

    auto *layout = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(PageControl1, 1);

    // " Основные "
    auto *main = new QWidget(PageControl1);
    main->setObjectName(QStringLiteral("TabSheet1"));
    auto *grid = new QGridLayout(main);
    RadioGroup1 = new QGroupBox(QStringLiteral("Подпись"), main);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    EditCaption = new QLineEdit(RadioGroup1);
    EditCaption->setObjectName(QStringLiteral("EditCaption"));
    (new QVBoxLayout(RadioGroup1))->addWidget(EditCaption);
    grid->addWidget(RadioGroup1, 0, 0, 1, 4);

    auto *place = new QGroupBox(QStringLiteral("Положение"), main);
    auto *placeLayout = new QHBoxLayout(place);
    for (QGroupBox *frame : MakeBoundsEdits(place))
        placeLayout->addWidget(frame);
    grid->addWidget(place, 1, 0, 1, 4);

    auto *font = new QGroupBox(QStringLiteral("Шрифт"), main);
    auto *fontLayout = new QHBoxLayout(font);
    fontLayout->addWidget(new QLabel(QStringLiteral("Размер"), font));
    // The spin box accepts sizes from 6 to 100.
    UpDownFontSize = MakeUpDown(font, QStringLiteral("UpDownFontSize"), 6, 100, 2);
    fontLayout->addWidget(UpDownFontSize);
    CheckBoxItalicFont = new QCheckBox(QStringLiteral("Наклонный шрифт"), font);
    CheckBoxItalicFont->setObjectName(QStringLiteral("CheckBoxItalicFont"));
    CheckBoxBoldFont = new QCheckBox(QStringLiteral("Жирный шрифт"), font);
    CheckBoxBoldFont->setObjectName(QStringLiteral("CheckBoxBoldFont"));
    fontLayout->addWidget(CheckBoxItalicFont);
    fontLayout->addWidget(CheckBoxBoldFont);
    fontLayout->addStretch(1);
    grid->addWidget(font, 2, 0, 1, 4);
    grid->setRowStretch(3, 1);
    PageControl1->addTab(main, QStringLiteral(" Основные "));

    // " Действия "
    auto *actions = new QWidget(PageControl1);
    actions->setObjectName(QStringLiteral("TabSheet2"));
    auto *actionsLayout = new QHBoxLayout(actions);
    ListBoxActions = new QListWidget(actions);
    ListBoxActions->setObjectName(QStringLiteral("ListBoxActions"));
    actionsLayout->addWidget(ListBoxActions, 1);
    auto *side = new QVBoxLayout;
    ButtonAddAction = MakeButton(actions, QStringLiteral("ButtonAddAction"), QStringLiteral("Добавить"));
    ButtonDelAction = MakeButton(actions, QStringLiteral("ButtonDelAction"), QStringLiteral("Удалить"));
    ButtonEditAction = MakeButton(actions, QStringLiteral("ButtonEditAction"), QStringLiteral("Изменить"));
    ButtonUp = new QToolButton(actions);
    ButtonUp->setObjectName(QStringLiteral("ButtonUp"));
    ButtonUp->setIcon(ArrowIcon(true));
    ButtonDown = new QToolButton(actions);
    ButtonDown->setObjectName(QStringLiteral("ButtonDown"));
    ButtonDown->setIcon(ArrowIcon(false));
    for (QPushButton *b : {ButtonAddAction, ButtonDelAction, ButtonEditAction}) {
        // With auto-default off, pressing Enter in the dialog does not trigger Add, Delete or
        // Edit.
        b->setAutoDefault(false);
        side->addWidget(b);
    }
    auto *arrows = new QHBoxLayout;
    arrows->addWidget(ButtonUp);
    arrows->addWidget(ButtonDown);
    side->addLayout(arrows);
    side->addStretch(1);
    actionsLayout->addLayout(side);
    PageControl1->addTab(actions, QStringLiteral(" Действия "));

    // " Картинка "
    PaintBox1 = new TButtonImageBox(PageControl1);
    PageControl1->addTab(PaintBox1, QStringLiteral(" Картинка "));

    AddOkPanel(layout);

    connect(EditCaption, &QLineEdit::textChanged, this, &TFormButtonProp::EditCaptionChange);
    connect(UpDownFontSize, &QSpinBox::valueChanged, this, &TFormButtonProp::EditFontSizeChange);
    connect(CheckBoxItalicFont, &QCheckBox::clicked, this, &TFormButtonProp::CheckBoxItalicFontClick);
    connect(CheckBoxBoldFont, &QCheckBox::clicked, this, &TFormButtonProp::CheckBoxBoldFontClick);
    connect(ListBoxActions, &QListWidget::currentRowChanged, this, &TFormButtonProp::SetActionButtons);
    connect(ButtonAddAction, &QPushButton::clicked, this, &TFormButtonProp::ButtonAddActionClick);
    connect(ButtonDelAction, &QPushButton::clicked, this, &TFormButtonProp::ButtonDelActionClick);
    connect(ButtonEditAction, &QPushButton::clicked, this, &TFormButtonProp::ButtonEditActionClick);
    connect(ButtonUp, &QToolButton::clicked, this, &TFormButtonProp::ButtonUpClick);
    connect(ButtonDown, &QToolButton::clicked, this, &TFormButtonProp::ButtonDownClick);
    PaintBox1->OnChoose = [this](int image) { PaintBox1Choose(image); };

    PrepareForm(this);
    FormCreate();
    // Filled first, then opened on the main tab.
    PageControl1->setCurrentIndex(0);
}

void TFormButtonProp::FormCreate()
{
    // While Filling is set, the handlers triggered by filling the controls return early, so
    // opening the dialog neither changes the button nor marks the project modified.
    Filling = true;
    TMapSpeedButton *speed = Button.SpeedButton();
    // A button without a speed button shows an empty caption, size 10 and both boxes unchecked.
    EditCaption->setText(speed ? speed->Caption() : QString());
    ShowBounds();
    UpDownFontSize->setValue(speed ? speed->FontSize() : 10);
    CheckBoxItalicFont->setChecked(speed && speed->Italic());
    CheckBoxBoldFont->setChecked(speed && speed->Bold());
    QStringList lines;
    Button.Actions.FillStrings(lines, true);
    ListBoxActions->clear();
    ListBoxActions->addItems(lines);
    // Any stored index not above 0 frames cell 0, matching PaintBox1Choose, which stores -1 for
    // that cell.
    PaintBox1->Current = speed && speed->ImageIndex() > 0 ? speed->ImageIndex() : 0;
    Filling = false;
}

void TFormButtonProp::EditCaptionChange()
{
    // The same guard appears in each property handler: skip while filling or when there is no
    // speed button, otherwise apply at once and mark modified.
    if (Filling || !Button.SpeedButton())
        return;
    Button.SpeedButton()->SetCaption(EditCaption->text());
    Modified();
}

void TFormButtonProp::EditFontSizeChange()
{
    if (Filling || !Button.SpeedButton())
        return;
    Button.SpeedButton()->SetFontSize(UpDownFontSize->value());
    Modified();
}

void TFormButtonProp::CheckBoxItalicFontClick()
{
    if (Filling || !Button.SpeedButton())
        return;
    Button.SpeedButton()->SetItalic(CheckBoxItalicFont->isChecked());
    Modified();
}

void TFormButtonProp::CheckBoxBoldFontClick()
{
    if (Filling || !Button.SpeedButton())
        return;
    Button.SpeedButton()->SetBold(CheckBoxBoldFont->isChecked());
    Modified();
}

void TFormButtonProp::SetActionButtons()
{
    const int i = ListBoxActions->currentRow();
    const int n = ListBoxActions->count();
    // Example: with 3 actions and row 2 selected, Delete, Edit and Up are enabled and Down is not.
    // With no selection (-1), all four are off.
    ButtonDelAction->setEnabled(i >= 0);
    ButtonEditAction->setEnabled(i >= 0);
    ButtonUp->setEnabled(i > 0);
    ButtonDown->setEnabled(i >= 0 && i < n - 1);
}

void TFormButtonProp::RefreshActions()
{
    const int i = ListBoxActions->currentRow();
    QStringList lines;
    Button.Actions.FillStrings(lines, true);
    // The rebuild is done with signals blocked so currentRowChanged does not fire for each step;
    // SetActionButtons is called once at the end instead.
    const QSignalBlocker block(ListBoxActions);
    ListBoxActions->clear();
    ListBoxActions->addItems(lines);
    // The old row is kept when it still exists. Example: after deleting row 2 of 3, only 2 rows
    // are left, so the row becomes -1.
    ListBoxActions->setCurrentRow(i >= 0 && i < ListBoxActions->count() ? i : -1);
    SetActionButtons();
}

void TFormButtonProp::ButtonAddActionClick()
{
    // A new action starts with no kind chosen: OK waits for the user's
    // choice, so that pressing OK never adds an action nobody picked (the
    // first kinds write set points or switch a controller off).
    TButtonAction action;
    // The dialog shows an empty kind chooser for -1 and keeps OK disabled until a kind is chosen.
    action.Kind = -1;
    TFormBtnAction dialog(this, action);
    // FormBtnAction points at this stack dialog only for the duration of exec.
    FormBtnAction = &dialog;
    const int result = dialog.exec();
    FormBtnAction = nullptr;
    if (result != mrOk)
        return;
    // The return value is not used: after OK the copied action is appended whether or not it
    // differs from the empty one.
    EditButtonAction(dialog, action);
    Button.Actions.Add(action);
    RefreshActions();
    Modified();
}

void TFormButtonProp::ButtonDelActionClick()
{
    const int i = ListBoxActions->currentRow();
    if (i < 0)
        return;
    Button.Actions.Delete(i);
    RefreshActions();
    // Selects the row above the deleted one; deleting row 0 leaves nothing selected.
    ListBoxActions->setCurrentRow(i - 1);
    SetActionButtons();
    Modified();
}

void TFormButtonProp::ButtonEditActionClick()
{
    const int i = ListBoxActions->currentRow();
    // Get returns none for -1 or any row outside the list, so no dialog opens.
    TButtonAction *action = Button.Actions.Get(i);
    if (!action)
        return;
    TFormBtnAction dialog(this, *action);
    FormBtnAction = &dialog;
    const int result = dialog.exec();
    FormBtnAction = nullptr;
    if (result != mrOk)
        return;
    // The list may have changed meanwhile only through this dialog: the
    // action is looked up again all the same.
    if ((action = Button.Actions.Get(i)) == nullptr)
        return;
    // The stored action is overwritten in place with the dialog's fields.
    EditButtonAction(dialog, *action);
    RefreshActions();
    Modified();
    SetActionButtons();
}

void TFormButtonProp::ButtonUpClick()
{
    const int i = ListBoxActions->currentRow();
    // Nothing happens when Exchange reports false.
    if (!Button.Actions.Exchange(i, i - 1))
        return;
    RefreshActions();
    Modified();
    // The selection follows the moved action: row 2 moved up becomes row 1, and row 1 is selected.
    if (i > 0)
        ListBoxActions->setCurrentRow(i - 1);
    SetActionButtons();
}

void TFormButtonProp::ButtonDownClick()
{
    const int i = ListBoxActions->currentRow();
    if (!Button.Actions.Exchange(i, i + 1))
        return;
    RefreshActions();
    Modified();
    // Re-selects the moved action in its new row when that row exists.
    if (i + 1 < ListBoxActions->count())
        ListBoxActions->setCurrentRow(i + 1);
    SetActionButtons();
}

void TFormButtonProp::PaintBox1Choose(int image)
{
    if (!Button.SpeedButton())
        return;
    // Choosing cell 0 stores -1, while every other cell stores its own number.
    Button.SpeedButton()->SetImageIndex(image == 0 ? -1 : image);
    PaintBox1->Current = image;
    PaintBox1->update();
    // The picture is stored with the map like every other property.
    Modified();
}

void ShowButtonProperties(QWidget *owner, TMapButton *button)
{
    // A missing button is ignored without opening anything.
    if (!button)
        return;
    TFormButtonProp dialog(owner, *button);
    // FormButtonProp points at the dialog only while it is shown; the dialog is destroyed when
    // this function returns.
    FormButtonProp = &dialog;
    dialog.exec();
    FormButtonProp = nullptr;
}
