#pragma once

#include "shell/Ufdialog.h"

#include <QTextEdit>

class QLabel;
class QPushButton;
class QWidget;

// The text of a message box: plain text, centred across and, while it fits,
// down its place; wrapped at spaces, and inside a word too long for a line;
// scrolled when it is longer than the box. Unlike a word-wrapped QLabel it
// asks its window for no width, so a long name or path in a message never
// widens the box past the screen. It can be selected and copied.
class TMessageText : public QTextEdit
{
    Q_OBJECT
public:
    explicit TMessageText(QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    void setText(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Keeps a text shorter than its place in the middle of it.
    void CentreDown();

    QString m_text;
    int m_top = 0;
};

// The message window of ShowMessageOk and ShowMessageError: a picture at the
// left (information, or error when ImageError is shown in place of ImageOk),
// the text (TMessageText), one "OK" button. Opens at its own size or the one
// it was left at, held to the screen, whatever the text. Remembers its place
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
    TMessageText *Label1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormResize();
};

// Set while ShowMessageOk or ShowMessageError shows the window.
extern TFormMsg *FormMsg;
