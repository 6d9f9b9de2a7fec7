#pragma once

#include "shell/Ufdialog.h"

class QLabel;
class QPushButton;
class QWidget;

// The yes/no question of AskYesNo: the question word-wrapped and centred,
// "Да" (mrOk) over the left half of the bottom, "Нет" (mrCancel, also Esc and
// the frame) over the rest. Remembers its place under "FormYesNo".
class TFormYesNo : public TDialogForm
{
    Q_OBJECT
public:
    explicit TFormYesNo(QWidget *owner = nullptr);

    QWidget *Panel1;
    QLabel *Label1;
    QWidget *PanelBot;
    QPushButton *BitBtnOk;
    QPushButton *BitBtnCancel;

    void BitBtnOkClick();
    void BitBtnCancelClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormResize();
};

// Set while AskYesNo shows the window.
extern TFormYesNo *FormYesNo;
