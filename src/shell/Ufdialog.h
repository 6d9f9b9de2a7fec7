#pragma once

#include <QDialog>
#include <QFont>

class QIcon;
class QLabel;
class QPushButton;

// What the program's small modal dialogs share: leaving by Esc or by the
// window frame gives mrCancel, and a dialog that remembers its place restores
// it from the window-state file when shown and stores it when closed, under
// its objectName.
class TDialogForm : public QDialog
{
    Q_OBJECT
public:
    TDialogForm(QWidget *owner, const QString &name, bool remembersPosition);

    void reject() override;
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

    // Helpers for building the layouts.
    static QLabel *MakePicture(QWidget *parent, const QString &name, const QIcon &icon, int size);
    static QPushButton *MakeButton(QWidget *parent, const QString &name, const QString &caption);

private:
    bool m_remembersPosition;
};

// A font of a family (empty: the default one) at a pixel size; the dialogs'
// texts are sized in pixels.
QFont PixelFont(const QString &family, int pixelSize, bool bold = false);
