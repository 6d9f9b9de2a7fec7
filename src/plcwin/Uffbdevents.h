#pragma once

// The events window of an FBD controller (TFormFbdEvents) and the list of
// all open ones (FormFbdEventsList).
//
// The window lists the event elements of the controller's compiled scheme,
// read from its scheme description "scheme.fbdtxt" (plcwin/Fbdscheme.h), and
// shows which of them the controller reports active. It never talks to the
// controller: it asks for the states through the controller's shared state
// (RequestEvents); the map thread reads the event coils 512 upward in its
// next poll of the controller and hands the result back through
// TWorkerResults::OnCoilsRead, which calls OnEventBits while the controller is
// on a map and this window is in its events slot. OnEventBits takes one copy
// of the controller's event bits; the window keeps no pointer into them.
//
// A controller that stops answering leaves no state looking live: a failed
// poll (TWorkerResults::OnPlcPolled calls OnPolled) or a failed state read
// shows every state "?" with the reason in status panel 1, and once the
// controller answers again the states are asked for again. "Обновление N"
// counts only requests whose states came back.
//
// At most 280 states exist (the bits hold no more): a scheme with more
// event elements lists them all, asks for 280, and rows from the 281st on
// keep an empty state and no picture.
//
// Non-modal, a top-level window of its own (its own task-bar button), freed
// when closed and freed with its owner when that goes first. UI thread only.

#include "plc/Fbdevents.h"
#include "plc/Workerresults.h"
#include "plcwin/Plcwindowlist.h"
#include "shell/Elidedlabel.h"

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <array>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QTableWidget;
class QTimer;
class TFastIni;
class TPlc;

class TFormFbdEvents : public QWidget, public TFbdEventsReceiver, public TPlcListedWindow
{
    Q_OBJECT
public:
    // Made only by the list (TFormFbdEventsList::Add). Fills the controller's
    // events slot; reads no file and restores no position.
    TFormFbdEvents(QWidget *owner, TPlc *plc);
    ~TFormFbdEvents() override;

    // The list columns.
    enum TColumn { colPicture, colNumber, colName, colText, colKind, colCondition, colState, colCount };
    // The pictures: 0 to 3 an active event of that kind, 4 an inactive one.
    static constexpr int kInactivePicture = 4;
    static QIcon Picture(int index);

    // The controller; none once the window was closed.
    TPlc *Plc() const { return m_plc; }
    const TFbdEventList &Events() const { return m_events; }
    // Requests whose states came back since creation or the last reset.
    int RequestCount() const { return m_requestCount; }

    // Reads the scheme's event elements into Events and the list; a missing
    // file gives the error box and an empty list. The states are empty until
    // the next result.
    void LoadEvents();
    // LoadEvents, then the request step.
    void LoadAndRequest();
    // The request step: with a controller and at least one event, asks for
    // the states of the events (at most 280); nothing otherwise. A request
    // not yet served is simply overwritten and joins the one before: it is
    // counted once, when its states come back.
    void RequestEvents();

    // TFbdEventsReceiver: the result of the last state read; a failed one
    // shows every state "?" and "Ошибка".
    void OnEventBits(bool ok) override;
    // Every poll of the controller: a failed one shows every state "?" and
    // "Ошибка опроса контроллера" with its reason (PollErrorText); the next
    // good one asks for the states again.
    void OnPolled(bool ok) override;

    // TPlcListedWindow: the section "FBD_EVENTS_FORM_<n>".
    QWidget *ListedWidget() override { return this; }
    TPlc *ListedPlc() const override { return m_plc; }
    void SavePlacement(TFastIni &ini, const QString &section) const override;
    void LoadPlacement(const TFastIni &ini, const QString &section) override;
    // Reopened with the project: LoadEvents and the request step.
    void RestoreRequests() override;

    QTableWidget *ListView;
    QWidget *Panel1;
    QPushButton *BitBtnRenew;
    QCheckBox *CheckBoxAuto;
    QFrame *Bevel1;
    QLabel *LabelEventCount;
    QStatusBar *StatusBar1;
    std::array<TElidedLabel *, 2> StatusPanels{};
    QTimer *Timer1;
    QMenu *PopupMenu1;
    QAction *pmReload;
    QAction *pmExportCsv;
    QAction *pmExportText;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BitBtnRenewClick();
    void Timer1Timer();
    void pmReloadClick();
    void pmExportCsvClick();
    void pmExportTextClick();
    void StatusBar1MouseDown();
    void FormShow();
    void FormClose();
    // The counter one up; status panel 0 "Обновление <n>".
    void CountRequest();
    // The state of every row that can have one "?", without a picture.
    void ShowStatesUnknown();
    // Status panel 1: why the states show "?", else "OK" once a read came
    // back, else nothing.
    void ShowReadStatus();

    TPlc *m_plc = nullptr;
    TFbdEventList m_events;
    int m_requestCount = 0;
    // A request was made and its states have not come back yet.
    bool m_awaiting = false;
    // The last poll failed: the states already show "?".
    bool m_pollFailed = false;
    // Why the states show "?"; empty once a state read came back.
    QString m_readError;
    // Some state read came back since the window was made.
    bool m_answered = false;
};

// The open events windows, in the order they were made; saved as the
// sections "FBD_EVENTS_FORM_0", "FBD_EVENTS_FORM_1", ... of the window-state
// file and reopened from them. A controller has at most one: its events slot
// names it.
class TFormFbdEventsList : public TPlcWindowListOf<TFormFbdEvents>
{
public:
    TFormFbdEventsList();
};

// The one list while installed; none otherwise.
extern TFormFbdEventsList *FormFbdEventsList;

// The map page's command "События ...": the controller's open window, else
// a new one (owner); then LoadAndRequest, shown and brought to the front.
// None without a controller or an installed list.
TFormFbdEvents *OpenFbdEvents(QWidget *owner, TPlc *plc);

// At start-up: makes the list, registers it with the main window as the
// kind FbdEvents and installs the map page's opener for "События ...".
void InstallFbdEventsWindows();
// At the end: the opener and the registration go, every window closes and
// the list is freed.
void CloseAllAndFreeFbdEventsWindows();
