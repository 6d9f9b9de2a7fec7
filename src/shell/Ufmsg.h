#pragma once

#include "shell/Ufdialog.h"

class QLabel;
class QPushButton;
class QWidget;

// The message window of ShowMessageOk and ShowMessageError: a picture at the
// left (information, or error when ImageError is shown in place of ImageOk),
// the text word-wrapped and centred, one "OK" button. Remembers its place
// under "FormMsg".
class TFormMsg : public TDialogForm
{
    Q_OBJECT
public:
    explicit TFormMsg(QWidget *owner = nullptr);

    void ShowErrorPicture();

    QWidget *PanelBot;
    QPushButton *ButtonOk;
    QWidget *Panel1;
    QLabel *ImageOk;
    QLabel *ImageError;
    QWidget *PanelMsg1;
    QLabel *Label1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormResize();
};

// Set while ShowMessageOk or ShowMessageError shows the window.
extern TFormMsg *FormMsg;
