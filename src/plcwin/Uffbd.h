#pragma once

// The window of one FBD controller (TFormFbd): its control points, its set
// points, its built-in inputs and outputs and its clock, with the commands of
// its pop-up menus; and the list of all such windows (TFormFbdList,
// FormFbdList), which the project keeps as the sections "FBD_FORM_0", ... of
// the window-state file.
//
// The window (its frame is TPlcValuesWindow, its page of inputs and outputs
// TFbdIoPage) raises requests in the controller's shared state, which the
// map thread of the controller's map serves, and queues set point writes on
// that thread. The results come back through the main window's result
// receiver (TFbdWindowReceiver) while the controller is on a map and this
// window is its FBD window. An update is counted (RequestCount) once all
// its reads succeeded.
//
// Uffbd.cpp holds the window's making, showing, requests, inputs and outputs
// and the list of windows; Uffbdpoints.cpp the point lists;
// Uffbdsetpoints.cpp the set point writes and files; Uffbdcommands.cpp the
// exports, parameter boxes, chart lines, drags and the map button.
//
// User-interface thread only.

#include "plc/Plcdata.h"
#include "plc/Workerresults.h"
#include "plcwin/Uffbdiopage.h"
#include "plcwin/Ufplcvalueswindow.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
struct TSetPoint;

// The last single set point write started from the window: the first of the
// set point's two registers, the two words of the value's IEEE single bit
// pattern (low word first on the wire) and the set point's caption.
struct TSetPointWrite
{
    std::uint16_t Address = 0;
    std::uint16_t ValueLow = 0;
    std::uint16_t ValueHigh = 0;
    QString Caption;

    bool SameWords(const TSetPointWrite &other) const
    {
        return Address == other.Address && ValueLow == other.ValueLow && ValueHigh == other.ValueHigh;
    }
};

class TFormFbd : public TPlcValuesWindow, public TFbdWindowReceiver, public TFbdIoPage
{
    Q_OBJECT
public:
    // Made only by TFormFbdList::Add: fills the controller's FBD window slot.
    TFormFbd(QWidget *owner, TPlc *plc);

    // --- data ------------------------------------------------------------------
    TSetPointWrite PendingWrite;

    // --- operations -------------------------------------------------------------
    // Empties the controller's point lists and asks for both descriptions and
    // the project texts; the rows stay until the descriptions arrive.
    void RequestAll() override;
    // A failed read shows lamps unknown and values "?", never the last ones.
    void ShowIoState(bool ok, const TPlcIoState &state);

    // TFbdWindowReceiver.
    void OnIoState(bool ok, const TPlcIoState &state) override;
    bool OnSetPointWritten(bool ok, const QByteArray &request) override;
    void OnControlPointDescriptions(bool ok, const TControlPointList &points) override;
    void OnControlPointValues(bool ok, const TRawValues &values) override;
    void OnSetPointDescriptions(bool ok, const TSetPointList &points) override;
    void OnSetPointValues(bool ok, const TRawValues &values) override;
    void SetIoChannelNames(bool ok, const QStringList &texts) override;
    // A failed poll makes every value of the window unknown ("?") with the
    // reason in the status line; once the controller answers again, the
    // values are asked for again.
    void OnPolled(bool ok) override;

    // The set point's value was read since the last description read, or
    // loaded from a file: only such a value is written by "Записать в
    // контроллер значения точек регулирования".
    bool IsSetPointValueKnown(int index) const;

    // --- handlers -----------------------------------------------------------------
    void mRenewWPClick();
    void pmRenewSPClick();

    void ListViewWPDblClick();
    void ListViewSPDblClick();
    void ImageDI0DblClick(QObject *sender);
    void PopupMenuInOutPopup();
    void mAddWpToChartClick();
    void mAddSpToChartClick();
    void pmAddToChartInOutClick();
    void PopupMenuWPPopup();
    void PopupMenuSPPopup();
    void pmAddWpParameterClick();
    void pmAddSpParameterClick();
    void pmAddParamInOutClick();
    void pmSpEditClick();
    void pmCreateButtonClick();
    void pmSetPointsToFileClick();
    void pmLoadFromFileClick();
    void pmWriteAllClick();
    void pmExportCsvClick();
    void pmExportTxtClick();
    void pmExportCsvSpClick();
    void pmExportTxtSpClick();

    // The channel of the control the channel menu was opened on (0: the page
    // itself).
    void SetPopupChannel(TIoChannel channel) { m_popupChannel = channel; }

    // --- controls (objectName = member name) ------------------------------------
    QWidget *TabSheetWP = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *TabSheet2 = nullptr;
    QTreeWidget *ListViewWP = nullptr;
    QTreeWidget *ListViewSP = nullptr;
    QLabel *LabelWPCount = nullptr;
    QLabel *LabelSPCount = nullptr;

    QMenu *PopupMenuWP = nullptr;
    QAction *mAddWpToChart = nullptr;
    QAction *pmAddWpParameter = nullptr;
    QAction *mRenewWP = nullptr;
    QAction *pmExportCsv = nullptr;
    QAction *pmExportTxt = nullptr;
    QMenu *PopupMenuSP = nullptr;
    QAction *mAddSpToChart = nullptr;
    QAction *pmAddSpParameter = nullptr;
    QAction *pmRenewSP = nullptr;
    QAction *pmSpEdit = nullptr;
    QAction *pmCreateButton = nullptr;
    QAction *pmSetPointsToFile = nullptr;
    QAction *pmLoadFromFile = nullptr;
    QAction *pmWriteAll = nullptr;
    QAction *pmExportCsvSp = nullptr;
    QAction *pmExportTxtSp = nullptr;
    QMenu *PopupMenuInOut = nullptr;
    QAction *pmAddToChartInOut = nullptr;
    QAction *pmAddParamInOut = nullptr;

protected:
    // The double-click and the menu of the inputs and outputs page's
    // channels, then the frame's status line.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The reads one update waits for: a request marks the lists whose
    // values (or descriptions) it asks for, or the inputs and outputs when it
    // asks for neither list. Requests made before the answers came join the
    // update. It is counted once every read has answered and none failed.
    struct TUpdate
    {
        bool Open = false;
        bool ControlPoints = false;
        bool SetPoints = false;
        bool IoState = false;
        bool Failed = false;
    };

    // One write queued by this window and not answered yet. Batch 0: the
    // single write of "Изменить значение ..."; else the run of "Записать в
    // контроллер ..." it belongs to.
    struct TQueuedWrite
    {
        TSetPointWrite Write;
        int Batch = 0;
    };
    // One run of "Записать в контроллер значения точек регулирования".
    struct TWriteBatch
    {
        int Id = 0;
        int Outstanding = 0;
        int Written = 0;
        QStringList Failed;
        QStringList SkippedUnknown;
        QStringList SkippedLimits;
    };

    void CreateControls();
    void CreateMenus();

    // TPlcValuesWindow.
    void RequestValues() override;
    // Why values show "?" (the control points, then the set points), else
    // "OK" once anything was read.
    QString ReadResultText() const override;
    // Lamps and values unknown; values the user loads meanwhile stay.
    void ShowPollLost() override;
    void ReadColumns(const TFastIni &ini) override;
    void WriteColumns(TFastIni &ini) override;
    void RejectDialogs() override;
    // A window shown asks for the values at once.
    void Shown() override;

    void BeginUpdate(bool controlPoints, bool setPoints);
    // The read awaited (a member of m_update) has answered.
    void UpdateAnswered(bool &awaited, bool ok);
    // Every control point and set point value "?" and not known.
    void ShowValuesUnknown();
    void ShowControlPointValuesUnknown();
    void ShowSetPointValuesUnknown();

    // The point of the selected row when it is still in the controller's
    // list (its index in index); none otherwise. Never reads through a row
    // whose point has left the list.
    TControlPoint *SelectedControlPoint(int &index) const;
    TSetPoint *SelectedSetPoint(int &index) const;
    // The set point dialog, modal, for a copy of the set point: true on OK
    // with a valid value (its register value in raw).
    bool AskSetPointValue(const TSetPoint &setPoint, bool valueKnown, quint32 &raw, double &value);
    // Checks after a dialog that set point index still is the one with that
    // caption, on a controller on a map; false (why set) otherwise.
    bool CheckSetPointStillThere(int index, const QString &caption, QString &why) const;
    void ReportBatch(const TWriteBatch &batch);
    TWriteBatch *FindBatch(int id);
    void FillSetPointRow(QTreeWidgetItem *item, const TSetPoint &point) const;

    TIoChannel m_popupChannel = 0;
    // Per set point of the controller's list: its value is known.
    std::vector<bool> m_setPointKnown;
    std::deque<TQueuedWrite> m_queuedWrites;
    std::vector<TWriteBatch> m_batches;
    int m_nextBatch = 1;
    TUpdate m_update;
    // The error of the last read of each list; empty after one that succeeded.
    QString m_controlPointError;
    QString m_setPointError;
    // Some read has succeeded since the window was made.
    bool m_answered = false;
};

// The Value of the map button "Создать кнопку ..." makes for the set point:
// the value with at most two decimals ("0.##"), or with as many as the set
// point shows when that is more (Divider 1000 or 10000), so that the button
// writes the value that was typed. Decimal separator of the system.
QString SetPointButtonValue(const TSetPoint &point, float value);

// The list of all FBD windows, "FBD_FORM_0", ...
class TFormFbdList : public TPlcWindowListOf<TFormFbd>
{
public:
    TFormFbdList();
};

// The program's list; none until InstallFbdWindows made it.
extern TFormFbdList *FormFbdList;

// Makes FormFbdList, registers it as the main window's FBD window list and
// installs the map pages' "Точки контроля/регулирования  ..." opener.
void InstallFbdWindows();
// Closes every FBD window and undoes InstallFbdWindows.
void CloseAllAndFreeFbdWindows();

// The map page's command: the controller's window (a new one when it has
// none) asks for everything again, is shown and brought to the front.
TFormFbd *OpenFbdWindow(QWidget *owner, TPlc *plc);
