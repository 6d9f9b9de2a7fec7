/*
 * Builds the modeless properties dialog of a parameter box and the two kinds of row widget it
 * holds. Most controls write to the boxes as soon as they change: to the edited box and, when that
 * box is selected, to every other selected box of its list (Targets). The colour conditions are
 * edited in a working copy, m_alarms, shown as TFrameColorAlarm rows; a row reports its changes to
 * the dialog through queued messages (RowMessage), and the copy reaches the boxes only at OK,
 * which first drops its last row. Each TFrameBitByte shows one byte of the AND mask as eight check
 * boxes. The Filling flag keeps handlers from writing back while controls are filled, and the
 * dialog detaches and closes itself when its box is destroyed or leaves its list.
 */
#include "params/Ufparam.h"

#include "params/Paramproject.h"
#include "params/Tparam.h"
#include "params/Tparamlist.h"
#include "params/Ufpropparts.h"
#include "shell/Fastini.h"
#include "shell/Formatmask.h"
#include "shell/Funcpos.h"
#include "shell/Funcval.h"
#include "shell/Settings.h"
#include "shell/Ufselcolor.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The mask with which a row shows its value, both when it is filled and when the pointer leaves
// the edit.
const QString kValueMask = QStringLiteral("0.###");
const QString kColorCaption = QStringLiteral("Цвет значения");
// A section of the parameters ini file used as the clipboard of Copy and Paste, so conditions
// copied in one box's dialog can be pasted in another's.
const QString kClipboardSection = QStringLiteral("ColorAlarms");

QLabel *MakeLabel(QWidget *parent, const QString &text)
{
    auto *label = new QLabel(text, parent);
    // Plain text, so a caption is never read as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QCheckBox *MakeCheckBox(QWidget *parent, const QString &name, const QString &text)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(name);
    return box;
}

QLineEdit *MakeEdit(QWidget *parent, const QString &name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

// A box's width or height changed through the dialog; the rest of its place
// stays.
void SetBoxWidth(TParameter *box, int width)
{
    box->SetBounds(box->Left(), box->Top(), width, box->Height());
}

void SetBoxHeight(TParameter *box, int height)
{
    box->SetBounds(box->Left(), box->Top(), box->Width(), height);
    // The font follows the height, and with it the fitted width.
    box->AdjustWidth();
    // Repaints the box with its new height and font.
    box->update();
}

} // namespace

// ---------------------------------------------------------------------------
// TFrameColorAlarm

TFrameColorAlarm::TFrameColorAlarm(QWidget *parent) : QWidget(parent)
{
    // The size is fixed because RebuildAlarmFrames stacks rows by hand at Index * kHeight.
    setFixedSize(kWidth, kHeight);
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    // The panel is 2 pixels shorter than the row, which leaves a gap between stacked rows.
    Panel1->setGeometry(0, 0, kWidth, kHeight - 2);

    ComboBoxOperation = new QComboBox(Panel1);
    ComboBoxOperation->setObjectName(QStringLiteral("ComboBoxOperation"));
    // Items are added in operation-number order, so the combo index is the operation number;
    // SetCondition and ComboBoxOperationChange rely on that.
    for (int op = 0; op < kColorAlarmOpCount; ++op)
        ComboBoxOperation->addItem(ColorAlarmOpText(op));
    ComboBoxOperation->setGeometry(6, 6, 72, 26);

    EditValue = new QLineEdit(Panel1);
    EditValue->setObjectName(QStringLiteral("EditValue"));
    EditValue->setGeometry(86, 6, 104, 26);

    ShapeColor = new TColorShape(Color, Panel1);
    ShapeColor->setObjectName(QStringLiteral("ShapeColor"));
    ShapeColor->setGeometry(198, 6, 56, 26);
    ShapeColor->setToolTip(QStringLiteral("Нажмите для выбора цвета"));

    ButtonDel = new QToolButton(Panel1);
    ButtonDel->setObjectName(QStringLiteral("ButtonDel"));
    ButtonDel->setText(QStringLiteral("✕"));
    ButtonDel->setToolTip(QStringLiteral("Удалить условие"));
    ButtonDel->setGeometry(262, 6, 26, 26);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    pmUp = PopupMenu1->addAction(QStringLiteral("Переместить вверх"));
    pmUp->setObjectName(QStringLiteral("pmUp"));
    pmDown = PopupMenu1->addAction(QStringLiteral("Переместить вниз"));
    pmDown->setObjectName(QStringLiteral("pmDown"));
    // The right-click menu offers moving the row up or down.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(mapToGlobal(pos)); });

    connect(ComboBoxOperation, &QComboBox::currentIndexChanged, this, &TFrameColorAlarm::ComboBoxOperationChange);
    connect(EditValue, &QLineEdit::textChanged, this, &TFrameColorAlarm::EditValueChange);
    // The filter catches the pointer leaving the value edit (eventFilter), which reformats the
    // text.
    EditValue->installEventFilter(this);
    ShapeColor->OnMouseDown = [this](TColorShape *) { ShapeColorMouseDown(); };
    connect(ButtonDel, &QToolButton::clicked, this, &TFrameColorAlarm::ButtonDelClick);
    connect(pmUp, &QAction::triggered, this, &TFrameColorAlarm::pmUpClick);
    connect(pmDown, &QAction::triggered, this, &TFrameColorAlarm::pmDownClick);
    // Hides the value, colour and delete controls until the row holds an operation other than
    // coNone.
    ShowParts();
}

void TFrameColorAlarm::SetCondition(const TColorAlarm &alarm)
{
    // Filling makes the handlers ignore the signals the setters below emit, so filling a row sends
    // no message back to the dialog.
    Filling = true;
    Operation = alarm.Operation;
    Value = alarm.Value;
    Color = alarm.Color;
    // An operation number outside the list shows no item.
    ComboBoxOperation->setCurrentIndex(Operation >= 0 && Operation < kColorAlarmOpCount ? Operation : -1);
    EditValue->setText(FormatFloatMask(kValueMask, Value));
    ShapeColor->SetColor(Color);
    // ShowParts reads Index, so Index must be set before this call, as RebuildAlarmFrames does.
    ShowParts();
    Filling = false;
}

void TFrameColorAlarm::ShowParts()
{
    const bool shown = Operation != coNone;
    EditValue->setVisible(shown);
    ShapeColor->setVisible(shown);
    // The first row (Index 0) never shows the delete button.
    ButtonDel->setVisible(shown && Index != 0);
}

void TFrameColorAlarm::Notify(int message)
{
    auto *form = qobject_cast<TFormParam *>(FindOwnerForm(this));
    // A row outside a TFormParam has nobody to tell; its message is dropped.
    if (!form)
        return;
    // The dialog may rebuild its rows (destroying this one) only after this
    // row's handler has returned; the row goes by a guarded pointer, which
    // the dialog checks against the rows it shows.
    QPointer<TFrameColorAlarm> self(this);
    QMetaObject::invokeMethod(
        form, [form, self, message] { form->RowMessage(self.data(), message); }, Qt::QueuedConnection);
}

void TFrameColorAlarm::ComboBoxOperationChange()
{
    if (Filling)
        return;
    // No current item (-1) counts as operation 0.
    Operation = std::max(0, ComboBoxOperation->currentIndex());
    ShowParts();
    Notify(WM_COLORALARM_OPERATION);
}

void TFrameColorAlarm::EditValueChange()
{
    if (Filling)
        return;
    // The value is parsed and reported at every keystroke.
    Value = TextToFloat(EditValue->text());
    Notify(WM_COLORALARM_VALUE);
}

void TFrameColorAlarm::EditValueMouseLeave()
{
    if (Filling)
        return;
    const QString text = FormatFloatMask(kValueMask, Value);
    // setText is not under Filling, so it runs EditValueChange again: the value is re-parsed from
    // the formatted text and reported once more. The comparison keeps an unchanged text from doing
    // so.
    if (text != EditValue->text())
        EditValue->setText(text);
}

void TFrameColorAlarm::ShapeColorMouseDown()
{
    if (Filling)
        return;
    QPointer<TFrameColorAlarm> self(this);
    // A local copy, so a cancelled palette leaves Color as it was.
    TColor color = Color;
    const bool chosen = SelectColor(FindOwnerForm(this), kColorCaption, color);
    // The palette runs an event loop of its own; the row may be gone.
    if (!self)
        return;
    if (chosen) {
        Color = color;
        ShapeColor->SetColor(color);
    }
    // Sent even when the palette was cancelled; the dialog then stores the unchanged colour.
    Notify(WM_COLORALARM_COLOR);
}

void TFrameColorAlarm::ButtonDelClick()
{
    Notify(WM_COLORALARM_DELETE);
}

void TFrameColorAlarm::pmUpClick()
{
    Notify(WM_COLORALARM_UP);
}

void TFrameColorAlarm::pmDownClick()
{
    Notify(WM_COLORALARM_DOWN);
}

bool TFrameColorAlarm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == EditValue && event->type() == QEvent::Leave)
        EditValueMouseLeave();
    // The event is passed on; the filter never swallows it.
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// TFrameBitByte

TFrameBitByte::TFrameBitByte(QWidget *parent, int high, int low) : QWidget(parent)
{
    Filling = true;
    setFixedSize(kWidth, kHeight);
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(0, 0, kWidth, kHeight);
    // The highest bit's number is shown on the left and the lowest on the right.
    LabelH = new QLabel(QString::number(high), this);
    LabelH->setObjectName(QStringLiteral("LabelH"));
    LabelH->setAlignment(Qt::AlignCenter);
    LabelH->setGeometry(2, 16, 20, 18);
    LabelL = new QLabel(QString::number(low), this);
    LabelL->setObjectName(QStringLiteral("LabelL"));
    LabelL->setAlignment(Qt::AlignCenter);
    LabelL->setGeometry(kWidth - 22, 16, 20, 18);
    // CheckBox7 on the left down to CheckBox0 on the right.
    for (int k = 7; k >= 0; --k) {
        auto *box = new QCheckBox(this);
        box->setObjectName(QStringLiteral("CheckBox") + QString::number(k));
        // Bit 7 sits at x = 24 and bit 0 at x = 24 + 7 * 16 = 136.
        box->setGeometry(24 + (7 - k) * 16, 16, 16, 18);
        // The tooltip names the bit within the whole mask: in the frame made with (31, 24), box 7
        // reads "Бит 31".
        box->setToolTip(QStringLiteral("Бит ") + QString::number(low + k));
        // All eight boxes share one handler, which rebuilds the byte from every box.
        connect(box, &QCheckBox::clicked, this, &TFrameBitByte::CheckBox0Click);
        CheckBox[k] = box;
    }
    Filling = false;
}

// SetValue never calls OnChange; callers that set bits must apply the mask themselves, as the
// Clear and Set buttons do.
void TFrameBitByte::SetValue(quint8 value)
{
    Filling = true;
    Value = value;
    for (int k = 0; k < 8; ++k)
        CheckBox[k]->setChecked((value >> k) & 1u);
    Filling = false;
}

void TFrameBitByte::CheckBox0Click()
{
    if (Filling)
        return;
    quint8 value = 0;
    for (int k = 0; k < 8; ++k) {
        if (CheckBox[k]->isChecked())
            value = quint8(value | (1u << k));
    }
    Value = value;
    if (OnChange)
        OnChange(Value);
}

// ---------------------------------------------------------------------------
// TFormParam

TFormParam::TFormParam(QWidget *owner, TParameter *box, TParameterList *params)
    : QDialog(owner), m_parameter(box), m_parameters(params)
{
    setObjectName(QStringLiteral("FormParam"));
    // Stays above other windows, with a title bar, a system menu and a close button.
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // With the attribute and no modality, the dialog deletes itself at each close, whether by OK,
    // Escape, the close button or BoxDestroyed.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(QStringLiteral("Параметр"));
    resize(560, 440);

    auto *layout = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // Every page's tab shows whole: the dialog grows to hold them.
    PageControl1->setUsesScrollButtons(false);
    layout->addWidget(PageControl1, 1);

    // " Основные "
    TabSheetMain = new QWidget;
    TabSheetMain->setObjectName(QStringLiteral("TabSheetMain"));
    auto *main = new QVBoxLayout(TabSheetMain);
    CheckBoxActive = MakeCheckBox(TabSheetMain, QStringLiteral("CheckBoxActive"), QStringLiteral("Включён"));
    main->addWidget(CheckBoxActive);
    main->addWidget(MakeLabel(TabSheetMain, QStringLiteral("Заголовок:")));
    EditHdr = MakeEdit(TabSheetMain, QStringLiteral("EditHdr"));
    main->addWidget(EditHdr);
    main->addWidget(MakeLabel(TabSheetMain, QStringLiteral("Подсказка:")));
    MemoDescription = new QPlainTextEdit(TabSheetMain);
    MemoDescription->setObjectName(QStringLiteral("MemoDescription"));
    main->addWidget(MemoDescription, 1);
    GroupBox6 = new QGroupBox(QStringLiteral("Формат отображения"), TabSheetMain);
    GroupBox6->setObjectName(QStringLiteral("GroupBox6"));
    EditValueFormat = MakeEdit(GroupBox6, QStringLiteral("EditValueFormat"));
    (new QVBoxLayout(GroupBox6))->addWidget(EditValueFormat);
    main->addWidget(GroupBox6);
    PageControl1->addTab(TabSheetMain, QStringLiteral(" Основные "));

    // " Оформление "
    TabSheetApp = new QWidget;
    TabSheetApp->setObjectName(QStringLiteral("TabSheetApp"));
    auto *app = new QGridLayout(TabSheetApp);
    CheckBoxAutoWidth = MakeCheckBox(TabSheetApp, QStringLiteral("CheckBoxAutoWidth"), QStringLiteral("Автоширина"));
    app->addWidget(CheckBoxAutoWidth, 0, 0, 1, 2);
    app->addWidget(MakeLabel(TabSheetApp, QStringLiteral("Ширина:")), 1, 0);
    UpDownWidth = MakeUpDown(TabSheetApp, QStringLiteral("UpDownWidth"), 20, 1000, 10);
    app->addWidget(UpDownWidth, 1, 1);
    app->addWidget(MakeLabel(TabSheetApp, QStringLiteral("Высота:")), 2, 0);
    UpDownHeight = MakeUpDown(TabSheetApp, QStringLiteral("UpDownHeight"), 10, 100, 2);
    app->addWidget(UpDownHeight, 2, 1);
    GroupBox1 = new QGroupBox(QStringLiteral("Цвет фона"), TabSheetApp);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    // The background swatch starts with clInfoBk; FormCreate replaces it with the box's colour.
    Shape1 = new TColorShape(clInfoBk, GroupBox1);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setFixedSize(64, 26);
    Shape1->setToolTip(QStringLiteral("Нажмите для выбора цвета фона"));
    (new QHBoxLayout(GroupBox1))->addWidget(Shape1);
    app->addWidget(GroupBox1, 3, 0, 1, 2);
    CheckBoxItalicFont = MakeCheckBox(TabSheetApp, QStringLiteral("CheckBoxItalicFont"), QStringLiteral("Наклонный шрифт"));
    app->addWidget(CheckBoxItalicFont, 4, 0, 1, 2);
    CheckBoxBoldFont = MakeCheckBox(TabSheetApp, QStringLiteral("CheckBoxBoldFont"), QStringLiteral("Жирный шрифт"));
    app->addWidget(CheckBoxBoldFont, 5, 0, 1, 2);
    app->setRowStretch(6, 1);
    app->setColumnStretch(2, 1);
    PageControl1->addTab(TabSheetApp, QStringLiteral(" Оформление "));

    // " Цвет фона значения "
    TabSheetColors = new QWidget;
    TabSheetColors->setObjectName(QStringLiteral("TabSheetColors"));
    auto *colors = new QVBoxLayout(TabSheetColors);
    auto *header = new QWidget(TabSheetColors);
    header->setFixedHeight(20);
    // The captions line up with the row controls: rows sit at x = 16, so the combo at 6 gives 22,
    // the edit at 86 gives 102, and the swatch at 198 gives 214.
    const struct { const char *text; int left; } kHeaders[] = {{"Операция", 22}, {"Значение", 102}, {"Цвет", 214}};
    for (const auto &h : kHeaders) {
        QLabel *label = MakeLabel(header, QString::fromUtf8(h.text));
        label->move(h.left, 2);
    }
    colors->addWidget(header);
    ScrollBox1 = new QScrollArea(TabSheetColors);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBoxContents = new QWidget;
    ScrollBoxContents->setObjectName(QStringLiteral("ScrollBoxContents"));
    ScrollBox1->setWidget(ScrollBoxContents);
    // Not resizable: RebuildAlarmFrames sizes the contents itself, and scroll bars appear once the
    // rows outgrow the view.
    ScrollBox1->setWidgetResizable(false);
    colors->addWidget(ScrollBox1, 1);
    auto *clip = new QHBoxLayout;
    ButtonCopy = new QPushButton(QStringLiteral("Копировать"), TabSheetColors);
    ButtonCopy->setObjectName(QStringLiteral("ButtonCopy"));
    // These buttons never become the default button, so they are not triggered by Enter.
    ButtonCopy->setAutoDefault(false);
    ButtonPaste = new QPushButton(QStringLiteral("Вставить"), TabSheetColors);
    ButtonPaste->setObjectName(QStringLiteral("ButtonPaste"));
    ButtonPaste->setAutoDefault(false);
    clip->addWidget(ButtonCopy);
    clip->addWidget(ButtonPaste);
    clip->addStretch(1);
    colors->addLayout(clip);
    PageControl1->addTab(TabSheetColors, QStringLiteral(" Цвет фона значения "));

    // " Обработка значения "
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    auto *proc = new QVBoxLayout(TabSheet1);
    CheckBoxUseAndMask = MakeCheckBox(TabSheet1, QStringLiteral("CheckBoxUseAndMask"),
                                      QStringLiteral("Включить побитовую маску AND"));
    proc->addWidget(CheckBoxUseAndMask);
    auto *bits = new QGridLayout;
    // Frames are named by byte: FrameBitByte3 holds bits 31..24 and FrameBitByte0 holds bits 7..0.
    // The grid puts the high two bytes on the top row.
    FrameBitByte3 = new TFrameBitByte(TabSheet1, 31, 24);
    FrameBitByte3->setObjectName(QStringLiteral("FrameBitByte3"));
    FrameBitByte2 = new TFrameBitByte(TabSheet1, 23, 16);
    FrameBitByte2->setObjectName(QStringLiteral("FrameBitByte2"));
    FrameBitByte1 = new TFrameBitByte(TabSheet1, 15, 8);
    FrameBitByte1->setObjectName(QStringLiteral("FrameBitByte1"));
    FrameBitByte0 = new TFrameBitByte(TabSheet1, 7, 0);
    FrameBitByte0->setObjectName(QStringLiteral("FrameBitByte0"));
    bits->addWidget(FrameBitByte3, 0, 0);
    bits->addWidget(FrameBitByte2, 0, 1);
    bits->addWidget(FrameBitByte1, 1, 0);
    bits->addWidget(FrameBitByte0, 1, 1);
    bits->setColumnStretch(2, 1);
    proc->addLayout(bits);
    auto *bitButtons = new QHBoxLayout;
    SpeedButtonClearBits = new QToolButton(TabSheet1);
    SpeedButtonClearBits->setObjectName(QStringLiteral("SpeedButtonClearBits"));
    SpeedButtonClearBits->setText(QStringLiteral("Очистить биты"));
    SpeedButtonSetBits = new QToolButton(TabSheet1);
    SpeedButtonSetBits->setObjectName(QStringLiteral("SpeedButtonSetBits"));
    SpeedButtonSetBits->setText(QStringLiteral("Установить биты"));
    bitButtons->addWidget(SpeedButtonClearBits);
    bitButtons->addWidget(SpeedButtonSetBits);
    bitButtons->addStretch(1);
    proc->addLayout(bitButtons);
    proc->addSpacing(12);
    CheckUseBoxAddValue = MakeCheckBox(TabSheet1, QStringLiteral("CheckUseBoxAddValue"), QStringLiteral("Добавлять значение"));
    proc->addWidget(CheckUseBoxAddValue);
    EditAddValue = MakeEdit(TabSheet1, QStringLiteral("EditAddValue"));
    EditAddValue->setMaximumWidth(160);
    proc->addWidget(EditAddValue);
    proc->addStretch(1);
    PageControl1->addTab(TabSheet1, QStringLiteral(" Обработка значения "));

    auto *okPanel = new TOkPanel(this, 44, 8);
    Panel1 = okPanel;
    ButtonOk = okPanel->ButtonOk();
    layout->addWidget(Panel1);

    connect(EditHdr, &QLineEdit::textChanged, this, &TFormParam::EditHdrChange);
    connect(MemoDescription, &QPlainTextEdit::textChanged, this, &TFormParam::MemoDescriptionChange);
    connect(EditValueFormat, &QLineEdit::textChanged, this, &TFormParam::EditValueFormatChange);
    connect(CheckBoxActive, &QCheckBox::clicked, this, &TFormParam::CheckBoxActiveClick);
    connect(CheckBoxItalicFont, &QCheckBox::clicked, this, &TFormParam::CheckBoxItalicFontClick);
    connect(CheckBoxBoldFont, &QCheckBox::clicked, this, &TFormParam::CheckBoxBoldFontClick);
    connect(CheckBoxAutoWidth, &QCheckBox::clicked, this, &TFormParam::CheckBoxAutoWidthClick);
    connect(UpDownWidth, &QSpinBox::valueChanged, this, &TFormParam::EditWidthChange);
    connect(UpDownHeight, &QSpinBox::valueChanged, this, &TFormParam::EditHeightChange);
    Shape1->OnMouseDown = [this](TColorShape *) { Shape1MouseDown(); };
    connect(CheckBoxUseAndMask, &QCheckBox::clicked, this, &TFormParam::CheckBoxUseAndMaskClick);
    connect(SpeedButtonClearBits, &QToolButton::clicked, this, &TFormParam::SpeedButtonClearBitsClick);
    connect(SpeedButtonSetBits, &QToolButton::clicked, this, &TFormParam::SpeedButtonSetBitsClick);
    connect(CheckUseBoxAddValue, &QCheckBox::clicked, this, &TFormParam::CheckUseBoxAddValueClick);
    // Typing in the edit runs the same handler as the check box, storing both the parsed number
    // and the check state at every keystroke.
    connect(EditAddValue, &QLineEdit::textChanged, this, &TFormParam::CheckUseBoxAddValueClick);
    connect(ButtonCopy, &QPushButton::clicked, this, &TFormParam::ButtonCopyClick);
    connect(ButtonPaste, &QPushButton::clicked, this, &TFormParam::ButtonPasteClick);
    connect(ButtonOk, &QPushButton::clicked, this, &TFormParam::ButtonOkClick);

    if (box) {
        // The dialog must not outlive its box, nor edit one that left its
        // map (taken into the undo stack, which keeps it alive).
        m_boxObject = box;
        // The filter watches the box for a change of parent (see eventFilter).
        box->installEventFilter(this);
        connect(box, &QObject::destroyed, this, &TFormParam::BoxDestroyed);
        // A working copy: the box's own conditions stay untouched until OK.
        m_alarms.Assign(box->Data().ColorAlarms);
    }
    // An entry row follows the conditions; with no box the copy holds only this row.
    m_alarms.Add();

    PrepareForm(this);
    PageControl1->setCurrentWidget(TabSheetMain);
    RebuildAlarmFrames();
    FormCreate();
}

TFormParam::~TFormParam() = default;

void TFormParam::FormCreate()
{
    TParameter *box = m_parameter;
    if (!box)
        return;
    const TParameterModel &data = box->Data();
    // Filling keeps every handler below from writing back to the boxes while the controls are
    // filled.
    Filling = true;
    EditHdr->setText(data.Hdr);
    MemoDescription->setPlainText(data.Description);
    CheckBoxActive->setChecked(data.Active);
    Shape1->SetColor(data.Color);
    UpDownWidth->setValue(box->Width());
    CheckBoxAutoWidth->setChecked(data.AutoWidth);
    CheckBoxItalicFont->setChecked(data.ItalicFont);
    CheckBoxBoldFont->setChecked(data.BoldFont);
    UpDownHeight->setValue(box->Height());
    EditValueFormat->setText(data.Format);
    CheckBoxUseAndMask->setChecked(data.UseAndMask);
    TFrameBitByte *const frames[] = {FrameBitByte0, FrameBitByte1, FrameBitByte2, FrameBitByte3};
    for (int b = 0; b < 4; ++b) {
        // Frame b gets bits 8b to 8b + 7: a mask of 0x12345678 gives frame 0 the byte 0x78 and
        // frame 3 the byte 0x12.
        frames[b]->SetValue(quint8(data.AndMask >> (8 * b)));
        // Wired here rather than in the constructor, so a click on a bit applies the whole mask
        // through CheckBoxUseAndMaskClick.
        frames[b]->OnChange = [this](quint8) {
            if (!Filling)
                CheckBoxUseAndMaskClick();
        };
    }
    CheckUseBoxAddValue->setChecked(data.UseAddValue);
    // At full precision: the box's own format may round it ("0" shows 0.4
    // as 0), and the text is what a later click stores.
    EditAddValue->setText(FormatFloatMask(QString(), data.AddValue));
    Filling = false;
}

std::vector<TParameter *> TFormParam::Targets() const
{
    // Yields the edited box first, then the list's other selected boxes, but only when the edited
    // box is itself selected. It returns an empty vector once the box is gone.
    std::vector<TParameter *> out;
    TParameter *box = m_parameter;
    if (!box)
        return out;
    out.push_back(box);
    if (box->Selected() && m_parameters) {
        for (int i = 0; i < m_parameters->Count(); ++i) {
            TParameter *other = m_parameters->Get(i);
            if (other != box && other->Selected())
                out.push_back(other);
        }
    }
    return out;
}

void TFormParam::Modified()
{
    // Marks the project as modified.
    SetProjectModified();
}

void TFormParam::Detach()
{
    // Stops watching the box before dropping it.
    if (m_parameter)
        m_parameter->removeEventFilter(this);
    BoxDestroyed();
}

void TFormParam::BoxDestroyed()
{
    // The pointers are cleared first, so any handler that runs before deletion sees no box.
    m_parameter = nullptr;
    m_boxObject = nullptr;
    m_parameters = nullptr;
    // The close deletes the dialog (WA_DeleteOnClose).
    close();
}

void TFormParam::EditHdrChange()
{
    if (Filling || !m_parameter)
        return;
    for (TParameter *box : Targets())
        box->SetHdr(EditHdr->text());
    Modified();
}

void TFormParam::MemoDescriptionChange()
{
    if (Filling || !m_parameter)
        return;
    // The description goes to the edited box only, unlike the header and the other fields.
    m_parameter->SetDescription(MemoDescription->toPlainText());
    Modified();
}

void TFormParam::EditValueFormatChange()
{
    if (Filling || !m_parameter)
        return;
    for (TParameter *box : Targets()) {
        // Written straight into the box's data, so the box must be repainted.
        box->Data().Format = EditValueFormat->text();
        box->update();
    }
    Modified();
}

void TFormParam::CheckBoxActiveClick()
{
    if (Filling || !m_parameter)
        return;
    for (TParameter *box : Targets())
        box->SetActive(CheckBoxActive->isChecked());
    Modified();
}

void TFormParam::CheckBoxItalicFontClick()
{
    if (Filling || !m_parameter)
        return;
    for (TParameter *box : Targets())
        box->SetItalicFont(CheckBoxItalicFont->isChecked());
    Modified();
}

void TFormParam::CheckBoxBoldFontClick()
{
    if (Filling || !m_parameter)
        return;
    for (TParameter *box : Targets())
        box->SetBoldFont(CheckBoxBoldFont->isChecked());
    Modified();
}

void TFormParam::CheckBoxAutoWidthClick()
{
    if (Filling || !m_parameter)
        return;
    for (TParameter *box : Targets()) {
        box->SetAutoWidth(CheckBoxAutoWidth->isChecked());
        // A box that does not fit its width itself takes the width from the spin box.
        if (!box->AutoWidth())
            SetBoxWidth(box, UpDownWidth->value());
    }
    Modified();
}

void TFormParam::EditWidthChange()
{
    if (Filling || !m_parameter)
        return;
    // The edited box keeps a width it fits itself; the others of a
    // selection take the width whatever their own setting.
    TParameter *edited = m_parameter;
    const int width = UpDownWidth->value();
    if (!edited->AutoWidth())
        SetBoxWidth(edited, width);
    // Targets() starts with the edited box, so when it is selected it takes the width too,
    // whatever its auto-width setting.
    if (edited->Selected()) {
        for (TParameter *box : Targets())
            SetBoxWidth(box, width);
    }
    Modified();
}

void TFormParam::EditHeightChange()
{
    if (Filling || !m_parameter)
        return;
    const int height = UpDownHeight->value();
    for (TParameter *box : Targets())
        SetBoxHeight(box, height);
    // New boxes start at the height last chosen here.
    if (TFastIni *settings = SettingsIni())
        settings->WriteInteger(QStringLiteral("Param"), QStringLiteral("Height"), m_parameter->Height());
    Modified();
}

void TFormParam::Shape1MouseDown()
{
    if (Filling || !m_parameter)
        return;
    QPointer<TFormParam> self(this);
    // The palette opens with the edited box's colour.
    TColor color = m_parameter->Data().Color;
    const bool chosen = SelectColor(this, kColorCaption, color);
    // The palette runs its own event loop: the box may have left its map.
    if (!self || !chosen || !m_parameter)
        return;
    bool changed = false;
    for (TParameter *box : Targets()) {
        // Only boxes whose colour differs are changed, and the project is marked modified only
        // when at least one did.
        if (box->Data().Color != color) {
            box->Data().Color = color;
            box->UpdateValueColor();
            box->update();
            changed = true;
        }
    }
    Shape1->SetColor(color);
    if (changed)
        Modified();
}

void TFormParam::CheckBoxUseAndMaskClick()
{
    if (Filling || !m_parameter)
        return;
    // The four bytes make one word: 0x78, 0x56, 0x34 and 0x12 in frames 0 to 3 give 0x12345678.
    // The flag and the mask are written together to each target at any change of either.
    const quint32 mask = quint32(FrameBitByte0->Value) | (quint32(FrameBitByte1->Value) << 8)
                         | (quint32(FrameBitByte2->Value) << 16) | (quint32(FrameBitByte3->Value) << 24);
    for (TParameter *box : Targets()) {
        box->Data().UseAndMask = CheckBoxUseAndMask->isChecked();
        box->Data().AndMask = mask;
        box->update();
    }
    Modified();
}

void TFormParam::SpeedButtonClearBitsClick()
{
    for (TFrameBitByte *frame : {FrameBitByte0, FrameBitByte1, FrameBitByte2, FrameBitByte3})
        frame->SetValue(0);
    // SetValue does not notify, so the mask is applied here.
    CheckBoxUseAndMaskClick();
}

void TFormParam::SpeedButtonSetBitsClick()
{
    for (TFrameBitByte *frame : {FrameBitByte0, FrameBitByte1, FrameBitByte2, FrameBitByte3})
        frame->SetValue(255);
    CheckBoxUseAndMaskClick();
}

void TFormParam::CheckUseBoxAddValueClick()
{
    if (Filling || !m_parameter)
        return;
    // Parsed once and given to every target.
    const double add = TextToFloat(EditAddValue->text());
    for (TParameter *box : Targets()) {
        box->Data().UseAddValue = CheckUseBoxAddValue->isChecked();
        box->Data().AddValue = add;
        box->update();
    }
    Modified();
}

// --- colour alarms --------------------------------------------------------------

void TFormParam::RebuildAlarmFrames()
{
    // The old rows go later, not now: a row may still be inside a handler of
    // its own (the colour palette runs an event loop), and messages it
    // queued are ignored once it is no longer among m_frames.
    for (TFrameColorAlarm *frame : m_frames) {
        frame->hide();
        frame->deleteLater();
    }
    m_frames.clear();
    // The list is never left empty: at least one entry row is shown.
    if (m_alarms.Count() == 0)
        m_alarms.Add();
    for (int i = 0; i < m_alarms.Count(); ++i) {
        auto *frame = new TFrameColorAlarm(ScrollBoxContents);
        // The counter keeps names unique across rebuilds, since old rows live on until deleteLater
        // runs.
        ++FrameCounter;
        frame->setObjectName(QStringLiteral("FrameColorAlarm") + QString::number(FrameCounter));
        // Index is set before SetCondition, which uses it in ShowParts.
        frame->Index = i;
        frame->SetCondition(*m_alarms.Get(i));
        // Row i sits at x = 16 and y = i * kHeight + 2.
        frame->move(16, i * TFrameColorAlarm::kHeight + 2);
        frame->show();
        m_frames.push_back(frame);
    }
    // The contents hold every row plus margins: 16 + kWidth + 4 wide, rows * kHeight + 4 high.
    ScrollBoxContents->resize(16 + TFrameColorAlarm::kWidth + 4,
                              int(m_frames.size()) * TFrameColorAlarm::kHeight + 4);
}

void TFormParam::RowMessage(TFrameColorAlarm *frame, int message)
{
    // Messages from rows no longer shown are dropped, including those whose row has been deleted
    // and whose guarded pointer is therefore null.
    if (!frame || std::find(m_frames.begin(), m_frames.end(), frame) == m_frames.end())
        return;
    // A row's Index is its position in m_alarms.
    const int i = frame->Index;
    TColorAlarm *row = m_alarms.Get(i);
    if (!row)
        return;
    switch (message) {
    case WM_COLORALARM_DELETE:
        m_alarms.Delete(i);
        RebuildAlarmFrames();
        break;
    case WM_COLORALARM_OPERATION:
        AlarmOperationChanged(i, frame->Operation);
        break;
    case WM_COLORALARM_VALUE:
        // Value and colour changes go into the working copy only; the boxes get them at OK.
        row->Value = frame->Value;
        break;
    case WM_COLORALARM_COLOR:
        row->Color = frame->Color;
        break;
    case WM_COLORALARM_UP:
        // Rows are rebuilt only when Exchange reports a swap.
        if (m_alarms.Exchange(i, i - 1))
            RebuildAlarmFrames();
        break;
    case WM_COLORALARM_DOWN:
        if (m_alarms.Exchange(i, i + 1))
            RebuildAlarmFrames();
        break;
    default:
        break;
    }
}

void TFormParam::AlarmOperationChanged(int index, int operation)
{
    TColorAlarm *row = m_alarms.Get(index);
    if (!row)
        return;
    row->Operation = operation;
    if (operation != coNone) {
        // A condition entered on the last row: a new entry row below it.
        if (index == m_alarms.Count() - 1) {
            m_alarms.Add();
            RebuildAlarmFrames();
        }
        return;
    }
    // "Нет" ends the list here; the row keeps its value and colour.
    for (int i = m_alarms.Count() - 1; i > index; --i)
        m_alarms.Delete(i);
    RebuildAlarmFrames();
}

void TFormParam::ButtonCopyClick()
{
    TFastIni *ini = ParamsIni();
    if (!ini)
        return;
    // Erased until no section of that name remains, so Save writes into an empty section.
    while (ini->SectionExists(kClipboardSection))
        ini->EraseSection(kClipboardSection);
    // The copy includes the trailing entry row.
    m_alarms.Save(*ini, kClipboardSection);
}

void TFormParam::ButtonPasteClick()
{
    if (TFastIni *ini = ParamsIni())
        m_alarms.Load(*ini, kClipboardSection);
    else
        m_alarms.Clear();
    // The working copy ends in exactly one "Нет" row whatever the section
    // held: rows after the first "Нет" are dropped, a missing one added.
    for (int i = 0; i < m_alarms.Count(); ++i) {
        if (m_alarms.Get(i)->Operation == coNone) {
            while (m_alarms.Count() > i + 1)
                m_alarms.Delete(m_alarms.Count() - 1);
            break;
        }
    }
    // Example: a section holding [>5, Нет, <3] becomes [>5, Нет]; one holding [>5] gets a "Нет"
    // row added. Pasting changes only the working copy, not the boxes.
    if (m_alarms.Count() == 0 || m_alarms.Get(m_alarms.Count() - 1)->Operation != coNone)
        m_alarms.Add();
    RebuildAlarmFrames();
}

void TFormParam::ButtonOkClick()
{
    // Drops the entry row, leaving only real conditions.
    if (m_alarms.Count() > 0)
        m_alarms.Delete(m_alarms.Count() - 1);
    TParameter *box = m_parameter;
    // The comparison is with the edited box only; when its list is equal, no target is assigned.
    if (box && !m_alarms.Equals(box->Data().ColorAlarms)) {
        for (TParameter *target : Targets()) {
            target->Data().ColorAlarms.Assign(m_alarms);
            target->UpdateValueColor();
            target->update();
        }
        Modified();
    }
    close();
}

void TFormParam::reject()
{
    // close rather than QDialog's reject, so closeEvent saves the position and the dialog is
    // deleted.
    close();
}

void TFormParam::showEvent(QShowEvent *event)
{
    // Spontaneous shows come from the window system, such as a restore after minimizing; only a
    // show started by the program restores the saved place.
    if (!event->spontaneous())
        RestoreFormPosition(this);
    QDialog::showEvent(event);
}

void TFormParam::closeEvent(QCloseEvent *event)
{
    // Not QDialog's own: that would reject(), which closes.
    SaveFormPosition(this);
    // The close goes ahead, and WA_DeleteOnClose then deletes the dialog.
    event->accept();
}

void TFormParam::keyPressEvent(QKeyEvent *event)
{
    // Only a bare Escape closes; Escape with modifiers goes to QDialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TFormParam::eventFilter(QObject *watched, QEvent *event)
{
    if (m_boxObject && watched == m_boxObject && event->type() == QEvent::ParentChange) {
        // A box taken out of its list loses its parent (the undo stack keeps
        // it); the list is still there while it does so.
        if (!m_parameters || m_parameters->IndexOf(m_parameter) < 0)
            Detach();
    }
    return QDialog::eventFilter(watched, event);
}

QWidget *OpenParamProperties(QWidget *owner, TParameter *box, TParameterList *params)
{
    // A null box opens nothing; each call with a box opens a new dialog.
    if (!box)
        return nullptr;
    auto *form = new TFormParam(owner, box, params);
    form->show();
    return form;
}
