#pragma once

#include "plc/Modbus.h"
#include "plcwin/Uffbdsettings.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;

// The window in which the user sets whether a controller (FBD or KOR) takes
// its clock from an NTP server, the server's name or address and the
// controller's time zone. The main window opens it with the settings just
// read; OK queues their write on the controller's map thread and closes the
// window. A failed write is reported later by the main window. UI thread only.
//
// The window edits its own copy of the record. The zone list offers the
// whole hours 0 .. +12; a zone it cannot show (5400, -3600, ...) shows as the
// item of its whole hours or as none, and is written back as it was read
// unless the user picks another item.
class TFormFbdNtp : public TFbdSettingsForm
{
    Q_OBJECT
public:
    TFormFbdNtp(QWidget *owner, const TNtpSettings &settings, const TPlc &plc);
    ~TFormFbdNtp() override;

    // The record OK would queue now: the copy given, with the check box, the
    // server's name and the zone as the window shows them.
    TNtpSettings Settings() const;

    QCheckBox *CheckBoxOn;
    QGroupBox *GroupBox1;
    QLineEdit *EditName;
    QGroupBox *GroupBox2;
    QComboBox *ComboBoxTimeZone;

    void ButtonOkClick();
    void ButtonCancelClick();

private:
    void FormClose();

    TNtpSettings m_settings;
    // The zone item shown for the zone read (-1: none); while it is still
    // the selected one, the zone read goes back unchanged.
    int m_readZoneIndex = -1;
};

// The newest NTP window, set by the main window when it opens one (an open
// one stays open); closing any NTP window clears it.
extern TFormFbdNtp *FormFbdNtp;
