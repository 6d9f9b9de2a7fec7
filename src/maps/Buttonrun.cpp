#include "maps/Buttonrun.h"

#include "maps/Buttonaction.h"
#include "maps/Mapslist.h"
#include "maps/Ufrmap.h"
#include "maps/Umapbutton.h"
#include "plc/Plc.h"
#include "plc/Umapthread.h"
#include "shell/Dialogs.h"
#include "shell/Funcval.h"

namespace {

const QString kError = QStringLiteral("Ошибка");

QString Quoted(const QString &text)
{
    return u'"' + text + u'"';
}

// The page of the map that holds plc: its thread serves that controller.
TFrameMap *PlcFrame(const TPlc *plc)
{
    const TMapItem *map = MapsList.FindByPlc(plc);
    return map ? map->Frame() : nullptr;
}

// false: the run ends (the box was shown).
bool QueueSetPoint(const TButtonAction &action, TPlc *plc, QWidget *owner)
{
    float value = 0;
    if (!ButtonActionNumber(action.Value, value)) {
        ShowMessageError(owner, QStringLiteral("Строка ") + Quoted(action.Value) + QStringLiteral(" не является числом !"),
                         kError);
        return false;
    }
    const int mode = action.Kind == akIncSetPoint ? 1 : action.Kind == akDecSetPoint ? 2 : 0;
    TFrameMap *frame = PlcFrame(plc);
    // A map whose thread was never made gets it now, with this controller.
    if (frame && !frame->Thread())
        frame->AddPlcSession(plc);
    TMapThread *thread = frame ? frame->Thread() : nullptr;
    if (!thread || !thread->SetPendingSetPoint(plc->State(), action.PointName, value, mode, plc->Name())) {
        ShowMessageOk(owner, QStringLiteral("В настоящее время запись в PLC невозможна ...\nПорпобуйте позже ...!"),
                      QStringLiteral("Сообщение"));
        return false;
    }
    return true;
}

bool SetPlcIp(const TButtonAction &action, TPlc *plc, QWidget *owner)
{
    TIpAddress ip;
    if (!ParseIpStrict(ip, action.Value.toUtf8())) {
        ShowMessageError(owner,
                         QStringLiteral("Строка ") + Quoted(action.Value) + QStringLiteral(" не является IP адресом !"),
                         kError);
        return false;
    }
    const QString oldIp = plc->Ip();
    plc->SetIp(IpToStr(ip));
    MapsList.ApplyPlcIp(plc);
    // Only this controller's session changes, in the thread of its own map;
    // operations queued before go to the old address first.
    if (TFrameMap *frame = PlcFrame(plc)) {
        frame->RemovePlcSession(oldIp);
        frame->AddPlcSession(plc);
    }
    TMapsList::SetModified(true);
    return true;
}

} // namespace

void RunButtonActions(const TMapButton &button, QWidget *owner)
{
    const TButtonActionList &actions = button.Actions;
    for (int i = 0; i < actions.Count(); ++i) {
        const TButtonAction &action = *actions.Get(i);
        // Blanks around the name are not part of it.
        TPlc *plc = MapsList.FindPlcByName(action.PlcName.trimmed());
        if (!plc) {
            ShowMessageError(owner,
                             QStringLiteral("Не найден PLC с названием ") + Quoted(action.PlcName) + QStringLiteral(" !"),
                             kError);
            return;
        }
        switch (action.Kind) {
        case akWriteSetPoint:
        case akIncSetPoint:
        case akDecSetPoint:
            if (!QueueSetPoint(action, plc, owner))
                return;
            break;
        case akPlcOff:
        case akPlcOn:
            plc->SetActive(action.Kind == akPlcOn);
            MapsList.ApplyPlcActive(plc);
            TMapsList::SetModified(true);
            break;
        case akSetPlcIp:
            if (!SetPlcIp(action, plc, owner))
                return;
            break;
        default:
            // A kind this program does not know: skipped.
            break;
        }
    }
}
