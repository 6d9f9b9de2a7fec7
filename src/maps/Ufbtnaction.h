#pragma once

// "Действие": the modal editor of one map button action (maps/Buttonaction.h).
//
// API in brief (user-interface thread):
//   TFormBtnAction dialog(owner, action);       // a copy of action is shown
//   if (dialog.exec() == mrOk)
//       changed = EditButtonAction(dialog, action);
// The dialog never writes the caller's action itself; cancel leaves it as it
// was.
//
// OK is enabled only for an action the runner can carry out as typed and the
// map file can hold: a number (decimal point or comma) for the set point
// kinds, an address ParseIpStrict takes for the address kind, and no ";" in
// the set point caption, the value or the controller's name (an action line
// has no escape for it). LabelCheck says what is wrong meanwhile.
//
// What the dialog cannot show it keeps: a controller name that no map has any
// more stays unless another controller is picked, a kind this program does
// not know stays (with its value) unless a kind is picked.

#include "maps/Buttonaction.h"
#include "shell/Ufdialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class TFormBtnAction : public TDialogForm
{
    Q_OBJECT

public:
    // The form with its controls filled from a copy of action (FormCreate).
    TFormBtnAction(QWidget *owner, const TButtonAction &action);

    // The action the dialog was opened with.
    TButtonAction Action;

    // --- controls (objectName = member name) ------------------------------------
    QWidget *Panel1 = nullptr;
    QLabel *Label1 = nullptr;
    QComboBox *ComboBoxType = nullptr;
    QWidget *Panel2 = nullptr;
    QLabel *Label2 = nullptr;
    QComboBox *ComboBoxPlc = nullptr;
    QWidget *PanelSP = nullptr;
    QLabel *Label3 = nullptr;
    QLineEdit *EditPointName = nullptr;
    QLabel *LabelSpValueHdr = nullptr;
    QLineEdit *EditValue = nullptr;
    QWidget *PanelIp = nullptr;
    QLabel *Label5 = nullptr;
    QLineEdit *EditIp = nullptr;
    QLabel *LabelCheck = nullptr;
    QWidget *PanelBot = nullptr;
    QPushButton *ButtonOk = nullptr;
    QPushButton *ButtonCancel = nullptr;

    // --- handlers -----------------------------------------------------------------
    // Fills the controls from Action; runs once, from the constructor.
    void FormCreate();
    // Shows the panel of the chosen kind.
    void ComboBoxTypeChange();
    // Centres OK and "Отмена" in the bottom panel.
    void FormResize();
    // OK enabled when the action as typed may be stored; LabelCheck says why
    // not.
    void CheckInput();

    // The action as the controls give it (see EditButtonAction).
    TButtonAction Edited() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Set while the button dialog shows the editor; null otherwise.
extern TFormBtnAction *FormBtnAction;

// out := the dialog's fields: the kind chosen (the kept unknown one while
// none is), the controller chosen (the kept name while none is), the set
// point caption as typed whatever the kind, and as value the typed value for
// kinds 0..2, the address for kind 5, the kept value for a kept unknown kind,
// else "0". true when out now differs from the action the dialog was opened
// with.
bool EditButtonAction(const TFormBtnAction &dialog, TButtonAction &out);
