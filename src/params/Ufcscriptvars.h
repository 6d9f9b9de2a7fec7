#pragma once

// The Z-urirez variables window (TFormCScriptVars): one non-modal window per
// Z-Urirez controller. Page "Просмотр значений" lists the variables of the
// controller's watch list with their values; page "Входы/выходы" shows the
// built-in inputs and outputs, temperatures, analogue values, run mode,
// running time and speed from the controller's status record.
//
// API in brief (user-interface thread only):
//   OpenCScriptVarsWindow(page, plc)  the map page's "Переменные ...": checks
//                             "main.map", runs the selection dialog for an
//                             empty watch list, opens or reuses the window
//   CScriptVarForms           the open windows (a TProjectWindowList of kind
//                             CScriptVars): AddCScriptVarForm,
//                             CloseCScriptVarForms, SaveCScriptVarForms,
//                             RestoreCScriptVarForms, FreeCScriptVarForms
//   SetCScriptVarsHooks(h)    controller look-ups, the current map page and
//                             the clock, replaceable in tests
// The window never asks for data: the map thread polls the controller every
// cycle, and TWorkerResults hands every status record (ShowInOut) and every
// image of the C variable area (ShowValues) to the window in the
// controller's slot (TPlc::CScriptVarsWindow).
//
// The window has no parent: it gets its own task-bar button and is not kept
// above the main window; it goes with the window that made it.
//
// The window holds the controller's stable id, never its pointer: every
// command finds the controller again when it acts and does nothing for one
// that is no longer on a map (deleted, even while undo keeps it). A
// controller that is destroyed closes its window (TPlc's destructor).

#include "plc/Cscriptvars.h"
#include "plc/Plcdata.h"
#include "plc/Workerresults.h"
#include "shell/Elidedlabel.h"
#include "shell/Windowlist.h"

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QStatusBar;
class QTabWidget;
class QTreeWidget;
class TCScriptVarFormList;
class TFastIni;
class TValuePage;
class TPlc;

// What the windows and the selection dialog ask of the program around them.
// An empty member keeps the program's own.
struct TCScriptVarsHooks
{
    // The controller with that stable id while it stands on a map (MapsList).
    std::function<TPlc *(std::uint64_t id)> FindPlcById;
    // The first controller with that address on any map (MapsList).
    std::function<TPlc *(const QString &ip)> FindPlcByIp;
    // The owner of the windows reopened with a project (the main window).
    std::function<QWidget *()> MainWindow;
    // The page of the main window's current map; null when there is none.
    std::function<TValuePage *()> CurrentMapPage;
    // A millisecond count that wraps (steady clock): the speed's time base.
    std::function<quint32()> TickCount;
};
// Installs hooks (members left empty: the program's own); {} restores all.
void SetCScriptVarsHooks(TCScriptVarsHooks hooks);
// The look-ups through the hooks.
TPlc *CScriptVarsFindPlc(std::uint64_t id);
TPlc *CScriptVarsFindPlcByIp(const QString &ip);

// The three pictures of a lamp, 33 x 17 pixels: 0 off, 1 on, 2 unknown.
QPixmap CScriptLampPicture(int state);

// The texts of the inputs and outputs page, from the status record's fields.
// "T1:  " + "21.50 °С" in the user's decimal separator.
QString CScriptTemperatureText(int k, qint16 hundredths);
// "01:02:03" below one day, "1 сут. 01:01:01" from one day on.
QString CScriptRunTimeText(quint32 ms);
// Instructions per second between two records: the counter difference taken
// modulo 2^32 (the counter wraps), times 1000 in 64 bits, divided by the
// milliseconds between them (not 0).
quint64 CScriptInstructionsPerSecond(quint32 count, quint32 previousCount, quint32 tick, quint32 previousTick);

class TFormCScriptVars : public QWidget, public TCScriptVarsReceiver
{
    Q_OBJECT
public:
    // The window for the controller (made through AddCScriptVarForm): its
    // caption, pages and lamps; it takes the controller's window slot and
    // fills its list from the watch list. Not shown.
    TFormCScriptVars(QWidget *owner, TPlc *plc);
    // Leaves its list (FormDestroy).
    ~TFormCScriptVars() override;

    // --- controls (objectName = member name) ------------------------------------
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheetVars = nullptr;
    QWidget *TabSheetInOut = nullptr;
    QTreeWidget *ListView1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    std::array<TElidedLabel *, 3> StatusPanels{};
    // Hidden: the pictures copied onto the lamps.
    QLabel *ImageOff = nullptr;
    QLabel *ImageOn = nullptr;
    QLabel *ImageUnkn = nullptr;
    QGroupBox *GroupBoxDI = nullptr;
    QGroupBox *GroupBoxDO = nullptr;
    QGroupBox *GroupBoxT = nullptr;
    QGroupBox *GroupBoxAI = nullptr;
    QGroupBox *GroupBoxAO = nullptr;
    std::array<QLabel *, 10> LabelHdrDI{};
    std::array<QLabel *, 11> LabelHdrDO{};
    QLabel *LabelAI1 = nullptr;
    QLabel *LabelAI2 = nullptr;
    QLabel *LabelAO1 = nullptr;
    QLabel *LabelAO2 = nullptr;
    QLabel *LabelMode = nullptr;
    QLabel *LabelTime = nullptr;
    QLabel *LabelInstr = nullptr;

    QMenu *PopupMenu1 = nullptr;
    QAction *pmAddToChart = nullptr;
    QAction *pmAddParam = nullptr;
    QAction *pmSelVars = nullptr;
    QAction *pmExportCsv = nullptr;
    QAction *pmExportTxt = nullptr;
    QMenu *PopupMenuInOut = nullptr;
    QAction *pmAddToChartInOut = nullptr;
    QAction *pmAddParamInOut = nullptr;

    // --- fields ------------------------------------------------------------------
    // The window's own copy of the watch list; row i shows variable i.
    TCScriptVarList Vars;
    // ImageDI0..ImageDI9 and ImageDO0..ImageDO10.
    std::array<QLabel *, 10> DiLamps{};
    std::array<QLabel *, 11> DoLamps{};
    // The state last drawn on DI1..DI10, then DO1..DO11: -1 nothing drawn
    // yet, 0 off, 1 on, 2 unknown.
    std::array<int, 21> LampStates{};
    // LabelT1..LabelT5.
    std::array<QLabel *, 5> TLabels{};
    // Instruction counter of the previous status record, 0 = none, and the
    // tick count when that record was shown.
    quint32 PrevInstrCount = 0;
    quint32 PrevTick = 0;
    // Successful images of the C memory shown since the last reset.
    int UpdateCount = 0;
    // How many times a lamp picture was copied (a lamp is drawn only when its
    // state changes).
    int LampDraws = 0;
    // The controller's stable id.
    std::uint64_t PlcId = 0;

    // The controller while it stands on a map; none otherwise.
    TPlc *Plc() const;
    // The channel a lamp or label of the inputs and outputs page stands for
    // (DI 1..10, DO 11..21, T 31..35, AI 41, 42, AO 51, 52); 0 for any
    // other widget.
    static TIoChannel ChannelOf(const QWidget *control);
    // The control on which PopupMenuInOut was last opened.
    QPointer<QWidget> PopupInOutControl;

    // Rebuilds Vars and the rows from the controller's watch list.
    void RefreshVarList();
    // Every read of the C variable area; the image holds [start, start +
    // length) of the controller's memory at its own addresses. A failed read
    // shows the values "?" and says why in status panel 1; only a read that
    // succeeded counts in panel 0.
    void ShowValues(bool ok, quint32 start, quint16 length, const QByteArray &image) override;
    // Every status poll of the controller. A failed one makes the inputs and
    // outputs and the values unknown: no variable was read either.
    void ShowInOut(bool ok, const TCScriptStatus &status) override;
    // Lamps unknown, every value label "?", the speed's previous record
    // forgotten.
    void ResetInOut();
    // Every variable that an area can hold shows "?".
    void ShowValuesUnknown();
    // The text in the value column of row i.
    QString ValueText(int row) const;

    // A "CVARS_FORM_" section: "Ip", "Caption", "Left", "Top", "Width",
    // "Height". LoadState keeps the current values for missing keys.
    void SaveState(TFastIni &ini, const QString &section) const;
    void LoadState(const TFastIni &ini, const QString &section);

    // --- handlers ----------------------------------------------------------------
    void FormShow();
    void FormClose();
    void PopupMenu1Popup();
    void pmSelVarsClick();
    void pmAddToChartClick();
    void pmAddParamClick();
    void pmExportCsvClick();
    void pmExportTxtClick();
    void ListView1DblClick();
    // A double click on a lamp or label of the inputs and outputs page.
    void ImageDI0DblClick(QWidget *control);
    void StatusBar1MouseDown();
    void PopupMenuInOutPopup();
    void pmAddToChartInOutClick();
    void pmAddParamInOutClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TCScriptVarFormList;

    void CreateControls();
    QWidget *CreateInOutPage();
    void CreateMenus();
    QLabel *AddLamp(QWidget *parent, const QString &name, TIoChannel channel);
    QLabel *AddValueLabel(QWidget *parent, const QString &name, const QString &text, TIoChannel channel);
    void DrawLamp(int index, int state);
    // The variable of the selected row; none without a selection.
    const TCScriptVar *SelectedVar() const;

    QString m_ip;  // the controller's address when last seen on a map
    TCScriptVarFormList *m_list = nullptr;
    // The window's place came from its own section (LoadState): its first
    // showing keeps it.
    bool m_placed = false;
    // The last status poll failed (status panel 1 says so).
    bool m_pollFailed = false;
};

// The open Z-urirez variables windows, in order of opening. Not owning: a
// window is freed when it closes and leaves the list then.
class TCScriptVarFormList : public TProjectWindowList
{
public:
    int Count() const { return int(m_forms.size()); }
    // None for an index out of range or a window already gone.
    TFormCScriptVars *Get(int index) const;
    int IndexOf(const TFormCScriptVars *form) const;
    void Add(TFormCScriptVars *form);
    // Takes the first entry of that window out; nothing when it is absent.
    void Remove(const TFormCScriptVars *form);
    // Takes the first entry out and hands it over (none when empty).
    TFormCScriptVars *TakeFirst();

    // TProjectWindowList
    void SaveState() override;
    void Restore() override;
    void CloseAll() override;

private:
    std::vector<QPointer<TFormCScriptVars>> m_forms;
};

// The program's one list, registered by the program as the CScriptVars kind.
extern TCScriptVarFormList CScriptVarForms;

// The controller's open window when it has one, else a new window appended
// to the list; a caption that is not empty replaces the window's own. Not
// shown. None for no controller.
TFormCScriptVars *AddCScriptVarForm(TCScriptVarFormList &list, QWidget *owner, TPlc *plc, const QString &caption);
// Takes every window out of the list (first one first) and closes it.
void CloseCScriptVarForms(TCScriptVarFormList &list);
// Erases "CVARS_FORM_0", "CVARS_FORM_1", ... while they exist in ParamsIni,
// then writes one section per window in list order.
void SaveCScriptVarForms(TCScriptVarFormList &list);
// Reopens the windows of "CVARS_FORM_0" onward until a number is missing; a
// section whose "Ip" names no controller is skipped; a controller whose
// window is open already keeps that one window.
void RestoreCScriptVarForms(TCScriptVarFormList &list);
// At program end: closes every window; the list stays empty.
void FreeCScriptVarForms(TCScriptVarFormList &list);

// The map page's "Переменные ..." for a Z-Urirez controller; page owns the
// message box and the selection dialog.
void OpenCScriptVarsWindow(QWidget *page, TPlc *plc);
