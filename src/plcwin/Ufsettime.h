#pragma once

// "Установка времени": the modal dialog that asks for the value of a KOR
// channel of data type "Время" (hour, minute, second; day, month, year),
// opened with the computer's clock.
//
//   TFormSetTime dialog(owner); FormSetTime = &dialog;
//   if (dialog.exec() == mrOk) { TSetTimeRecord r; dialog.GetEnteredDateTime(r); ... }
//   FormSetTime = nullptr;
//
// OK is enabled only while the six fields are whole numbers that form a
// date that exists and a time of day (ParseSetTime); LabelError says what
// is wrong meanwhile, so an impossible clock never reaches the controller.

#include "plcwin/Settime.h"
#include "shell/Ufdialog.h"

#include <QDateTime>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

class TFormSetTime : public TDialogForm
{
    Q_OBJECT

public:
    // Fills the six fields from the clock (SpeedButtonDateTimeClick).
    explicit TFormSetTime(QWidget *owner);

    // The record of the six fields; false (record left alone) while they do
    // not form a valid date and time.
    bool GetEnteredDateTime(TSetTimeRecord &record) const;
    // Empty while the fields are valid, else what is wrong.
    QString ErrorText() const;

    void SpeedButtonDateTimeClick();
    void FormResize();

    // --- controls (objectName = member name) --------------------------------
    QWidget *Panel1 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *EditHour = nullptr;
    QLineEdit *EditMin = nullptr;
    QLineEdit *EditSec = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *EditDay = nullptr;
    QLineEdit *EditMonth = nullptr;
    QLineEdit *EditYear = nullptr;
    QLabel *LabelError = nullptr;
    QPushButton *SpeedButtonDateTime = nullptr;
    QWidget *PanelBot = nullptr;
    QPushButton *ButtonOk = nullptr;
    QPushButton *ButtonCancel = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TSetTimeTexts Texts() const;
    void ShowValidity();
    bool m_filling = false;
};

// Set by the caller while it shows the dialog; null otherwise.
extern TFormSetTime *FormSetTime;

// The clock the dialog starts from and "Текущие дата/время" reads: the
// computer's local time unless a test installs another (empty restores it).
using TSetTimeClock = std::function<QDateTime()>;
void SetSetTimeClock(TSetTimeClock clock);
