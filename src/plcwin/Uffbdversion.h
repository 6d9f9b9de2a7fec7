#pragma once

#include "plc/Modbus.h"
#include "plcwin/Fbdversion.h"
#include "plcwin/Uffbdsettings.h"

class QGroupBox;
class QLabel;

// The window that shows which FBD project a controller runs (name, version
// and date as the controller reports them) beside the project described by
// the scheme description in the controller's folder, and says whether the
// two are the same. It is made once, from the record it was opened with and
// the file as it is then, and is never refreshed; it writes nothing. UI
// thread only.
class TFormFbdVersion : public TFbdSettingsForm
{
    Q_OBJECT
public:
    TFormFbdVersion(QWidget *owner, const TFbdProjectInfo &info, const TPlc &plc);
    ~TFormFbdVersion() override;

    TFbdVersionVerdict Verdict() const { return m_verdict; }

    QGroupBox *GroupBoxPlc;
    QLabel *Label1;
    QLabel *LabelName;
    QLabel *Label2;
    QLabel *LabelVersion;
    QLabel *Label3;
    QLabel *LabelDate;
    QGroupBox *GroupBox1;
    QLabel *Label4;
    QLabel *LabelNameProj;
    QLabel *Label6;
    QLabel *LabelVersionProj;
    QLabel *Label8;
    QLabel *LabelDateProj;
    // All at one place; at most one shows: the picture of the verdict.
    QLabel *ImageOK;
    QLabel *ImageTime;
    QLabel *ImageVer;
    QLabel *ImageProj;
    QLabel *LabelInfo;

    void ButtonOkClick();

private:
    void FormClose();

    TFbdVersionVerdict m_verdict = TFbdVersionVerdict::NotCompiled;
};

// The newest version window, set by the main window when it opens one (an
// open one stays open); closing any version window clears it.
extern TFormFbdVersion *FormFbdVersion;
