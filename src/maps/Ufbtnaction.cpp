/*
 * Modal editor for one map button action. The constructor builds a column of panels (kind chooser,
 * controller chooser, set point fields, address field, error line, OK/Cancel) and then calls
 * FormCreate, which fills them from the copy held in Action. Every change of kind shows the
 * matching field panel. Every change of any input reruns CheckInput, which rebuilds the action
 * through Edited and enables OK only when that action can be stored. EditButtonAction is the only
 * place the result leaves the dialog: it copies Edited() into the caller's action and compares it
 * with Action.
 */
#include "maps/Ufbtnaction.h"

#include "maps/Mapslist.h"
#include "shell/Dialogs.h"
#include "shell/Funcpos.h"
#include "shell/Funcval.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Points at the editor only while a caller's exec() runs; the callers set it before exec and clear
// it afterwards.
TFormBtnAction *FormBtnAction = nullptr;

namespace {

// Shown in the address field when the stored value holds no dot.
const QString kDefaultIp = QStringLiteral("192.168.1.100");

bool IsKnownKind(int kind)
{
    // The kind chooser's row number is used directly as the kind, so only values in this range can
    // be selected in it.
    return kind >= akWriteSetPoint && kind <= akSetPlcIp;
}

bool IsSetPointKind(int kind)
{
    return kind == akWriteSetPoint || kind == akIncSetPoint || kind == akDecSetPoint;
}

QWidget *MakePanel(QWidget *parent, const QString &name)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(name);
    return panel;
}

QLabel *MakeLabel(QWidget *parent, const QString &name, const QString &text, int x, int y)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->move(x, y);
    label->adjustSize();
    return label;
}

} // namespace

TFormBtnAction::TFormBtnAction(QWidget *owner, const TButtonAction &action)
    : TDialogForm(owner, QStringLiteral("FormBtnAction"), true)
{
    // The dialog edits and checks its own copy; the caller's action is changed only through
    // EditButtonAction.
    AssignButtonAction(Action, action);
    setWindowTitle(QStringLiteral("Действие"));
    setFont(PixelFont(QStringLiteral("Segoe UI"), 13));
    resize(612, 414);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = MakePanel(this, QStringLiteral("Panel1"));
    Panel1->setFixedHeight(73);
    Label1 = MakeLabel(Panel1, QStringLiteral("Label1"), QStringLiteral("Тип действия"), 24, 12);
    ComboBoxType = new QComboBox(Panel1);
    ComboBoxType->setObjectName(QStringLiteral("ComboBoxType"));
    ComboBoxType->setGeometry(24, 34, 401, 26);
    // Row i of the chooser is kind i; FormCreate and Edited rely on this order.
    ComboBoxType->addItems(ButtonActionKindNames);
    layout->addWidget(Panel1);

    Panel2 = MakePanel(this, QStringLiteral("Panel2"));
    Panel2->setFixedHeight(89);
    Label2 = MakeLabel(Panel2, QStringLiteral("Label2"), QStringLiteral("PLC"), 24, 12);
    ComboBoxPlc = new QComboBox(Panel2);
    ComboBoxPlc->setObjectName(QStringLiteral("ComboBoxPlc"));
    ComboBoxPlc->setGeometry(24, 34, 401, 26);
    layout->addWidget(Panel2);

    PanelSP = MakePanel(this, QStringLiteral("PanelSP"));
    Label3 = MakeLabel(PanelSP, QStringLiteral("Label3"), QStringLiteral("Название точки регулирования"), 24, 8);
    EditPointName = new QLineEdit(PanelSP);
    EditPointName->setObjectName(QStringLiteral("EditPointName"));
    EditPointName->setGeometry(24, 30, 265, 26);
    // Its text depends on the kind and is set in ComboBoxTypeChange.
    LabelSpValueHdr = MakeLabel(PanelSP, QStringLiteral("LabelSpValueHdr"), QString(), 24, 68);
    LabelSpValueHdr->setFixedWidth(400);
    EditValue = new QLineEdit(PanelSP);
    EditValue->setObjectName(QStringLiteral("EditValue"));
    EditValue->setGeometry(24, 90, 121, 26);
    layout->addWidget(PanelSP, 1);

    PanelIp = MakePanel(this, QStringLiteral("PanelIp"));
    Label5 = MakeLabel(PanelIp, QStringLiteral("Label5"), QStringLiteral("IP адрес"), 24, 8);
    EditIp = new QLineEdit(PanelIp);
    EditIp->setObjectName(QStringLiteral("EditIp"));
    EditIp->setGeometry(24, 30, 169, 26);
    layout->addWidget(PanelIp, 1);

    // Takes the room when neither field panel is shown.
    layout->addStretch(0);

    LabelCheck = new QLabel(this);
    LabelCheck->setObjectName(QStringLiteral("LabelCheck"));
    LabelCheck->setContentsMargins(24, 0, 24, 0);
    LabelCheck->setWordWrap(true);
    LabelCheck->setStyleSheet(QStringLiteral("color: #B00000"));
    layout->addWidget(LabelCheck);

    PanelBot = MakePanel(this, QStringLiteral("PanelBot"));
    PanelBot->setFixedHeight(61);
    // Both buttons are placed at x 0 here; FormResize, driven by PanelBot's resize events, centres
    // them.
    ButtonOk = MakeButton(PanelBot, QStringLiteral("ButtonOk"), QStringLiteral("OK"));
    ButtonCancel = MakeButton(PanelBot, QStringLiteral("ButtonCancel"), QStringLiteral("Отмена"));
    for (QPushButton *button : {ButtonOk, ButtonCancel})
        button->setGeometry(0, 16, 113, 30);
    ButtonOk->setDefault(true);
    layout->addWidget(PanelBot);
    // PanelBot's resize events reach eventFilter, which re-centres the buttons whenever the bottom
    // panel's width changes.
    PanelBot->installEventFilter(this);

    connect(ComboBoxType, &QComboBox::currentIndexChanged, this, &TFormBtnAction::ComboBoxTypeChange);
    connect(ComboBoxPlc, &QComboBox::currentIndexChanged, this, &TFormBtnAction::CheckInput);
    connect(EditPointName, &QLineEdit::textChanged, this, &TFormBtnAction::CheckInput);
    connect(EditValue, &QLineEdit::textChanged, this, &TFormBtnAction::CheckInput);
    connect(EditIp, &QLineEdit::textChanged, this, &TFormBtnAction::CheckInput);
    // exec() returns the code passed to done, which callers compare with mrOk.
    connect(ButtonOk, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });

    PrepareForm(this);
    // Runs after every connect, so the blockers in FormCreate are what stop handlers from firing
    // while the controls are filled.
    FormCreate();
}

void TFormBtnAction::FormCreate()
{
    // ComboBoxTypeChange is called explicitly on the next lines, so the signal is blocked to avoid
    // a second run.
    const QSignalBlocker block(ComboBoxType);
    // An unknown stored kind leaves the chooser empty (-1), and Edited then keeps Action.Kind.
    ComboBoxType->setCurrentIndex(IsKnownKind(Action.Kind) ? Action.Kind : -1);
    ComboBoxTypeChange();

    QStringList names;
    MapsList.FillPlcNames(names);
    {
        const QSignalBlocker blockPlc(ComboBoxPlc);
        ComboBoxPlc->clear();
        ComboBoxPlc->addItems(names);
        // MatchFixedString ignores letter case, so a stored name that differs only in case still
        // selects the listed controller; a name that is not listed gives -1.
        ComboBoxPlc->setCurrentIndex(ComboBoxPlc->findText(Action.PlcName, Qt::MatchFixedString));
        // A name no map has any more is kept; the empty chooser shows it.
        ComboBoxPlc->setPlaceholderText(ComboBoxPlc->currentIndex() < 0 ? Action.PlcName : QString());
    }
    EditPointName->setText(Action.PointName);
    EditValue->setText(Action.Value);
    // A set point value such as "12" has no dot, so the address field opens with kDefaultIp
    // instead.
    EditIp->setText(Action.Value.contains(u'.') ? Action.Value : kDefaultIp);
    CheckInput();
}

void TFormBtnAction::ComboBoxTypeChange()
{
    // Both panels are hidden first; a kind with no fields, or no kind, leaves both hidden and the
    // stretch takes their room.
    PanelIp->hide();
    PanelSP->hide();
    switch (ComboBoxType->currentIndex()) {
    case akWriteSetPoint:
        LabelSpValueHdr->setText(QStringLiteral("Записываемое значение"));
        PanelSP->show();
        break;
    case akIncSetPoint:
        LabelSpValueHdr->setText(QStringLiteral("Величина инкремента"));
        PanelSP->show();
        break;
    case akDecSetPoint:
        LabelSpValueHdr->setText(QStringLiteral("Величина декремента"));
        PanelSP->show();
        break;
    case akSetPlcIp:
        PanelIp->show();
        break;
    default:
        break;
    }
    // Switching kind changes which value Edited takes and which checks apply, so the input is
    // checked again.
    CheckInput();
}

void TFormBtnAction::FormResize()
{
    // Example: with a 612 px panel, half is 306, so a 113 px OK starts at 177 and Cancel starts at
    // 322, each 16 px from the centre.
    const int half = PanelBot->width() / 2;
    ButtonOk->move(half - ButtonOk->width() - 16, ButtonOk->y());
    ButtonCancel->move(half + 16, ButtonCancel->y());
}

TButtonAction TFormBtnAction::Edited() const
{
    TButtonAction out;
    const int chosen = ComboBoxType->currentIndex();
    const bool keptKind = chosen < 0;
    out.Kind = keptKind ? Action.Kind : chosen;
    // While no listed controller is selected, the stored name is kept.
    out.PlcName = ComboBoxPlc->currentIndex() >= 0 ? ComboBoxPlc->currentText() : Action.PlcName;
    out.PointName = EditPointName->text();
    if (keptKind)
        out.Value = Action.Value;
    else if (IsSetPointKind(out.Kind))
        out.Value = EditValue->text();
    else if (out.Kind == akSetPlcIp)
        out.Value = EditIp->text();
    else
        out.Value = QStringLiteral("0");
    return out;
}

void TFormBtnAction::CheckInput()
{
    // Returns while the OK button has not been made yet.
    if (!ButtonOk)
        return;
    const TButtonAction a = Edited();
    const int chosen = ComboBoxType->currentIndex();
    QString why;
    float number = 0;
    TIpAddress ip;
    // A copy with its value emptied lets ButtonActionTextsStorable test only the names; the value
    // is tested on its own and only for set point kinds.
    TButtonAction names = a;
    names.Value.clear();
    // A new action comes with no kind (-1) and waits for one; an unknown kind
    // of a stored action is kept as it is.
    if (chosen < 0 && a.Kind < 0)
        why = QStringLiteral("Выберите тип действия");
    else if (a.PlcName.contains(u';'))
        why = QStringLiteral("Название PLC ") + u'"' + a.PlcName + u'"'
              + QStringLiteral(" содержит символ \";\": такое действие не может быть сохранено");
    else if (!ButtonActionTextsStorable(names))
        why = QStringLiteral("Название точки регулирования не может содержать символ \";\"");
    else if (IsSetPointKind(chosen) && !ButtonActionTextsStorable(a))
        why = QStringLiteral("Значение не может содержать символ \";\"");
    else if (IsSetPointKind(chosen) && !ButtonActionNumber(a.Value, number))
        why = QStringLiteral("Строка ") + u'"' + a.Value + u'"' + QStringLiteral(" не является числом !");
    else if (chosen == akSetPlcIp && !ParseIpStrict(ip, a.Value.toUtf8()))
        why = QStringLiteral("Строка ") + u'"' + a.Value + u'"' + QStringLiteral(" не является IP адресом !");
    // The first failing test is the one reported; with no failure the line is hidden and OK is
    // enabled.
    LabelCheck->setText(why);
    LabelCheck->setVisible(!why.isEmpty());
    ButtonOk->setEnabled(why.isEmpty());
}

bool TFormBtnAction::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == PanelBot && event->type() == QEvent::Resize)
        FormResize();
    // The event goes on to the base filter whether or not a resize was handled.
    return TDialogForm::eventFilter(watched, event);
}

bool EditButtonAction(const TFormBtnAction &dialog, TButtonAction &out)
{
    const TButtonAction edited = dialog.Edited();
    out.Kind = edited.Kind;
    out.PlcName = edited.PlcName;
    out.PointName = edited.PointName;
    out.Value = edited.Value;
    // Compared with the dialog's opening copy rather than with out's old contents, because out has
    // already been overwritten at this point.
    return !SameButtonAction(dialog.Action, out);
}
