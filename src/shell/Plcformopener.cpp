#include "shell/Plcformopener.h"

void TMainPlcFormOpener::OpenFbdVersion(TPlc * /*plc*/, const TFbdProjectInfo & /*info*/)
{
}

void TMainPlcFormOpener::OpenNtpSettings(TPlc * /*plc*/, const TNtpSettings & /*ntp*/)
{
}

void TMainPlcFormOpener::OpenUserTable(TPlc * /*plc*/, const TUserTable & /*table*/)
{
}

void TMainPlcFormOpener::OpenSensorFilter(TPlc * /*plc*/, const TSensorFilter & /*filter*/)
{
}
