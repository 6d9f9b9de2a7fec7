#pragma once

// The dialog in which the user enters a network variable: its number, its
// group, the controller it belongs to and a description. The network
// variables window opens it to add a variable and to change one; the dialog
// changes no list itself.
//
// API in brief (user-interface thread):
//   TFormNewNetVar dialog(owner, variable or null);   FormNewNetVar = &dialog;
//   [dialog.setWindowTitle("Сетевая переменная") in the change mode]
//   if (dialog.exec() == QDialog::Accepted)
//       use dialog.GetKey(), GetPlcName(), GetDescription()
// OK is enabled only for a number that is a 32-bit integer and a key that no
// other entry of NetVars holds (looked at anew at every change). The entries
// are remembered in the project's window-state file at every close, whatever
// the button; a new dialog proposes the last number + 1.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class TNetVar;

// The key of a network variable as the dialog gives it.
struct TNetVarKey
{
    qint32 Index = 0;
    quint16 Group = 0;
};

// A number typed for a 32-bit key: optional blanks, an optional sign, decimal
// digits, from -2147483648 to 4294967295 (4294967295 and -1 are one number).
// None for anything else.
std::optional<qint32> ParseNetVarIndex(const QString &text);

class TFormNewNetVar : public QDialog
{
    Q_OBJECT

public:
    // variable null: a new variable; else the one to change (copied: the
    // dialog never looks at the list entry again).
    explicit TFormNewNetVar(QWidget *owner = nullptr, const TNetVar *variable = nullptr);
    ~TFormNewNetVar() override;

    // --- controls (objectName = member name) ------------------------------------
    QGroupBox *GroupBoxIndex = nullptr;
    QLineEdit *EditIndex = nullptr;
    // The arrows of the number, not bound to the edit (UpDownIndexClick).
    QToolButton *UpDownIndexUp = nullptr;
    QToolButton *UpDownIndexDown = nullptr;
    QGroupBox *GroupBoxGroup = nullptr;
    // The group's edit with its own arrows, 0 to 65535.
    QSpinBox *UpDownGroup = nullptr;
    QGroupBox *GroupBoxPlc = nullptr;
    QComboBox *ComboBoxPlcName = nullptr;
    QGroupBox *GroupBoxDescr = nullptr;
    QLineEdit *EditDescr = nullptr;
    QWidget *PanelBot = nullptr;
    QPushButton *ButtonOk = nullptr;
    QPushButton *ButtonCancel = nullptr;

    // --- results -----------------------------------------------------------------
    // The number as typed (0 when it is no 32-bit integer: OK is then
    // disabled) and the group.
    TNetVarKey GetKey() const;
    // The name of the chosen controller; empty for the empty first item.
    QString GetPlcName() const;
    // The description without leading and trailing blanks and control
    // characters.
    QString GetDescription() const;
    // Chooses the controller of that name (letter case ignored); the empty
    // item when no controller has it.
    void SelectPlc(const QString &name);
    // The controller names parallel to the items of ComboBoxPlcName.
    const QStringList &PlcNames() const { return m_plcNames; }

    // --- handlers -----------------------------------------------------------------
    // up: the upper arrow (+1), else the lower one (-1); wraps as an
    // unsigned 32-bit number.
    void UpDownIndexClick(bool up);
    // The check of OK at every change of the number or the group.
    void EditIndexChange();
    void FormShow();
    // Remembers the entries and the window's place.
    void FormClose();
    void FormResize();

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The variable being changed; none in the new mode.
    std::optional<TNetVarKey> m_variable;
    QStringList m_plcNames;
};

// The dialog while it is shown; null otherwise. Set and cleared by its opener.
extern TFormNewNetVar *FormNewNetVar;
