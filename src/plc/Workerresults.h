#pragma once

#include "plc/Fbd.h"
#include "plc/Kor500.h"
#include "plc/Lmritem.h"
#include "plc/Modbus.h"
#include "plc/Plcdata.h"
#include "plc/Umapthread.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>

class QWidget;
class TPlc;

// The receiving side of the map threads' results, on the user-interface
// thread. Every result arrives as a queued signal with copies of its data and
// the controller's stable id; the controller is looked up again here and a
// result for a controller that is no longer on a map is dropped (except the
// map button's set point result, whose box is always shown). From here the
// results go to the controller itself, to its open windows, to the maps list
// (parameter boxes), to the chart list, to the program-write panel, or become
// a message box.
//
// The receivers below are small interfaces, one function per result; the
// windows and lists that implement them come later. A controller's window
// slot (TPlc::FbdWindow() ...) holds a QObject; it receives when that object
// also implements the interface of its kind.

// Finds a controller that stands on a map by its stable id; none when it was
// deleted or left its map. The maps list implements it.
class TPlcFinder
{
public:
    virtual ~TPlcFinder() = default;
    virtual TPlc *FindPlcById(std::uint64_t id) = 0;
};

// The FBD window of a controller.
class TFbdWindowReceiver
{
public:
    virtual ~TFbdWindowReceiver() = default;
    virtual void OnIoState(bool ok, const TPlcIoState &state) = 0;
    // request: register number and the two data words written. True when
    // the write was the window's own (it reported the result); false leaves
    // the result to the main window, as for a window that is not open.
    virtual bool OnSetPointWritten(bool ok, const QByteArray &request) = 0;
    virtual void OnControlPointDescriptions(bool ok, const TControlPointList &points) = 0;
    virtual void OnControlPointValues(bool ok, const TRawValues &values) = 0;
    virtual void OnSetPointDescriptions(bool ok, const TSetPointList &points) = 0;
    virtual void OnSetPointValues(bool ok, const TRawValues &values) = 0;
    // The 30 project texts: block 1 is 0..9, block 2 10..20, block 3 21..29.
    virtual void SetIoChannelNames(bool ok, const QStringList &texts) = 0;
    // Every poll of the controller, after its other results. A poll that
    // failed stopped before the reads it would have made: they report
    // nothing, and what the window shows of them is no longer known.
    virtual void OnPolled(bool ok) { (void)ok; }
};

// The KOR channel window of a controller.
class TKorWindowReceiver
{
public:
    virtual ~TKorWindowReceiver() = default;
    virtual void OnLmrItems(bool ok, const TLmrItemList &items) = 0;
    // generation: the one the channel list read carried (TPlc::
    // SetLmrValueItems), so values of a replaced catalogue can be told.
    virtual void OnLmrValues(bool ok, const QStringList &values, quint64 generation) = 0;
    // Every poll of the controller, as TFbdWindowReceiver::OnPolled.
    virtual void OnPolled(bool ok) { (void)ok; }
};

// The Z-urirez variables window of a controller.
class TCScriptVarsReceiver
{
public:
    virtual ~TCScriptVarsReceiver() = default;
    // status: the new status when ok, else the last one the controller holds.
    virtual void ShowInOut(bool ok, const TCScriptStatus &status) = 0;
    // image: the 16384 bytes of C variable memory, indexed by offset, of
    // which [start, start + length) was read; the rest holds nothing.
    virtual void ShowValues(bool ok, quint32 start, quint16 length, const QByteArray &image) = 0;
};

// The FBD events window of a controller; the bits stand in the controller.
class TFbdEventsReceiver
{
public:
    virtual ~TFbdEventsReceiver() = default;
    virtual void OnEventBits(bool ok) = 0;
    // Every poll of the controller, as TFbdWindowReceiver::OnPolled: a poll
    // that failed read no states, and a request stays with the thread.
    virtual void OnPolled(bool ok) { (void)ok; }
};

// The parameter boxes of all maps (the maps list): a value goes to every box
// with that id. Float values keep their bits.
class TParamValueReceiver
{
public:
    virtual ~TParamValueReceiver() = default;
    virtual void SetParamFloatById(std::int32_t id, float value) = 0;
    virtual void SetParamCVarRawById(std::int32_t id, quint32 raw) = 0;
    virtual void SetParamLmrRawById(std::int32_t id, quint32 raw) = 0;
    virtual void SetParamDoubleById(std::int32_t id, double value) = 0;
    virtual void SetParamTextById(std::int32_t id, const QString &text) = 0;
    virtual void SetParamUnknownById(std::int32_t id) = 0;
    virtual void RelinkControlPoints(TPlc *plc, const TControlPointList &points) = 0;
    virtual void RelinkSetPoints(TPlc *plc, const TSetPointList &points) = 0;
};

// The chart windows (the chart list): a value goes to every chart line with
// that id.
class TChartValueReceiver
{
public:
    virtual ~TChartValueReceiver() = default;
    virtual void SetFloatValue(std::int32_t id, float value) = 0;
    virtual void SetCVarValue(std::int32_t id, quint32 raw) = 0;
    virtual void SetLmrValue(std::int32_t id, float value) = 0;
    virtual void RelinkControlPoints(TPlc *plc, const TControlPointList &points) = 0;
    virtual void RelinkSetPoints(TPlc *plc, const TSetPointList &points) = 0;
};

// The program-write progress panel. phase: kProgramWriteStart (value = the
// number of blocks), kProgramWriteProgress (blocks written), kProgramWriteEnd
// (1 success, 0 failure; errorText = the session's last error). Called in
// the middle of a batch of results (OnWorkerMessages): a modal box opened
// here would run newer batches before the rest of this one, so the panel
// opens its boxes from the event loop.
class TProgramWriteProgress
{
public:
    virtual ~TProgramWriteProgress() = default;
    virtual void OnProgramWriteProgress(int phase, quint32 value, const QString &errorText) = 0;
};

// Opens the settings windows with a record read from a controller (the
// main window).
class TPlcFormOpener
{
public:
    virtual ~TPlcFormOpener() = default;
    virtual void OpenFbdVersion(TPlc *plc, const TFbdProjectInfo &info) = 0;
    virtual void OpenNtpSettings(TPlc *plc, const TNtpSettings &ntp) = 0;
    virtual void OpenUserTable(TPlc *plc, const TUserTable &table) = 0;
    virtual void OpenSensorFilter(TPlc *plc, const TSensorFilter &filter) = 0;
};

class TWorkerResults : public QObject
{
    Q_OBJECT
public:
    explicit TWorkerResults(QObject *parent = nullptr);

    // None of these is owned; each may be none (its results are dropped).
    void SetPlcFinder(TPlcFinder *finder) { m_finder = finder; }
    void SetParamReceiver(TParamValueReceiver *receiver) { m_params = receiver; }
    void SetChartReceiver(TChartValueReceiver *receiver) { m_charts = receiver; }
    void SetProgressReceiver(TProgramWriteProgress *receiver) { m_progress = receiver; }
    void SetFormOpener(TPlcFormOpener *opener) { m_opener = opener; }
    // The window that owns the message boxes (the main window).
    void SetDialogOwner(QWidget *owner);

    // Connects every result signal of the thread to this object, queued;
    // the button operations a stop dropped directly (they come from Stop()
    // on this thread, often while a map page is being destroyed, and are only
    // collected there).
    void Connect(TMapThread *thread);

    // The button operations dropped by stops since the last box, in one error
    // box that names each controller; nothing when there are none. Runs by
    // itself from the event loop after a drop; whoever stops the threads
    // when no event loop will run again (the program's end) calls it then.
    void ShowDroppedSetPoints();

    // The posted messages 2024, 2025 and 2027 .. 2037: passes the value on
    // and returns true; any other number (2026 and 2028 included) is left
    // alone and gives false.
    bool HandleWorkerMessage(quint64 plcId, int message, qint32 target, const TWorkerValue &value);

    // Result receivers (user-interface thread).
    // fault: why a failed poll failed; the controller keeps it for its
    // windows' status lines.
    void OnPlcPolled(quint64 plcId, bool ok, const QByteArray &status, const TPollFault &fault = {});
    void OnCVarAreaRead(quint64 plcId, bool ok, quint32 start, quint16 length, const QByteArray &image);
    void OnIoStateRead(quint64 plcId, bool ok, const QByteArray &state);
    void OnControlPointListRead(quint64 plcId, bool ok, const TControlPointList &points);
    void OnControlPointValuesRead(quint64 plcId, bool ok, const TRawValues &values);
    void OnSetPointListRead(quint64 plcId, bool ok, const TSetPointList &points);
    void OnSetPointValuesRead(quint64 plcId, bool ok, const TRawValues &values);
    void OnProjectTextsRead(quint64 plcId, bool ok, const QStringList &texts);
    void OnCoilsRead(quint64 plcId, bool ok);
    void OnKorChannelListRead(quint64 plcId, bool ok, const TLmrItemList &items);
    void OnKorChannelValuesRead(quint64 plcId, bool ok, const QStringList &texts, quint64 generation = 0);
    // Goes to the controller's FBD window; when it has none, or the write was
    // not the window's own (a map box's), a failure becomes an error box
    // naming the controller and error.
    void OnFbdRegistersWritten(quint64 plcId, bool ok, const QByteArray &request, const QString &error);
    // Register and coil writes come from the KOR values window: their box
    // is owned by the controller's KOR window while it is open, so that the
    // user comes back to it; else by the main window.
    void OnRegistersWritten(quint64 plcId, bool ok);
    void OnRegisterWritten(quint64 plcId, bool ok);
    void OnCoilWritten(quint64 plcId, bool ok);
    void OnSetPointOperationDone(quint64 plcId, bool ok, float value, const QString &setPointName);
    // Collects them and has ShowDroppedSetPoints run from the event loop.
    void OnSetPointOperationsDropped(const TDroppedSetPoints &ops);
    void OnFbdVersionRead(quint64 plcId, bool ok, const QByteArray &projectInfo);
    void OnNtpSettingsRead(quint64 plcId, bool ok, const QByteArray &ntp);
    void OnNtpSettingsWritten(quint64 plcId, bool ok, const QByteArray &ntp);
    void OnUserTableRead(quint64 plcId, bool ok, const QByteArray &table);
    void OnUserTableWritten(quint64 plcId, bool ok, const QByteArray &table);
    void OnFilterRead(quint64 plcId, bool ok, const QByteArray &filter);
    void OnFilterWritten(quint64 plcId, bool ok, const QByteArray &filter);
    void OnWorkerMessage(quint64 plcId, int message, qint32 target, const TWorkerValue &value);
    // The messages of a batch, in the order they were posted.
    void OnWorkerMessages(const TWorkerMessageBatchPtr &batch);

private:
    TPlc *FindPlc(quint64 plcId) const;
    void Message(const QString &text, QWidget *owner = nullptr);
    void Error(const QString &text, QWidget *owner = nullptr);
    // The owner of a box about a write the controller's KOR window made.
    QWidget *KorWriteOwner(const TPlc &plc) const;
    // The open window of kind T (a receiver interface above) of the
    // controller plcId; none when the controller is not on a map or has no
    // such window open.
    template <class T>
    T *WindowOf(quint64 plcId) const;
    // The box about a write from the KOR values window: success, or failure.
    void ReportKorWrite(quint64 plcId, bool ok, const QString &failure);
    // A settings record read: opens its window, or says failure.
    template <class TRecord>
    void OpenRecord(quint64 plcId, bool ok, const QByteArray &bytes,
                    void (TPlcFormOpener::*open)(TPlc *, const TRecord &), const QString &failure);

    TPlcFinder *m_finder = nullptr;
    TParamValueReceiver *m_params = nullptr;
    TChartValueReceiver *m_charts = nullptr;
    TProgramWriteProgress *m_progress = nullptr;
    TPlcFormOpener *m_opener = nullptr;
    QPointer<QWidget> m_owner;
    TDroppedSetPoints m_dropped;
    bool m_droppedShowQueued = false;
};
