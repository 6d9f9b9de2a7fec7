/*
 * Keeps the open per-controller windows of one kind and stores them in the window-state file
 * between sessions. Each entry holds the widget's address as a key, a QPointer to the widget and
 * the window interface. The widget's destroyed signal removes the entry by key, and Prune drops
 * entries whose QPointer has gone null before every read. SaveToIni numbers sections from 0 in
 * list order, and LoadFromIni walks them up to the first gap, reusing a controller's open window
 * before making a new one.
 */
#include "plcwin/Plcwindowlist.h"

#include "maps/Mapslist.h"
#include "plc/Plc.h"
#include "shell/Fastini.h"
#include "shell/Funcpos.h"
#include "shell/Mainwindow.h"
#include "shell/Settings.h"
#include "shell/Windowshow.h"

#include <QWidget>

#include <algorithm>

namespace {

const QString kIp = QStringLiteral("Ip");
const QString kAuto = QStringLiteral("Auto");
const QString kLeft = QStringLiteral("Left");
const QString kTop = QStringLiteral("Top");
const QString kWidth = QStringLiteral("Width");
const QString kHeight = QStringLiteral("Height");

} // namespace

void SavePlcWindowPlacement(TFastIni &ini, const QString &section, const TPlc *plc, bool autoRefresh,
                            const QWidget *window)
{
    ini.WriteString(section, kIp, plc ? plc->Ip() : QString());
    ini.WriteBool(section, kAuto, autoRefresh);
    const QRect g = StoredFormRect(window);
    ini.WriteInteger(section, kLeft, g.x());
    ini.WriteInteger(section, kTop, g.y());
    ini.WriteInteger(section, kWidth, g.width());
    ini.WriteInteger(section, kHeight, g.height());
}

void LoadPlcWindowPlacement(const TFastIni &ini, const QString &section, bool &autoRefresh, QWidget *window)
{
    // This is read before the window check, so autoRefresh is set even with no window.
    autoRefresh = ini.ReadBool(section, kAuto, false);
    if (!window)
        return;
    // Each missing key falls back to the window's present value from StoredFormRect, so a section
    // without bounds leaves the geometry as it is.
    const QRect g = StoredFormRect(window);
    SetStoredFormGeometry(window, ini.ReadInteger(section, kLeft, g.x()), ini.ReadInteger(section, kTop, g.y()),
                          ini.ReadInteger(section, kWidth, g.width()), ini.ReadInteger(section, kHeight, g.height()));
}

TPlcWindowList::TPlcWindowList(QString sectionPrefix, TFactory factory, TSlot slot)
    : m_prefix(std::move(sectionPrefix)), m_factory(std::move(factory)), m_slot(std::move(slot))
{
}

TPlcWindowList::~TPlcWindowList() = default;

TPlcListedWindow *TPlcWindowList::Add(QWidget *owner, TPlc *plc, const QString &caption)
{
    if (!plc || !m_factory)
        return nullptr;
    TPlcListedWindow *window = m_factory(owner, plc);
    QWidget *widget = window ? window->ListedWidget() : nullptr;
    if (!widget)
        return nullptr;
    if (!caption.isEmpty())
        widget->setWindowTitle(caption);
    // The widget's address is kept as a plain key that stays comparable after the widget is gone.
    // The destroyed connection below uses m_context as its context, so it ends with the list and
    // never calls Remove on a destroyed list.
    const QObject *key = widget;
    m_entries.push_back({key, widget, window});
    // A destroyed window leaves the list, however it was closed.
    QObject::connect(widget, &QObject::destroyed, &m_context, [this, key] { Remove(key); });
    return window;
}

void TPlcWindowList::Remove(const QObject *key)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [key](const TEntry &e) { return e.Key == key; });
    if (it != m_entries.end())
        m_entries.erase(it);
}

void TPlcWindowList::Prune() const
{
    std::erase_if(m_entries, [](const TEntry &e) { return e.Widget.isNull(); });
}

TPlcListedWindow *TPlcWindowList::FindByPlc(const TPlc *plc) const
{
    if (!plc || !m_slot)
        return nullptr;
    // A window found in the controller's slot counts only if this list holds it.
    const QObject *open = m_slot(*plc);
    if (!open)
        return nullptr;
    Prune();
    for (const TEntry &e : m_entries)
        if (e.Key == open)
            return e.Window;
    return nullptr;
}

int TPlcWindowList::Count() const
{
    Prune();
    return int(m_entries.size());
}

TPlcListedWindow *TPlcWindowList::Get(int index) const
{
    Prune();
    return index >= 0 && index < int(m_entries.size()) ? m_entries[size_t(index)].Window : nullptr;
}

int TPlcWindowList::IndexOf(const TPlcListedWindow *window) const
{
    Prune();
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].Window == window)
            return int(i);
    return -1;
}

void TPlcWindowList::CloseAllWindows()
{
    while (!m_entries.empty()) {
        // The entry is copied and erased before close, so a Remove triggered by the window's
        // destruction finds nothing, and each pass starts again from a consistent front.
        const TEntry first = m_entries.front();
        m_entries.erase(m_entries.begin());
        if (QWidget *widget = first.Widget.data())
            widget->close();
    }
}

void TPlcWindowList::SaveToIni(TFastIni &ini) const
{
    // Erasing up to the first gap means a shorter list leaves no stale higher-numbered section: 3
    // old sections and 1 window leave only section 0.
    for (int n = 0;; ++n) {
        const QString section = m_prefix + QString::number(n);
        if (!ini.SectionExists(section))
            break;
        ini.EraseSection(section);
    }
    Prune();
    int position = 0;
    for (const TEntry &e : m_entries) {
        // A window already closed (its deletion still pending) shows no
        // controller any more and is not reopened.
        if (!e.Window->ListedPlc())
            continue;
        // position counts only the windows actually saved, keeping the numbers gapless;
        // LoadFromIni needs this because it stops at the first missing section.
        e.Window->SavePlacement(ini, m_prefix + QString::number(position++));
    }
}

void TPlcWindowList::LoadFromIni(const TFastIni &ini, QWidget *owner)
{
    for (int n = 0;; ++n) {
        const QString section = m_prefix + QString::number(n);
        if (!ini.SectionExists(section))
            break;
        TPlc *plc = MapsList.FindPlcByIp(ini.ReadString(section, kIp, QString()));
        if (!plc)
            continue;
        // Never a second window for one controller: one already open (an
        // earlier section with the same address, or one the user opened)
        // takes this section's placement.
        TPlcListedWindow *window = FindByPlc(plc);
        if (!window)
            window = Add(owner, plc, QString());
        if (!window)
            continue;
        window->LoadPlacement(ini, section);
        // Placement is read before the requests and the show, so the window appears at its saved
        // bounds with its saved Auto setting.
        window->RestoreRequests();
        ShowWindowInFront(window->ListedWidget());
    }
}

void TPlcWindowList::SaveState()
{
    if (TFastIni *ini = ParamsIni())
        SaveToIni(*ini);
}

void TPlcWindowList::Restore()
{
    if (const TFastIni *ini = ParamsIni())
        LoadFromIni(*ini, MainWindowWidget());
}
