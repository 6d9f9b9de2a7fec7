#pragma once

#include "shell/Dialogs.h"
#include "shell/Ufdialog.h"

class QLabel;
class QPushButton;
class QWidget;

// The yes/no question of AskYesNo: the question word-wrapped and centred,
// "Да" (mrOk) over the left half of the bottom, "Нет" (mrCancel, also Esc and
// the frame) over the rest. Remembers its place under "FormYesNo". Where
// closing the question must differ from "Нет", SetNoResult gives "Нет" a
// result of its own.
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
    void SetNoResult(int result) { m_noResult = result; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormResize();

    int m_noResult = mrCancel;
};

// Set while AskYesNo shows the window.
extern TFormYesNo *FormYesNo;
