#pragma once

#include "plc/Workerresults.h"

class QWidget;

// Opens the window that shows a record a controller sent on request (project
// version, NTP settings, user table, sensor filter). The main window installs
// one on its TWorkerResults. A record whose window is not built yet is
// dropped. UI thread only.
class TMainPlcFormOpener : public TPlcFormOpener
{
public:
    explicit TMainPlcFormOpener(QWidget *owner) : m_owner(owner) {}

    void OpenFbdVersion(TPlc *plc, const TFbdProjectInfo &info) override;
    void OpenNtpSettings(TPlc *plc, const TNtpSettings &ntp) override;
    void OpenUserTable(TPlc *plc, const TUserTable &table) override;
    void OpenSensorFilter(TPlc *plc, const TSensorFilter &filter) override;

private:
    QWidget *m_owner;
};
