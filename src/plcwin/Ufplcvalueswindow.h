#pragma once

// The frame the value windows of one controller share (the FBD window
// TFormFbd and the KOR values window TFormKorProp): pages of value lists
// above a panel with "Обновить", "Автообновление" and the count labels, a
// status line of two panels below, and a one-second timer for the
// automatic refresh.
//
// The frame keeps what these windows do alike:
//   - the update counter in status panel 0 ("Обновление N"; a click on the
//     status line sets it back to 0) and the read result in panel 1, where
//     a failed poll, with its reason (PollErrorText), goes before anything
//     else;
//   - the poll: a failed one shows the window's values unknown, and the
//     first good one after it asks for the values again;
//   - its place: one reopened from its own list section stands where it
//     stood, one the user opens anew where all windows of its kind stand;
//   - its close: the controller's window slot emptied, the window's dialogs
//     still running ended first, the window freed after them;
//   - the task queue of the map thread that serves the controller.
//
// The window never talks to the controller: it raises requests in the
// controller's shared state. It has no parent, so that it gets its own
// task-bar button and is not kept above the main window; it still goes
// with its owner.
//
// User-interface thread only.

#include "plcwin/Plcwindowlist.h"
#include "shell/Elidedlabel.h"

#include <QSize>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTimer;
class QTreeWidget;
class TMapTaskQueue;
class TPlc;

class TPlcValuesWindow : public QWidget, public TPlcListedWindow
{
    Q_OBJECT
public:
    // The controller's window slot of the window's kind (TPlc::FbdWindow and
    // TPlc::SetFbdWindow, ...).
    struct TSlot
    {
        QObject *(TPlc::*Get)() const = nullptr;
        void (TPlc::*Set)(QObject *) = nullptr;
    };
    // What a window of the kind is before its controller is known.
    struct TLook
    {
        QString ObjectName;
        QString Title;
        QString FontFace;
        QSize ClientSize;
    };

    ~TPlcValuesWindow() override;

    // Updates that came back whole since the counter was last reset
    // ("Обновление N"); a request that fails or never comes back is not
    // counted.
    std::uint32_t RequestCount = 0;

    // The controller; none once the window has been closed.
    TPlc *Plc() const { return m_plc; }

    // Empties what the controller holds for the window and asks for all of
    // it again.
    virtual void RequestAll() = 0;

    // TPlcListedWindow.
    QWidget *ListedWidget() override { return this; }
    TPlc *ListedPlc() const override { return m_plc; }
    void SavePlacement(TFastIni &ini, const QString &section) const override;
    void LoadPlacement(const TFastIni &ini, const QString &section) override;
    void RestoreRequests() override { RequestAll(); }

    // --- handlers -----------------------------------------------------------------
    void Timer1Timer();
    void BitBtnRenewClick();
    void StatusBar1MouseDown();

    // --- controls (objectName = member name) ------------------------------------
    QTabWidget *PageControl1 = nullptr;
    QWidget *Panel1 = nullptr;
    QPushButton *BitBtnRenew = nullptr;
    QCheckBox *CheckBoxAuto = nullptr;
    QFrame *Bevel1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    std::array<TElidedLabel *, 2> StatusPanels{};
    QTimer *Timer1 = nullptr;

protected:
    // Makes the window with its pages control (PageControl1, empty); the
    // window fills the pages, then calls CreateCommandPanel, makes its menus
    // and ends with FinishConstruction.
    TPlcValuesWindow(QWidget *owner, TPlc *plc, const TLook &look, TSlot slot);

    // Panel1 with the button, the switch and the bevel, the status line and
    // the timer, below the pages.
    void CreateCommandPanel();
    // A count label on Panel1, right of the bevel.
    QLabel *NewPanelLabel(const QString &name, const QString &text, int x, int width);
    // The form's common preparation, the caption with the controller's
    // title, the controller's slot naming the window, the first page in
    // front and the timer running.
    void FinishConstruction(const QString &titlePrefix);

    // --- what each window does its own way ----------------------------------------
    // The values of the lists asked for (the button, the timer, the poll
    // back after a failure).
    virtual void RequestValues() = 0;
    // Status panel 1 while the poll has not failed: the result of the last
    // reads; empty before the first.
    virtual QString ReadResultText() const = 0;
    // The first failed poll: what the window showed is unknown from now on.
    virtual void ShowPollLost() = 0;
    // The column widths of the lists, from and to the window-state file.
    virtual void ReadColumns(const TFastIni &ini) = 0;
    virtual void WriteColumns(TFastIni &ini) = 0;
    // Ends the window's dialogs still running when it is closed.
    virtual void RejectDialogs() = 0;
    // Every showing that is not the system's, after the window was placed.
    virtual void Shown() {}

    void ShowStatus(int panel, const QString &text);
    // The counter one up, shown in panel 0.
    void CountUpdate();
    // Panel 1: the poll's failure, else ReadResultText.
    void ShowReadStatus();
    // A poll (or a read that stands for it) failed. A request waiting for
    // the poll stays: the thread keeps it until the controller answers
    // again.
    void PollFailed();
    // The result of one poll: a failure as PollFailed; the first good one
    // after a failure asks for the values lost meanwhile again.
    void PollAnswered(bool ok);
    bool IsPollFailed() const { return m_pollFailed; }

    // The task queue of the map thread of the map that holds the controller;
    // none when it is on no map or the map has no thread.
    TMapTaskQueue *PlcTasks() const;

    // Runs a modal dialog of the window: a close meanwhile ends the dialog
    // (RejectDialogs) and the window is freed once it has returned. False
    // when the window was closed meanwhile.
    template <class F>
    bool RunModal(F &&run)
    {
        ++m_modalDepth;
        run();
        --m_modalDepth;
        const bool open = !m_closed;
        if (m_deleteAfterModal && m_modalDepth == 0)
            deleteLater();
        return open;
    }

    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // A press on the status line resets the counter.
    bool eventFilter(QObject *watched, QEvent *event) override;

    TPlc *m_plc = nullptr;

private:
    void FormShow();
    void FormClose();

    TSlot m_slot;
    // The last poll (or a read that stands for it) failed.
    bool m_pollFailed = false;
    // The window's place came from its own list section (LoadPlacement):
    // its first showing keeps it.
    bool m_placed = false;
    int m_modalDepth = 0;
    bool m_deleteAfterModal = false;
    bool m_closed = false;
};

// A value list of these windows: whole rows selected one at a time, no
// editing, grid lines between the cells, the pop-up menu left to the
// window, columns that stay in their places. currentCellFrame: the current
// cell keeps the style's focus frame.
QTreeWidget *NewValueList(QWidget *parent, const QString &name, const QStringList &columns, bool currentCellFrame);
// The list alone on its page, edge to edge.
void PlaceListOnPage(QWidget *page, QTreeWidget *list);

// A menu command or separator named for the window's tests and styles.
QAction *NewMenuItem(QMenu *menu, const char *name, const QString &caption);
void NewMenuSeparator(QMenu *menu, const char *name);
