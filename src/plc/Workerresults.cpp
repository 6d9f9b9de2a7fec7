/*
 * Receives the map threads' results on the user-interface thread and passes each to where it
 * belongs: the controller's open windows, the maps' parameter boxes, the chart lines, the
 * program-write progress receiver, the form opener, or a message box. Connect ties one map
 * thread's signals to the matching handlers. Most handlers first look up the controller by id
 * through the finder and do nothing when it is no longer found. Windows are reached through the
 * controller's window slots and a dynamic_cast, so a window of another kind is passed over.
 * SetDialogOwner gives the parent a box uses when a handler names none.
 */
#include "plc/Workerresults.h"

#include "plc/Plc.h"
#include "shell/Dialogs.h"
#include "shell/Formatmask.h"

#include <QWidget>

#include <type_traits>
#include <utility>

namespace {

// Captions of the boxes that Message and Error show; kWritten is the success text for register and
// coil writes from the KOR window.
const QString kCaptionMessage = QStringLiteral("Сообщение");
const QString kCaptionError = QStringLiteral("Ошибка");
const QString kWritten = QStringLiteral("Успешно записано в контроллер ...");

// The window slot of a controller that holds its window of kind T.
template <class T>
QObject *WindowSlot(const TPlc &plc)
{
    // Only the branch matching T is compiled, so each receiver type maps to exactly one of the
    // controller's window slots.
    if constexpr (std::is_same_v<T, TFbdWindowReceiver>)
        return plc.FbdWindow();
    else if constexpr (std::is_same_v<T, TKorWindowReceiver>)
        return plc.KorPropWindow();
    else if constexpr (std::is_same_v<T, TCScriptVarsReceiver>)
        return plc.CScriptVarsWindow();
    else {
        // Any other T fails at compile time instead of returning some unrelated window.
        static_assert(std::is_same_v<T, TFbdEventsReceiver>, "no window receives this");
        return plc.FbdEventsWindow();
    }
}

// The receiver interface of a controller's window of kind T, or none when the
// window is not open or is not of that kind.
template <class T>
T *Receiver(const TPlc &plc)
{
    QObject *window = WindowSlot<T>(plc);
    // The slot may hold a window that does not implement T; dynamic_cast then gives null and the
    // caller skips it.
    return window ? dynamic_cast<T *>(window) : nullptr;
}

// Where a new list of control points or set points goes: the maps' boxes
// and the chart lines link to its points anew, and the FBD window shows it.
template <class TList>
struct TPointListReceivers
{
    // Member-function pointers let PassPointList serve control-point and set-point lists alike;
    // the two tables below bind them to the matching methods.
    void (TParamValueReceiver::*RelinkParams)(TPlc *, const TList &);
    void (TChartValueReceiver::*RelinkCharts)(TPlc *, const TList &);
    void (TFbdWindowReceiver::*Show)(bool, const TList &);
};

const TPointListReceivers<TControlPointList> kControlPointListReceivers{
    &TParamValueReceiver::RelinkControlPoints, &TChartValueReceiver::RelinkControlPoints,
    &TFbdWindowReceiver::OnControlPointDescriptions};
const TPointListReceivers<TSetPointList> kSetPointListReceivers{
    &TParamValueReceiver::RelinkSetPoints, &TChartValueReceiver::RelinkSetPoints,
    &TFbdWindowReceiver::OnSetPointDescriptions};

// Only a list read in full is linked to.
template <class TList>
void PassPointList(TPlc &plc, bool ok, const TList &points, TParamValueReceiver *params, TChartValueReceiver *charts,
                   const TPointListReceivers<TList> &to)
{
    // A failed read does not relink boxes or chart lines, which keep their old links, but the FBD
    // window still gets the list with ok false.
    if (ok) {
        if (params)
            (params->*to.RelinkParams)(&plc, points);
        if (charts)
            (charts->*to.RelinkCharts)(&plc, points);
    }
    if (auto *window = Receiver<TFbdWindowReceiver>(plc))
        (window->*to.Show)(ok, points);
}

// A settings record from its bytes, by its kind.
bool DecodeRecord(QByteArrayView bytes, TFbdProjectInfo &record)
{
    // Overloads picked by the record type in OpenRecord; each returns false when the bytes do not
    // decode.
    return DecodeFbdProjectInfo(bytes, record);
}
bool DecodeRecord(QByteArrayView bytes, TNtpSettings &record)
{
    return DecodeNtpSettings(bytes, record);
}
bool DecodeRecord(QByteArrayView bytes, TUserTable &record)
{
    return TUserTable::Decode(bytes, record);
}
bool DecodeRecord(QByteArrayView bytes, TSensorFilter &record)
{
    return DecodeSensorFilter(bytes, record);
}

} // namespace

TWorkerResults::TWorkerResults(QObject *parent) : QObject(parent) {}

void TWorkerResults::SetDialogOwner(QWidget *owner)
{
    // Fallback parent for Message and Error when the caller passes no owner.
    m_owner = owner;
}

void TWorkerResults::Connect(TMapThread *thread)
{
    // A null thread is ignored, so nothing is connected.
    if (!thread)
        return;
    // Queued connections run each handler on this object's thread, not on the map thread that
    // emits, so windows are touched only from the user-interface thread.
    constexpr auto kQueued = Qt::QueuedConnection;
    connect(thread, &TMapThread::OnPlcPolled, this, &TWorkerResults::OnPlcPolled, kQueued);
    connect(thread, &TMapThread::OnCVarAreaRead, this, &TWorkerResults::OnCVarAreaRead, kQueued);
    connect(thread, &TMapThread::OnIoStateRead, this, &TWorkerResults::OnIoStateRead, kQueued);
    connect(thread, &TMapThread::OnControlPointListRead, this, &TWorkerResults::OnControlPointListRead, kQueued);
    connect(thread, &TMapThread::OnControlPointValuesRead, this, &TWorkerResults::OnControlPointValuesRead,
            kQueued);
    connect(thread, &TMapThread::OnSetPointListRead, this, &TWorkerResults::OnSetPointListRead, kQueued);
    connect(thread, &TMapThread::OnSetPointValuesRead, this, &TWorkerResults::OnSetPointValuesRead, kQueued);
    connect(thread, &TMapThread::OnProjectTextsRead, this, &TWorkerResults::OnProjectTextsRead, kQueued);
    connect(thread, &TMapThread::OnCoilsRead, this, &TWorkerResults::OnCoilsRead, kQueued);
    connect(thread, &TMapThread::OnKorChannelListRead, this, &TWorkerResults::OnKorChannelListRead, kQueued);
    connect(thread, &TMapThread::OnKorChannelValuesRead, this, &TWorkerResults::OnKorChannelValuesRead, kQueued);
    connect(thread, &TMapThread::OnFbdRegistersWritten, this, &TWorkerResults::OnFbdRegistersWritten, kQueued);
    connect(thread, &TMapThread::OnRegistersWritten, this, &TWorkerResults::OnRegistersWritten, kQueued);
    connect(thread, &TMapThread::OnRegisterWritten, this, &TWorkerResults::OnRegisterWritten, kQueued);
    connect(thread, &TMapThread::OnCoilWritten, this, &TWorkerResults::OnCoilWritten, kQueued);
    connect(thread, &TMapThread::OnSetPointOperationDone, this, &TWorkerResults::OnSetPointOperationDone, kQueued);
    // Direct: runs on the emitting thread at the moment of emission, which is why the handler only
    // stores the operations and posts the box for later.
    connect(thread, &TMapThread::OnSetPointOperationsDropped, this, &TWorkerResults::OnSetPointOperationsDropped,
            Qt::DirectConnection);
    connect(thread, &TMapThread::OnFbdVersionRead, this, &TWorkerResults::OnFbdVersionRead, kQueued);
    connect(thread, &TMapThread::OnNtpSettingsRead, this, &TWorkerResults::OnNtpSettingsRead, kQueued);
    connect(thread, &TMapThread::OnNtpSettingsWritten, this, &TWorkerResults::OnNtpSettingsWritten, kQueued);
    connect(thread, &TMapThread::OnUserTableRead, this, &TWorkerResults::OnUserTableRead, kQueued);
    connect(thread, &TMapThread::OnUserTableWritten, this, &TWorkerResults::OnUserTableWritten, kQueued);
    connect(thread, &TMapThread::OnFilterRead, this, &TWorkerResults::OnFilterRead, kQueued);
    connect(thread, &TMapThread::OnFilterWritten, this, &TWorkerResults::OnFilterWritten, kQueued);
    // The thread's messages come in batches (one queued call for many values);
    // OnWorkerMessage, the same messages one by one, is left to others.
    connect(thread, &TMapThread::OnWorkerMessages, this, &TWorkerResults::OnWorkerMessages, kQueued);
}

TPlc *TWorkerResults::FindPlc(quint64 plcId) const
{
    // Null when no finder is set or no controller has this id.
    return m_finder ? m_finder->FindPlcById(plcId) : nullptr;
}

void TWorkerResults::Message(const QString &text, QWidget *owner)
{
    // A null owner falls back to m_owner; the same rule holds in Error.
    ShowMessageOk(owner ? owner : m_owner.data(), text, kCaptionMessage);
}

void TWorkerResults::Error(const QString &text, QWidget *owner)
{
    ShowMessageError(owner ? owner : m_owner.data(), text, kCaptionError);
}

QWidget *TWorkerResults::KorWriteOwner(const TPlc &plc) const
{
    // Null when the KOR window is not open or is not a widget, so its write boxes fall back to the
    // default owner.
    return qobject_cast<QWidget *>(plc.KorPropWindow());
}

template <class T>
T *TWorkerResults::WindowOf(quint64 plcId) const
{
    // Null when the controller is gone, its window is closed, or the window is of another kind.
    const TPlc *plc = FindPlc(plcId);
    return plc ? Receiver<T>(*plc) : nullptr;
}

// ---------------------------------------------------------------------------
// Posted messages

bool TWorkerResults::HandleWorkerMessage(quint64 plcId, int message, qint32 target, const TWorkerValue &value)
{
    // Returns true for every message it knows, even when its receiver is missing and the value is
    // dropped; false only for an unknown message. plcId plays no part in routing: the value goes
    // by target to the charts or the parameter boxes.
    switch (message) {
    case WM_CHART_CONTROL_POINT_VALUE:
    case WM_CHART_SET_POINT_VALUE:
        if (m_charts)
            m_charts->SetFloatValue(target, value.RawAsFloat());
        return true;
    case WM_CHART_CVAR_VALUE:
        if (m_charts)
            m_charts->SetCVarValue(target, value.Raw);
        return true;
    case WM_CHART_KOR_VALUE:
        if (m_charts)
            m_charts->SetLmrValue(target, value.RawAsFloat());
        return true;
    // Progress of a program write (task kind 10): value.Raw and value.Text are passed on with
    // target unchanged.
    case WM_FBD_WRITE_PROGRESS:
        if (m_progress)
            m_progress->OnProgramWriteProgress(target, value.Raw, value.Text);
        return true;
    case WM_PARAM_CONTROL_POINT_VALUE:
    case WM_PARAM_SET_POINT_VALUE:
        if (m_params)
            m_params->SetParamFloatById(target, value.RawAsFloat());
        return true;
    case WM_PARAM_CVAR_VALUE:
        if (m_params)
            m_params->SetParamCVarRawById(target, value.Raw);
        return true;
    case WM_PARAM_KOR_INT_VALUE:
        if (m_params)
            m_params->SetParamLmrRawById(target, value.Raw);
        return true;
    case WM_PARAM_KOR_FLOAT_VALUE:
        if (m_params)
            m_params->SetParamDoubleById(target, value.Double);
        return true;
    case WM_PARAM_KOR_TEXT_VALUE:
        if (m_params)
            m_params->SetParamTextById(target, value.Text);
        return true;
    // The box whose read failed is shown as unknown rather than keeping a stale value.
    case WM_PARAM_READ_FAILED:
        if (m_params)
            m_params->SetParamUnknownById(target);
        return true;
    default:
        return false;
    }
}

void TWorkerResults::OnWorkerMessage(quint64 plcId, int message, qint32 target, const TWorkerValue &value)
{
    // The handled/unhandled result is not needed here and is dropped.
    HandleWorkerMessage(plcId, message, target, value);
}

void TWorkerResults::OnWorkerMessages(const TWorkerMessageBatchPtr &batch)
{
    if (!batch)
        return;
    // Each message in the batch goes through the same switch, in the order Take returns them.
    for (const TWorkerMessageBatch::TMessage &m : batch->Take())
        HandleWorkerMessage(m.PlcId, m.Message, m.Target, m.Value);
}

// ---------------------------------------------------------------------------
// Polls

void TWorkerResults::OnPlcPolled(quint64 plcId, bool ok, const QByteArray &status, const TPollFault &fault)
{
    // A poll for a controller no longer found is ignored.
    TPlc *plc = FindPlc(plcId);
    if (!plc)
        return;
    plc->SetReachable(ok);
    // A success clears any earlier fault; a failure stores the fault that came with it.
    plc->SetPollFault(ok ? TPollFault() : fault);
    // Only a Z-Urirez poll that succeeded brings a status; no other poll may
    // overwrite the one the controller holds.
    TCScriptStatus decoded;
    // An empty or undecodable status leaves the stored one untouched, and the variables window
    // then shows that stored status.
    const bool haveStatus = TCScriptStatus::Decode(status, decoded);
    if (haveStatus)
        plc->SetCScriptStatus(decoded);
    if (auto *window = Receiver<TCScriptVarsReceiver>(*plc))
        window->ShowInOut(ok, haveStatus ? decoded : plc->CScriptStatus());
    if (auto *window = Receiver<TFbdWindowReceiver>(*plc))
        window->OnPolled(ok);
    if (auto *window = Receiver<TKorWindowReceiver>(*plc))
        window->OnPolled(ok);
    if (auto *window = Receiver<TFbdEventsReceiver>(*plc))
        window->OnPolled(ok);
}

void TWorkerResults::OnCVarAreaRead(quint64 plcId, bool ok, quint32 start, quint16 length, const QByteArray &image)
{
    if (auto *window = WindowOf<TCScriptVarsReceiver>(plcId))
        window->ShowValues(ok, start, length, image);
}

void TWorkerResults::OnIoStateRead(quint64 plcId, bool ok, const QByteArray &state)
{
    TPlc *plc = FindPlc(plcId);
    if (!plc)
        return;
    TPlcIoState decoded;
    // Decoding is tried only for a successful read; otherwise the previous state is kept but
    // marked not valid through the second argument.
    const bool valid = ok && TPlcIoState::Decode(state, decoded);
    if (valid)
        plc->SetIoState(decoded, true);
    else
        plc->SetIoState(plc->IoState(), false);
    if (auto *window = Receiver<TFbdWindowReceiver>(*plc))
        window->OnIoState(valid, valid ? decoded : plc->IoState());
}

void TWorkerResults::OnControlPointListRead(quint64 plcId, bool ok, const TControlPointList &points)
{
    // Boxes, charts and the FBD window get the new list as PassPointList decides.
    if (TPlc *plc = FindPlc(plcId))
        PassPointList(*plc, ok, points, m_params, m_charts, kControlPointListReceivers);
}

void TWorkerResults::OnControlPointValuesRead(quint64 plcId, bool ok, const TRawValues &values)
{
    if (auto *window = WindowOf<TFbdWindowReceiver>(plcId))
        window->OnControlPointValues(ok, values);
}

void TWorkerResults::OnSetPointListRead(quint64 plcId, bool ok, const TSetPointList &points)
{
    if (TPlc *plc = FindPlc(plcId))
        PassPointList(*plc, ok, points, m_params, m_charts, kSetPointListReceivers);
}

void TWorkerResults::OnSetPointValuesRead(quint64 plcId, bool ok, const TRawValues &values)
{
    if (auto *window = WindowOf<TFbdWindowReceiver>(plcId))
        window->OnSetPointValues(ok, values);
}

void TWorkerResults::OnProjectTextsRead(quint64 plcId, bool ok, const QStringList &texts)
{
    if (auto *window = WindowOf<TFbdWindowReceiver>(plcId))
        window->SetIoChannelNames(ok, texts);
}

void TWorkerResults::OnCoilsRead(quint64 plcId, bool ok)
{
    if (auto *window = WindowOf<TFbdEventsReceiver>(plcId))
        window->OnEventBits(ok);
}

void TWorkerResults::OnKorChannelListRead(quint64 plcId, bool ok, const TLmrItemList &items)
{
    if (auto *window = WindowOf<TKorWindowReceiver>(plcId))
        window->OnLmrItems(ok, items);
}

// generation is passed to the KOR window unchanged, together with the texts.
void TWorkerResults::OnKorChannelValuesRead(quint64 plcId, bool ok, const QStringList &texts, quint64 generation)
{
    if (auto *window = WindowOf<TKorWindowReceiver>(plcId))
        window->OnLmrValues(ok, texts, generation);
}

// ---------------------------------------------------------------------------
// Writes

void TWorkerResults::OnFbdRegistersWritten(quint64 plcId, bool ok, const QByteArray &request,
                                           const QString &error)
{
    TPlc *plc = FindPlc(plcId);
    if (!plc)
        return;
    // When the FBD window reports the write as its own (returns true), it has dealt with the
    // result and nothing more is shown here.
    if (auto *window = Receiver<TFbdWindowReceiver>(*plc)) {
        if (window->OnSetPointWritten(ok, request))
            return;
    }
    // Written from a map: the box shows the new value with the next read, but
    // a failure has nobody else to tell the user.
    if (!ok)
        Error(QStringLiteral("Не удалось записать значение точки регулирования в контроллер \"") + plc->Name()
              + QStringLiteral("\" (") + plc->Ip() + QStringLiteral("):\n")
              + (error.isEmpty() ? QStringLiteral("нет ответа") : error));
}

void TWorkerResults::ReportKorWrite(quint64 plcId, bool ok, const QString &failure)
{
    // No box at all when the controller is gone.
    const TPlc *plc = FindPlc(plcId);
    if (!plc)
        return;
    // The box is parented to the KOR window when it is open, otherwise to the default owner.
    if (ok)
        Message(kWritten, KorWriteOwner(*plc));
    else
        Error(failure, KorWriteOwner(*plc));
}

void TWorkerResults::OnRegistersWritten(quint64 plcId, bool ok)
{
    ReportKorWrite(plcId, ok, QStringLiteral("Не удалось записать значение регистра(ов) в контроллер ..."));
}

void TWorkerResults::OnRegisterWritten(quint64 plcId, bool ok)
{
    // A single-register write is reported exactly like a multi-register one.
    OnRegistersWritten(plcId, ok);
}

void TWorkerResults::OnCoilWritten(quint64 plcId, bool ok)
{
    ReportKorWrite(plcId, ok, QStringLiteral("Не удалось записать значение coil в контроллер ..."));
}

// The user pressed a map button: the answer is shown whether or not the
// controller is still there.
void TWorkerResults::OnSetPointOperationDone(quint64 plcId, bool ok, float value, const QString &setPointName)
{
    // Runs even when the controller has been removed, since nothing here looks it up; the value is
    // formatted with the mask 0.##.
    if (ok)
        Message(QStringLiteral("Значение точки регулирования \"") + setPointName
                + QStringLiteral("\" успешно записано в контроллер ...\nНовое значение: ")
                + FormatFloatMask(QStringLiteral("0.##"), double(value)));
    else
        Error(QStringLiteral("Не удалось записать значение точки регулирования \"") + setPointName
              + QStringLiteral("\" в контроллер ..."));
}

void TWorkerResults::OnSetPointOperationsDropped(const TDroppedSetPoints &ops)
{
    // Drops are collected across calls, so several that come before the box is shown end up in one
    // box.
    m_dropped.insert(m_dropped.end(), ops.begin(), ops.end());
    // A box here could run an event loop inside the destruction of a map
    // page: it waits for the event loop, one box for all stops until then.
    if (m_droppedShowQueued || m_dropped.empty())
        return;
    m_droppedShowQueued = true;
    // Queued, so the box opens later from the event loop and not inside the code that emitted the
    // drop.
    QMetaObject::invokeMethod(this, &TWorkerResults::ShowDroppedSetPoints, Qt::QueuedConnection);
}

void TWorkerResults::ShowDroppedSetPoints()
{
    // Cleared first, so drops that come while this box is open queue a new box rather than being
    // lost.
    m_droppedShowQueued = false;
    if (m_dropped.empty())
        return;
    // m_dropped is emptied before the box runs, so drops arriving during it start a fresh list.
    const TDroppedSetPoints ops = std::exchange(m_dropped, {});
    QString text = QStringLiteral("Карта остановлена, запись в контроллер не выполнена:");
    for (const TDroppedSetPoint &op : ops) {
        // A controller without a name is shown by its address; a named one by its name in quotes.
        const QString plc = op.PlcName.isEmpty() ? op.Ip : QStringLiteral("\"") + op.PlcName + QStringLiteral("\"");
        const QString value = FormatFloatMask(QStringLiteral("0.##"), double(op.Value));
        // Mode 1 is worded as an addition, mode 2 as a subtraction, and any other mode as a plain
        // value.
        const QString what = op.Mode == 1   ? QStringLiteral("прибавить ") + value
                             : op.Mode == 2 ? QStringLiteral("убавить ") + value
                                            : QStringLiteral("значение ") + value;
        text += QStringLiteral("\n  контроллер ") + plc + QStringLiteral(", точка регулирования \"") + op.SetPointName
                + QStringLiteral("\": ") + what;
    }
    Error(text);
}

// ---------------------------------------------------------------------------
// Settings records

template <class TRecord>
void TWorkerResults::OpenRecord(quint64 plcId, bool ok, const QByteArray &bytes,
                                void (TPlcFormOpener::*open)(TPlc *, const TRecord &), const QString &failure)
{
    // Nothing is shown when the controller is gone, not even the failure box.
    TPlc *plc = FindPlc(plcId);
    if (!plc)
        return;
    TRecord record;
    // The form opens only when the read succeeded and the bytes decode; with no opener set, a good
    // record is silently dropped. Anything else shows failure.
    if (ok && DecodeRecord(bytes, record)) {
        if (m_opener)
            (m_opener->*open)(plc, record);
        return;
    }
    Error(failure);
}

void TWorkerResults::OnFbdVersionRead(quint64 plcId, bool ok, const QByteArray &projectInfo)
{
    OpenRecord(plcId, ok, projectInfo, &TPlcFormOpener::OpenFbdVersion,
               QStringLiteral("Не удалось прочитать версию FBD проекта из контроллера !..."));
}

void TWorkerResults::OnNtpSettingsRead(quint64 plcId, bool ok, const QByteArray &ntp)
{
    OpenRecord(plcId, ok, ntp, &TPlcFormOpener::OpenNtpSettings,
               QStringLiteral("Не удалось прочитать настройки NTP из контроллера !..."));
}

void TWorkerResults::OnNtpSettingsWritten(quint64 plcId, bool ok, const QByteArray &)
{
    // NTP and user-table writes show a box only on failure; success is silent, unlike the filter
    // write below.
    if (FindPlc(plcId) && !ok)
        Error(QStringLiteral("Не удалось записать настройки NTP в контроллер !..."));
}

void TWorkerResults::OnUserTableRead(quint64 plcId, bool ok, const QByteArray &table)
{
    OpenRecord(plcId, ok, table, &TPlcFormOpener::OpenUserTable,
               QStringLiteral("Не удалось прочитать таблицу пользователя из контроллера !..."));
}

void TWorkerResults::OnUserTableWritten(quint64 plcId, bool ok, const QByteArray &)
{
    if (FindPlc(plcId) && !ok)
        Error(QStringLiteral("Не удалось записать таблицу пользователя в контроллер !..."));
}

void TWorkerResults::OnFilterRead(quint64 plcId, bool ok, const QByteArray &filter)
{
    OpenRecord(plcId, ok, filter, &TPlcFormOpener::OpenSensorFilter,
               QStringLiteral("Не удалось прочитать фильтрацию и коррекцию из контроллера !..."));
}

void TWorkerResults::OnFilterWritten(quint64 plcId, bool ok, const QByteArray &)
{
    if (!FindPlc(plcId))
        return;
    // Both outcomes of a filter write are reported, each with its own box.
    if (ok)
        Message(QStringLiteral("Записано !"));
    else
        Error(QStringLiteral("Не удалось записать фильтрацию и коррекцию в контроллер !..."));
}
