#include "app/Plcformopener.h"

#include "params/Ufusertable.h"
#include "plcwin/Uffbdfilter.h"
#include "plcwin/Uffbdntp.h"
#include "plcwin/Uffbdversion.h"
#include "shell/Windowshow.h"

namespace {

// A settings window is shown beside the main window, not modal, and comes to
// the front.
template <class TForm>
TForm *ShowSettingsForm(TForm *form)
{
    ShowWindowInFront(form);
    return form;
}

} // namespace

// Version and NTP windows: every read opens one more; those open stay.
void TMainPlcFormOpener::OpenFbdVersion(TPlc *plc, const TFbdProjectInfo &info)
{
    if (plc)
        FormFbdVersion = ShowSettingsForm(new TFormFbdVersion(m_owner, info, *plc));
}

void TMainPlcFormOpener::OpenNtpSettings(TPlc *plc, const TNtpSettings &ntp)
{
    if (plc)
        FormFbdNtp = ShowSettingsForm(new TFormFbdNtp(m_owner, ntp, *plc));
}

// One user table window at a time: a new read replaces it.
void TMainPlcFormOpener::OpenUserTable(TPlc *plc, const TUserTable &table)
{
    if (plc)
        OpenUserTableWindow(m_owner, *plc, table);
}

// One filter window at a time: the one open is closed (its edits are lost)
// and the new record gets a new window.
void TMainPlcFormOpener::OpenSensorFilter(TPlc *plc, const TSensorFilter &filter)
{
    if (!plc)
        return;
    if (FormFbdFilter)
        FormFbdFilter->close();
    FormFbdFilter = ShowSettingsForm(new TFormFbdFilter(m_owner, filter, *plc));
}
