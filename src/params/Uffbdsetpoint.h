#pragma once

#include "plc/Fbd.h"
#include "params/Fbdsetpoint.h"
#include "shell/Ufdialog.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QWidget;

// The modal dialog in which the user types the new value of one set point of
// an FBD controller: its caption, the value, its limits, arrows that step by
// one raw unit within the limits, "OK" (mrOk, Enter) and "Отмена" (mrCancel,
// Esc, the window frame). It reads and writes nothing on the controller: the
// caller takes the value after OK and queues the write.
//
// The dialog keeps its own copy of the set point, so a refresh of the
// controller's list while it is open can neither free nor change what it
// shows and checks. OK is enabled only while the text is a number within the
// limits; LabelError says what is wrong otherwise. UI thread only.
class TFormFbdSetPoint : public TDialogForm
{
    Q_OBJECT
public:
    // valueKnown false: the field starts empty (the value shown is unknown),
    // and OK waits for a typed value.
    TFormFbdSetPoint(QWidget *owner, const TSetPoint &setPoint, bool valueKnown = true);

    // The number typed, once it is valid (OK enabled); 0 otherwise. A
    // negative zero comes back as 0.
    double EnteredValue() const;
    // The same as the 32-bit register value the controller takes: the bit
    // pattern of the value as an IEEE single; its low 16 bits go in the first
    // register, the high 16 bits in the second. 0 while the text is not valid.
    quint32 EnteredRegisterValue() const;
    bool IsValueValid() const { return m_valid; }
    // The dialog's own copy, as it was given.
    const TSetPoint &SetPoint() const { return m_setPoint; }

    // One click on an arrow: the value in Edit1 stepped by one raw unit
    // within the limits (text that is no number counts as 0).
    void UpDown1Click(bool up);

    QWidget *Panel2;
    QLabel *Label1;
    QLabel *LabelMax;
    QLineEdit *Edit1;
    QWidget *UpDown1;
    QToolButton *UpDown1Up;
    QToolButton *UpDown1Down;
    QLabel *LabelMin;
    QLabel *LabelError;
    QWidget *Panel1;
    QPushButton *Button1;
    QPushButton *Button2;

private:
    // Edit1 changed: check the text again.
    void Edit1Change();

    TSetPoint m_setPoint;
    bool m_valid = false;
    double m_value = 0;
    quint32 m_register = 0;
};

// Set by the callers while they show the dialog; null otherwise.
extern TFormFbdSetPoint *FormFbdSetPoint;
