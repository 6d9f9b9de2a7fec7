#pragma once

// The open windows of one kind that each show one controller (the FBD
// window, the FBD events window, the KOR values window), and how a project
// keeps them from one session to the next.
//
//   TPlcListedWindow        what such a window offers its list
//   TPlcWindowList          the list: makes the windows, closes them all,
//                           saves which were open into the window-state file
//                           (ParamsIni) as the sections <prefix>0,
//                           <prefix>1, ... and reopens them from there
//   TPlcWindowListOf<W>     the same, typed for one window class
//   SavePlcWindowPlacement / LoadPlcWindowPlacement
//                           the keys of one section: "Ip", "Auto", "Left",
//                           "Top", "Width", "Height"
//   OpenPlcWindow, InstallPlcWindowList, FreePlcWindowList
//                           what each kind's open / install / close-and-free
//                           functions share
//
// The list does not own its windows: a window is freed by its own close
// and leaves the list when it is destroyed. At most one window per
// controller and kind: the controller's window slot of the kind names it,
// and reopening finds a window already in the slot again instead of making
// a second one.
//
// User-interface thread only.

#include "shell/Windowlist.h"
#include "shell/Windowshow.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;
class TFastIni;
class TPlc;

class TPlcListedWindow
{
public:
    virtual ~TPlcListedWindow() = default;

    // The window itself (a top-level widget).
    virtual QWidget *ListedWidget() = 0;
    // The controller it shows; none once the window has been closed.
    virtual TPlc *ListedPlc() const = 0;
    // The window's entry in a list section (SavePlcWindowPlacement with the
    // window's own automatic refresh switch).
    virtual void SavePlacement(TFastIni &ini, const QString &section) const = 0;
    virtual void LoadPlacement(const TFastIni &ini, const QString &section) = 0;
    // Reopening a saved window: the requests the window raises after its
    // placement was read and before it is shown.
    virtual void RestoreRequests() = 0;
};

// "Ip" (the controller's address; empty without one), "Auto", "Left", "Top",
// "Width", "Height", in this order; the bounds are the window's frame corner
// and client size (StoredFormRect).
void SavePlcWindowPlacement(TFastIni &ini, const QString &section, const TPlc *plc, bool autoRefresh,
                            const QWidget *window);
// autoRefresh := "Auto" (false when missing); the bounds from the four keys,
// each defaulting to the window's present value, applied as read.
void LoadPlcWindowPlacement(const TFastIni &ini, const QString &section, bool &autoRefresh, QWidget *window);

class TPlcWindowList : public TProjectWindowList
{
public:
    // Makes the window of the kind for the controller (owned by owner; the
    // window fills the controller's slot itself).
    using TFactory = std::function<TPlcListedWindow *(QWidget *owner, TPlc *plc)>;
    // The controller's window slot of the kind (TPlc::FbdWindow ...).
    using TSlot = std::function<QObject *(const TPlc &plc)>;

    // sectionPrefix: "FBD_FORM_", "FBD_EVENTS_FORM_", "KOR_FORM_".
    TPlcWindowList(QString sectionPrefix, TFactory factory, TSlot slot);
    ~TPlcWindowList() override;
    TPlcWindowList(const TPlcWindowList &) = delete;
    TPlcWindowList &operator=(const TPlcWindowList &) = delete;

    const QString &SectionPrefix() const { return m_prefix; }

    // Makes the window, sets its caption when caption is not empty and
    // appends it. Not shown. None for no controller.
    TPlcListedWindow *Add(QWidget *owner, TPlc *plc, const QString &caption);
    // The open window of the controller: the one in its slot, when this list
    // holds it; none otherwise.
    TPlcListedWindow *FindByPlc(const TPlc *plc) const;

    // The windows not yet destroyed, in the order they were added.
    int Count() const;
    TPlcListedWindow *Get(int index) const;
    int IndexOf(const TPlcListedWindow *window) const;

    // Until the list is empty: its first window is closed when it still
    // exists, and the entry is removed. The windows free themselves.
    void CloseAllWindows();

    // Erases the sections <prefix>0, <prefix>1, ... up to the first missing
    // one, then writes one section per window whose controller is still set,
    // numbered from 0 in list order.
    void SaveToIni(TFastIni &ini) const;
    // For n = 0, 1, ... while <prefix>n exists: the controller whose IP is
    // "Ip" on some map (none: the section is passed over); its window of the
    // kind when it has one, else a new one (owner); LoadPlacement,
    // RestoreRequests, shown and brought to the front.
    void LoadFromIni(const TFastIni &ini, QWidget *owner);

    // TProjectWindowList: ParamsIni and the main window as owner; nothing
    // while no window-state file is open.
    void SaveState() override;
    void Restore() override;
    void CloseAll() override { CloseAllWindows(); }

private:
    struct TEntry
    {
        const QObject *Key = nullptr;   // compared only, never followed
        QPointer<QWidget> Widget;
        TPlcListedWindow *Window = nullptr;
    };

    void Remove(const QObject *key);
    void Prune() const;

    QString m_prefix;
    TFactory m_factory;
    TSlot m_slot;
    mutable std::vector<TEntry> m_entries;
    // Context of the connections to the windows' destroyed signals: they go
    // with the list.
    QObject m_context;
};

// The list of one window class W, which derives from QWidget and
// TPlcListedWindow and is made as W(owner, plc).
template <class W>
class TPlcWindowListOf : public TPlcWindowList
{
public:
    TPlcWindowListOf(QString sectionPrefix, TSlot slot)
        : TPlcWindowList(std::move(sectionPrefix),
                         [](QWidget *owner, TPlc *plc) -> TPlcListedWindow * { return new W(owner, plc); },
                         std::move(slot))
    {
    }

    W *Add(QWidget *owner, TPlc *plc, const QString &caption)
    {
        return static_cast<W *>(TPlcWindowList::Add(owner, plc, caption));
    }
    W *FindByPlc(const TPlc *plc) const { return static_cast<W *>(TPlcWindowList::FindByPlc(plc)); }
    W *Get(int index) const { return static_cast<W *>(TPlcWindowList::Get(index)); }
};

// The controller's window of the list brought to the front: the one find
// names (called only with a controller and a list), else a new one owned by
// owner; prepare (the window's requests) runs before it is shown. None
// without a controller, without the list, or when no window could be made.
template <class W, class Find, class Prepare>
W *OpenPlcWindow(TPlcWindowListOf<W> *list, QWidget *owner, TPlc *plc, Find find, Prepare prepare)
{
    if (!plc || !list)
        return nullptr;
    W *window = find(plc);
    if (!window)
        window = list->Add(owner, plc, QString());
    if (!window)
        return nullptr;
    prepare(*window);
    ShowWindowInFront(window);
    return window;
}

// Makes the kind's one list in holder unless there is one, sets the global
// that names it and registers it with the main window as the list of kind.
template <class L>
void InstallPlcWindowList(std::unique_ptr<L> &holder, L *&global, TWindowListKind kind)
{
    if (!holder)
        holder = std::make_unique<L>();
    global = holder.get();
    RegisterWindowList(kind, global);
}

// Undoes InstallPlcWindowList: the main window forgets the list when it is
// still the registered one, its windows are closed, the global is cleared
// and the list freed.
template <class L>
void FreePlcWindowList(std::unique_ptr<L> &holder, L *&global, TWindowListKind kind)
{
    if (RegisteredWindowList(kind) == global)
        RegisterWindowList(kind, nullptr);
    if (global)
        global->CloseAllWindows();
    global = nullptr;
    holder.reset();
}
