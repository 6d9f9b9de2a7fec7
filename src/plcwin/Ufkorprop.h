#pragma once

// The values window of one KOR controller (TFormKorProp): the channels the
// controller describes, with their current values, read on demand or every
// second; a channel can be dragged, put on the current map, exported, and a
// writable one changed ("Изменить ..."). And the list of all such windows
// (TFormKorPropList, FormKorPropList), kept in the window-state file as the
// sections "KOR_FORM_0", ...
//
// The window (its frame is TPlcValuesWindow) raises requests in the
// controller's shared state, which the map thread of the controller's map
// serves, and queues value writes on that thread, whose results the main
// window's result receiver shows in boxes owned by this window. Results come
// back through TKorWindowReceiver while the controller is on a map and this
// window is its KOR window.
//
// Every catalogue the window shows has a generation number of its own; the
// value request carries it to the map thread and back, and values read for
// a catalogue replaced since are dropped, so a value never lands in a row
// of another channel.
//
// User-interface thread only.

#include "plc/Lmritem.h"
#include "plc/Workerresults.h"
#include "plcwin/Ufplcvalueswindow.h"

#include <QString>

class QAction;
class QLabel;
class QMenu;
class QTreeWidget;
struct TKorWrite;

class TFormKorProp : public TPlcValuesWindow, public TKorWindowReceiver
{
    Q_OBJECT
public:
    // Column numbers of ListViewVal.
    static constexpr int kColumnN = 0;
    static constexpr int kColumnName = 1;
    static constexpr int kColumnValue = 2;
    static constexpr int kColumnDescription = 3;
    static constexpr int kColumnType = 4;
    static constexpr int kColumnRegister = 5;
    static constexpr int kColumnAccess = 6;

    // Made only by TFormKorPropList::Add: fills the controller's KOR window
    // slot.
    TFormKorProp(QWidget *owner, TPlc *plc);

    // The generation of the catalogue the rows show.
    quint64 Generation() const { return m_generation; }

    // Empties the controller's catalogue and asks for it again; the rows
    // stay until it arrives, but no command acts through them meanwhile.
    void RequestAll() override;

    // TKorWindowReceiver.
    void OnLmrItems(bool ok, const TLmrItemList &items) override;
    // A failed read shows "?" for the channels it did not read, never their
    // last values.
    void OnLmrValues(bool ok, const QStringList &values, quint64 generation) override;
    // A failed poll makes every value unknown ("?") with the reason in the
    // status line; once the controller answers again, they are asked for
    // again.
    void OnPolled(bool ok) override;

    // --- handlers -----------------------------------------------------------------
    void ListViewValDblClick();
    void PopupMenuValPopup();
    void pmAddParameterClick();
    // The chart windows do not exist yet: the command stays disabled.
    void mAddToChartClick();
    // Asks for the selected writable channel's new value by its data type
    // and queues the write on the map thread of the controller's map.
    void pmChangeClick();
    void pmExportCsvClick();
    void pmExportTxtClick();

    // --- controls (objectName = member name) ------------------------------------
    QWidget *TabSheetWP = nullptr;
    QTreeWidget *ListViewVal = nullptr;
    QLabel *LabelCount = nullptr;
    QMenu *PopupMenuVal = nullptr;
    QAction *mAddToChart = nullptr;
    QAction *pmAddParameter = nullptr;
    QAction *pmChange = nullptr;
    QAction *pmExportCsv = nullptr;
    QAction *pmExportTxt = nullptr;

private:
    void CreateControls();
    void CreateMenu();
    // The default column widths, in the font the window finally has.
    void SizeColumns();

    // TPlcValuesWindow.
    void RequestValues() override;
    // The last catalogue or value read: "OK" or why not.
    QString ReadResultText() const override { return m_readStatus; }
    void ShowPollLost() override { ShowValuesUnknownFrom(0); }
    void ReadColumns(const TFastIni &ini) override;
    void WriteColumns(TFastIni &ini) override;
    void RejectDialogs() override;

    // Rows from row first on: a readable channel's value (or a value shown
    // for a row whose catalogue is gone) becomes "?".
    void ShowValuesUnknownFrom(int first);
    // The channel of the selected row when the row belongs to the catalogue
    // the controller holds now (its position in index); none otherwise.
    const TLmrItem *SelectedChannel(int &index) const;
    void QueueWrite(const TKorWrite &write);

    quint64 m_generation = 0;
    // A value read was asked for and has not answered yet.
    bool m_valuesAwaited = false;
    // The result of the last catalogue or value read ("OK" or why not);
    // empty before the first.
    QString m_readStatus;
};

// The list of all KOR windows, "KOR_FORM_0", ...
class TFormKorPropList : public TPlcWindowListOf<TFormKorProp>
{
public:
    TFormKorPropList();
};

// The program's list; none until InstallKorPropWindows made it.
extern TFormKorPropList *FormKorPropList;

// Makes FormKorPropList, registers it as the main window's KOR window list
// and installs the map pages' "Текущие значения ..." opener.
void InstallKorPropWindows();
// Closes every KOR window and undoes InstallKorPropWindows.
void CloseAllAndFreeKorPropWindows();

// The map page's command: the controller's window (a new one when it has
// none) asks for its catalogue again, is shown and brought to the front.
TFormKorProp *OpenKorPropWindow(QWidget *owner, TPlc *plc);
