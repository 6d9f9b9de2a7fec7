#pragma once

// The map chooser: one line per map of MapsList, in list order.
//
// API in brief (user-interface thread):
//   int index = SelectMap(owner);     -1 when cancelled; else the map's index
//                                     in MapsList (the controller move)
//   TFormSelMap dialog(owner);        the delete-map command: set the caption,
//   dialog.CheckBoxDeleteDir->show(); exec, then GetSelectedIndex() and
//                                     CheckBoxDeleteDir->isChecked()

#include <QDialog>

class QCheckBox;
class QListWidget;
class QPushButton;

class TFormSelMap : public QDialog
{
    Q_OBJECT

public:
    explicit TFormSelMap(QWidget *owner = nullptr);

    // --- controls (objectName = member name) ------------------------------------
    QListWidget *ListBox1 = nullptr;
    QWidget *PanelBot = nullptr;
    QPushButton *ButtonOk = nullptr;
    QPushButton *ButtonCancel = nullptr;
    QCheckBox *CheckBoxDeleteDir = nullptr;

    // The selected line, which is the map's index in MapsList; -1 when none.
    int GetSelectedIndex() const;

    // --- handlers -----------------------------------------------------------------
    // Lists the maps, then restores the window's place.
    void FormShow();
    void FormClose();
    void ListBox1Click();
    void ListBox1DblClick();

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// The chooser while SelectMap shows it; none otherwise.
extern TFormSelMap *FormSelMap;

// Shows the chooser (caption "Выберите карту ...", no check box) modally:
// the chosen map's index in MapsList, -1 when cancelled.
int SelectMap(QWidget *owner);
