#pragma once

#include "shell/Ufdialog.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The one-line prompt of InputText: the prompt above a text field, "OK"
// (mrOk, Enter) and "Отмена" (mrCancel, Esc). The field holds the dialog's own
// copy of the text. Remembers its place under "FormInputText".
class TFormInputText : public TDialogForm
{
    Q_OBJECT
public:
    explicit TFormInputText(QWidget *owner = nullptr);

    QLabel *LabelHdr;
    QLineEdit *EditText;
    QWidget *PanelBot;
    QPushButton *ButtonOk;
    QPushButton *ButtonCancel;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormResize();
};

// Set while InputText shows the window.
extern TFormInputText *FormInputText;
