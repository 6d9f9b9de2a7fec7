#pragma once

#include "shell/Ufdialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "Пароль доступа": asks for a KOR-500 unit's access password. Proposes the
// last text typed (SettingsIni "FormKorPass"/"Pass") and stores what the
// field holds when it closes, whichever button closed it. The caller reads
// Edit1 after the modal result (1 "ОК", 2 "Отмена").
class TFormKorPass : public TDialogForm
{
    Q_OBJECT
public:
    explicit TFormKorPass(QWidget *owner = nullptr);

    QLabel *Label1;
    QLabel *Label2;
    QLabel *Image1;
    QLineEdit *Edit1;
    QCheckBox *CheckBoxShow;
    QPushButton *Button1;
    QPushButton *Button2;

    void CheckBoxShowClick();
    void done(int result) override;
};

// Set while the search window shows it.
extern TFormKorPass *FormKorPass;
