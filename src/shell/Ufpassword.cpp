/*
 * Builds the password prompt, which can end in two ways. Each edit of the field compares its text
 * with the stored password and ends the dialog with mrOk on a match. An event filter on the field
 * turns Esc, Return and Enter into mrCancel before the line edit acts on them.
 */
#include "shell/Ufpassword.h"

#include "shell/Dialogs.h"
#include "shell/Fastini.h"
#include "shell/Funcpos.h"
#include "shell/Settings.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>

TFormPassword *FormPassword = nullptr;

TFormPassword::TFormPassword(QWidget *owner) : TDialogForm(owner, QStringLiteral("FormPassword"), false)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(QString());
    resize(445, 155);

    Image1 = MakePicture(this, QStringLiteral("Image1"), style()->standardIcon(QStyle::SP_MessageBoxQuestion), 128);
    Label2 = new QLabel(QStringLiteral("Пароль"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    EditPassword = new QLineEdit(this);
    EditPassword->setObjectName(QStringLiteral("EditPassword"));
    EditPassword->setFixedWidth(217);
    // Routes the field's key presses through eventFilter first, so Return and Enter never reach
    // any default button.
    EditPassword->installEventFilter(this);

    auto *field = new QVBoxLayout;
    field->addStretch();
    field->addWidget(Label2);
    field->addWidget(EditPassword);
    field->addStretch();
    auto *form = new QHBoxLayout(this);
    form->setContentsMargins(8, 8, 16, 8);
    form->addWidget(Image1);
    form->addLayout(field, 1);

    // Checked on every change, pasted text included, so a match closes the dialog without a
    // confirming key.
    connect(EditPassword, &QLineEdit::textChanged, this, &TFormPassword::EditPasswordChange);
    PrepareForm(this);
    EditPassword->setFocus();
}

void TFormPassword::EditPasswordChange()
{
    // The settings are read anew on each change; when there is no settings object, the field is
    // compared with an empty string.
    const TFastIni *ini = SettingsIni();
    const QString pass = ini ? ini->ReadString(QStringLiteral("Setup"), QStringLiteral("Pass"), QString())
                             : QString();
    if (EditPassword->text() == pass)
        done(mrOk);
}

bool TFormPassword::EditPasswordKeyDown(int key)
{
    if (key != Qt::Key_Escape && key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    done(mrCancel);
    return true;
}

bool TFormPassword::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true swallows the three keys; other keys and events go on to the base filter.
    if (watched == EditPassword && event->type() == QEvent::KeyPress
        && EditPasswordKeyDown(static_cast<QKeyEvent *>(event)->key()))
        return true;
    return TDialogForm::eventFilter(watched, event);
}
