#pragma once

#include "shell/Ufdialog.h"

class QLabel;
class QLineEdit;

// The start-up password prompt. It has no buttons: it closes with mrOk as soon
// as the field holds exactly the "Setup"/"Pass" text of the settings (letter
// case counts), and with mrCancel on Enter, Esc or the window frame; Enter
// never confirms. What is typed stays readable.
class TFormPassword : public TDialogForm
{
    Q_OBJECT
public:
    explicit TFormPassword(QWidget *owner = nullptr);

    QLabel *Image1;
    QLabel *Label2;
    QLineEdit *EditPassword;

    void EditPasswordChange();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool EditPasswordKeyDown(int key);
};

// Set while ExecFormPassword shows the window.
extern TFormPassword *FormPassword;
