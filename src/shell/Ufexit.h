#pragma once

#include "shell/Ufdialog.h"

class QLabel;
class QPushButton;
class QWidget;

// Asked when changed project data would be lost: "Сохранить" (mrYes),
// "Отмена" (mrCancel, also Esc), "Не сохранять" (mrOk). No close box.
class TFormExit : public TDialogForm
{
    Q_OBJECT
public:
    explicit TFormExit(QWidget *owner = nullptr);

    QWidget *PanelTop;
    QLabel *Image1;
    QLabel *Label1;
    QLabel *Label2;
    QWidget *PanelBot;
    QPushButton *BitBtnSave;
    QPushButton *BitBtnCancel;
    QPushButton *BitBtnOk;
};

// Set while ExecFormExit shows the window.
extern TFormExit *FormExit;
