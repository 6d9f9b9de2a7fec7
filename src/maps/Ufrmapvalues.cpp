// The values of the map page's parameter boxes: the per-second read tasks
// on the map threads, and the set point dialog with the write it queues.

#include "maps/Ufrmap.h"

#include <optional>
#include <unordered_map>

#include "maps/Mapslist.h"
#include "params/Tparam.h"
#include "params/Tparamlist.h"
#include "params/Uffbdsetpoint.h"
#include "plc/Modbus.h"
#include "plc/Umapthread.h"
#include "shell/Dialogs.h"
#include "shell/Funcpos.h"

// ---------------------------------------------------------------------------
// Values of the boxes

void TFrameMap::RequestParamValues()
{
    m_params->ForgetUnreadableValues();
    // Each controller's queue found once per tick: a search walks every map,
    // and a map's boxes come from a few controllers.
    std::unordered_map<const TPlc *, TMapTaskQueue *> queues;
    for (const TParamRead &read : m_params->CollectReads()) {
        auto [known, added] = queues.try_emplace(read.Plc, nullptr);
        if (added) {
            // The controller's own map thread holds its session, whichever
            // map shows the box.
            const TMapItem *map = MapsList.FindByPlc(read.Plc);
            TFrameMap *page = map ? map->Frame() : nullptr;
            known->second = page ? page->Tasks() : nullptr;
        }
        TMapTaskQueue *tasks = known->second;
        if (!tasks)
            continue;
        const TParameterModel &d = read.Box->Data();
        const TPlcSharedStatePtr &state = read.Plc->State();
        // A box whose last read is still outstanding is refused by the queue;
        // it is asked again at the next tick.
        switch (read.Kind) {
        case pkControlPoint:
            tasks->AddReadParamControlPoint(state, d.Id, d.WpIndex);
            break;
        case pkCScriptVar:
            tasks->AddReadParamCVar(state, d.Id, std::uint16_t(d.CScriptVar.Adr));
            break;
        case pkLmrItem:
            tasks->AddReadParamLmrValue(state, d.Id, d.LmrItem);
            break;
        case pkSetPoint:
            tasks->AddReadParamSetPoint(state, d.Id, d.SetPoint.Index);
            break;
        default:
            break;
        }
    }
    m_params->ApplyLocalValues();
}

void TFrameMap::EditParamSetPoint(TParameter *box)
{
    if (!IsOwnParam(box) || !box->IsSetPoint())
        return;
    if (const QString why = m_params->SetPointWriteRefusal(box); !why.isEmpty()) {
        ShowMessageError(FindOwnerForm(this), why, QStringLiteral("Ошибка"));
        return;
    }
    const TSetPoint setPoint = box->Data().SetPoint;
    const std::uint64_t plcId = box->PlcId();
    // The dialog starts from what the box shows now; a box showing "?"
    // gives an empty field, so OK waits for a typed value.
    const bool valueKnown = !IsUnknownValue(box->Data().Value);

    auto dialog = std::make_unique<TFormFbdSetPoint>(this, setPoint, valueKnown);
    FormFbdSetPoint = dialog.get();
    // A box destroyed while the dialog is open takes the dialog with it.
    connect(box, &QObject::destroyed, dialog.get(), &QDialog::reject);
    const int result = dialog->exec();
    FormFbdSetPoint = nullptr;
    if (result != mrOk || !dialog->IsValueValid())
        return;
    // The number and the controller as they were when the dialog opened:
    // the controller is looked up again and must still exist.
    WriteSetPoint(plcId, setPoint.Index, dialog->EnteredRegisterValue());
}

void TFrameMap::WriteSetPoint(std::uint64_t plcId, int index, quint32 raw)
{
    // A number outside the set point area names no set point's registers.
    const std::optional<quint16> address = SetPointRegister(index);
    if (!address)
        return;
    TPlc *plc = plcId ? MapsList.FindPlcById(plcId) : nullptr;
    const TMapItem *map = MapsList.FindByPlc(plc);
    TFrameMap *page = map ? map->Frame() : nullptr;
    TMapTaskQueue *tasks = page ? page->Tasks() : nullptr;
    if (!tasks) {
        // Deleted or left without a thread while the dialog was open.
        ShowMessageError(FindOwnerForm(this),
                         QStringLiteral("Контроллер больше не на карте: значение не записано."),
                         QStringLiteral("Ошибка"));
        return;
    }
    // Register, then the float's low word, then its high word.
    tasks->AddWriteSetPoint(plc->State(), std::int32_t(std::uint32_t(*address) | ((raw & 0xFFFFu) << 16)),
                            std::uint16_t(raw >> 16));
}
