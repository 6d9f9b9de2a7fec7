#pragma once

#include "plc/Plcstate.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>

class QPushButton;
class TMapTaskQueue;
class TPlc;

// What the controller settings windows share that the main window opens with
// a record read from a controller (program version, NTP settings, sensor
// filter): a window of its own with its own task-bar button, not modal,
// centred on its owner and gone with it, with a fixed client area, the
// font Segoe UI 13 px, only the close button in its frame, Esc closing it,
// and freed when closed.
//
// The window keeps the controller's stable id and address, never a pointer
// to it: the controller may be deleted or moved to another map while the
// window is open. A write finds it again by the id when the user confirms.
// UI thread only.
class TFbdSettingsForm : public QDialog
{
    Q_OBJECT
public:
    std::uint64_t PlcId() const { return m_plcId; }
    // The controller's address when the window was made (its caption shows it).
    const QString &PlcIp() const { return m_plcIp; }

    // Made by MakeButtonPanel; ButtonCancel stays none in a window with OK
    // alone.
    QWidget *PanelBot = nullptr;
    QPushButton *ButtonOk = nullptr;
    QPushButton *ButtonCancel = nullptr;

protected:
    TFbdSettingsForm(QWidget *owner, const QString &name, const TPlc &plc, int clientWidth, int clientHeight);

    // The panel of the window's buttons across its bottom: ButtonOk (default)
    // and, unless okOnly, ButtonCancel ("Отмена"), both placed by FormResize.
    // The window connects their clicks.
    QWidget *MakeButtonPanel(const QString &name, int height, bool okOnly);

    // Finds the controller again and hands add the task queue of its map's
    // thread. False when the controller is no longer on a map or add refuses
    // (the queue's reason); an error box has then said why, and the window
    // stays open with what the user typed.
    bool QueueWrite(const std::function<bool(TMapTaskQueue &tasks, const TPlcSharedStatePtr &plc)> &add);
    // The error box, run through RunModal. False when the window was closed
    // while the box was up.
    bool ShowError(const QString &text);

    // Runs a modal dialog of this window (a box, a file chooser). A window
    // closed meanwhile (a new read replaces the filter window) is freed only
    // once the dialog has returned, never under it. False when the window
    // was closed meanwhile: the caller then stops.
    bool RunModal(const std::function<void()> &dialog);

    // Esc closes the window; it sees the key before its controls.
    void FormKeyDown(QKeyEvent *event);
    // The buttons stay centred on the panel.
    void FormResize();

    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    std::uint64_t m_plcId = 0;
    QString m_plcIp;
    // The window that opened it: it is centred on it and goes with it.
    QPointer<QWidget> m_owner;
    bool m_placed = false;
    int m_modalDepth = 0;
    bool m_closed = false;
};
