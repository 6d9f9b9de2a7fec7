#pragma once

#include "shell/Ufdialog.h"

class QLabel;
class QPushButton;
class QWidget;

// The second question before quitting without saving: "Да" (mrOk, Enter),
// "Нет" (mrCancel, Esc). No close box.
class TFormExit1 : public TDialogForm
{
    Q_OBJECT
public:
    explicit TFormExit1(QWidget *owner = nullptr);

    QWidget *PanelTop;
    QLabel *Image1;
    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3;
    QWidget *PanelBot;
    QPushButton *sBitBtn1;
    QPushButton *sBitBtn2;
};

// Set while ExecFormExit1 shows the window.
extern TFormExit1 *FormExit1;
