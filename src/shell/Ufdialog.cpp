/*
 * Implements the shared dialog base. Every way of cancelling ends in done(mrCancel), and done and
 * showEvent save and restore the position when the dialog remembers it.
 */
#include "shell/Ufdialog.h"

#include "shell/Dialogs.h"
#include "shell/Funcpos.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

TDialogForm::TDialogForm(QWidget *owner, const QString &name, bool remembersPosition)
    : QDialog(owner), m_remembersPosition(remembersPosition)
{
    setObjectName(name);
    setModal(true);
}

void TDialogForm::reject()
{
    // Esc and the window frame both end here, so they give mrCancel rather than QDialog::Rejected.
    done(mrCancel);
}

void TDialogForm::done(int result)
{
    // Saved only while the dialog is visible, so a second done on a hidden dialog does not save
    // again.
    if (m_remembersPosition && isVisible())
        SaveFormPosition(this);
    QDialog::done(result);
}

void TDialogForm::showEvent(QShowEvent *event)
{
    // Only a show that the program asks for restores the place; a spontaneous one from the window
    // system does not.
    if (m_remembersPosition && !event->spontaneous())
        RestoreFormPosition(this);
    QDialog::showEvent(event);
}

QLabel *TDialogForm::MakePicture(QWidget *parent, const QString &name, const QIcon &icon, int size)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setFixedSize(size, size);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(icon.pixmap(size, size));
    return label;
}

QPushButton *TDialogForm::MakeButton(QWidget *parent, const QString &name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    return button;
}

QFont PixelFont(const QString &family, int pixelSize, bool bold)
{
    QFont font;
    if (!family.isEmpty())
        font.setFamily(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}
