#pragma once

// "Изменение значения": the small modal dialog that asks for one value to be
// written to a controller, in one of three modes: a switch (two radio
// buttons), an integer within limits, or a floating-point number.
//
// API in brief (user-interface thread):
//   TFormValue dialog(owner); FormValue = &dialog;
//   dialog.SetInt(value, minimum, maximum);     one Set... before exec()
//   if (dialog.exec() == mrOk) write(dialog.GetInt());
//   FormValue = nullptr;
// OK is enabled only while the text is a valid answer: in integer mode a
// sign and decimal digits within the limits (compared as integers, never
// through a floating-point reading), in float mode a finite number. The
// preset text is checked as well, so an out-of-range preset starts with OK
// disabled. LabelError says "Недопустимое значение ..." meanwhile.

#include "shell/Ufdialog.h"

#include <QtGlobal>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QResizeEvent;

class TFormValue : public TDialogForm
{
    Q_OBJECT

public:
    explicit TFormValue(QWidget *owner);

    // value 0 or 1: the radio item selected; the text field is hidden.
    void SetBool(int value);
    // The decimal text of value, checked against minimum..maximum.
    void SetInt(qint64 value, qint64 minimum, qint64 maximum);
    // value shown as "0.###" with the system's decimal separator.
    void SetFloat(double value);

    // The radio item chosen is "Включено (1)".
    bool GetBool() const;
    // The text read as a 32-bit integer (digits taken modulo 2^32), sign-
    // extended: '4294967295' gives -1, whose low 32 bits the caller writes.
    qint64 GetInt() const;
    // The text with a decimal comma or point.
    double GetFloat() const;

    // Whether the text is a valid answer of the current mode (the switch is
    // always valid).
    bool IsTextValid() const;

    qint64 Minimum = 0;
    qint64 Maximum = 0;
    // True while a Set operation writes EditVal.
    bool Filling = false;
    // Set by SetFloat and never cleared.
    bool FloatMode = false;

    // --- controls (objectName = member name) --------------------------------
    QLabel *Label1 = nullptr;
    QLineEdit *EditVal = nullptr;
    QGroupBox *RadioGroupVal = nullptr;
    QButtonGroup *RadioGroupItems = nullptr; // ids 0 "Выключено (0)", 1 "Включено (1)"
    QLabel *LabelError = nullptr;
    QWidget *PanelBot = nullptr;
    QPushButton *ButtonOk = nullptr;
    QPushButton *ButtonCancel = nullptr;

    void EditValChange();
    void FormResize();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // LabelError and ButtonOk after the text (or the mode) changed.
    void ShowValidity();
    bool m_boolMode = false;
};

// Set by the caller while it shows the dialog; null otherwise.
extern TFormValue *FormValue;

// The integer reading GetInt does, on any text.
qint64 ValueTextToInt32(const QString &text);
