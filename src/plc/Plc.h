#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

#include "plc/Cscriptvars.h"
#include "plc/Fbd.h"
#include "plc/Kor500.h"
#include "plc/Lmritem.h"
#include "plc/Plcdata.h"
#include "plc/Plcstate.h"
#include "plc/Pollfault.h"

class TFastIni;
class TPlc;

// Kind of controller: chooses the icon set, the poll protocol and the
// controller windows. Stored as an int; a value outside 0..2 shows the KOR
// icons and is saved as "C".
enum TPlcType : int {
    ptFbd = 0,
    ptCScript = 1,
    ptKor = 2,
};

// Icon style of the open project: 0 simple, 1 picture, 2 photo, 3 bright.
// Any other value counts as 0.
enum TPlcIconStyle : int {
    pisSimple = 0,
    pisPicture = 1,
    pisPhoto = 2,
    pisBright = 3,
};

// The size every controller picture is drawn for at scale 0 (the KOR set is
// one pixel taller); the scales 1..3 are fractions of this width.
constexpr int kPlcPictureBaseWidth = 256;
constexpr int kPlcPictureBaseHeight = 159;

// The controller's picture on its map page. The map page makes the real one
// (a widget on its scroll area); a controller without a page gets a view that
// only remembers what it was told. The controller owns its view, so the page
// destroys its controllers (its list and its undo stack) before the widget
// that parents the icons.
class TPlcIconView
{
public:
    virtual ~TPlcIconView() = default;

    // Resource name of the picture, "PNG_FBD_0" ...
    virtual void SetPicture(const QString &name) = 0;
    virtual QString Picture() const = 0;

    virtual void SetHint(const QString &hint) = 0;
    virtual QString Hint() const = 0;
    // The hint is shown (as the tool tip) only while this is on.
    virtual void SetShowHint(bool on) = 0;
    virtual bool ShowHint() const = 0;

    virtual int Left() const = 0;
    virtual int Top() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Moves the icon; its size stays.
    virtual void Move(int left, int top) = 0;
    virtual void BringToFront() = 0;

    // Auto size: the icon takes the picture's own size (and keeps following
    // it when the picture changes).
    virtual void SetAutoSize(bool on) = 0;
    virtual bool AutoSize() const = 0;
    // Auto size off, the given width, the height in the picture's proportion.
    virtual void SetFixedWidth(int width) = 0;
};

// What a controller needs of the map page that holds it. The page implements
// it; a controller made without a page (tests, undo records) gets none.
class TPlcHost
{
public:
    virtual ~TPlcHost() = default;

    // A new icon on the page's scroll area, with the page's handlers bound.
    virtual std::unique_ptr<TPlcIconView> CreatePlcIcon() = 0;
    // Folder of the page's map, ending with "/"; empty when the map is not
    // known.
    virtual QString MapFolderPath() const = 0;
    // The open project's icon style (`Pict`).
    virtual int PlcIconStyle() const = 0;
    // Queues the task tkSetCVarArea for the controller on the page's map
    // thread; nothing when the page's map is not found.
    virtual void AddSetCVarArea(TPlc *plc, std::uint32_t start, std::uint16_t length) = 0;
};

// One controller on one map: identity, stored properties, its icon and hint,
// the data last read from it and the slots of its open windows.
//
// User-interface thread only. What the map thread needs of the controller
// lives in the shared state block (State()): the setters of type, active flag,
// address, log switch and the C variable area copy their value there, windows
// set their requests (ReadControlPoints, EventCount through RequestEvents, ...)
// there, and the thread's identification and event bits are read from it.
class TPlc
{
public:
    // See TPlcList::FindOrAddByIp, the one place where controllers are made
    // for a map; host may be none.
    explicit TPlc(TPlcHost *host);
    // Closes the controller's open windows; a thread that still holds the
    // shared state sees it marked removed.
    ~TPlc();

    TPlc(const TPlc &) = delete;
    TPlc &operator=(const TPlc &) = delete;

    // --- identity ---------------------------------------------------------
    TPlcHost *Host() const { return m_host; }
    TPlcIconView *Icon() const { return m_icon.get(); }
    const TPlcSharedStatePtr &State() const { return m_state; }

    int Type() const { return m_type; }
    const QString &Name() const { return m_name; }
    const QString &Ip() const { return m_ip; }
    bool Reachable() const { return m_reachable; }
    // Why its last poll failed (None after a good one): the controller
    // windows name it on their status lines.
    const TPollFault &PollFault() const { return m_pollFault; }
    // Name of the controller's folder inside its map's folder.
    const QString &Folder() const { return m_folder; }
    bool Active() const { return m_active; }

    void SetName(const QString &name);
    // Does not restart the map thread; the caller does.
    void SetIp(const QString &ip);
    void SetFolder(const QString &folder);
    void SetType(int type);
    void SetReachable(bool reachable);
    void SetPollFault(const TPollFault &fault) { m_pollFault = fault; }
    void SetActive(bool active);

    // --- stored properties ----------------------------------------------
    const QString &Created() const { return m_created; }
    const QString &User() const { return m_user; }
    const QString &SerNum() const { return m_serNum; }
    // One line; each line break of the typed text is held as "$".
    const QString &Description() const { return m_description; }
    // Icon scale 0..3: 100 %, 75 %, 50 %, 25 %.
    int Scale() const { return m_scale; }
    void SetCreated(const QString &created) { m_created = created; }
    void SetUser(const QString &user) { m_user = user; }
    void SetSerNum(const QString &serNum) { m_serNum = serNum; }
    void SetDescription(const QString &description) { m_description = description; }
    // Stores the value only; ApplyScale sizes the icon.
    void SetScale(int scale) { m_scale = scale; }

    bool UseLog() const { return m_useLog; }
    void SetUseLog(bool on);

    // --- Z-Urirez -----------------------------------------------------------
    const TCScriptStatus &CScriptStatus() const { return m_cscriptStatus; }
    void SetCScriptStatus(const TCScriptStatus &status);

    const TCScriptVarList &WatchList() const { return m_watchList; }
    std::uint32_t CVarAreaStart() const { return m_cvarAreaStart; }
    std::uint16_t CVarAreaLength() const { return m_cvarAreaLength; }
    // A copy of the list becomes the watch list; the area is recomputed and
    // handed to the map thread.
    void SetWatchList(const TCScriptVarList &list);

    // --- FBD and KOR data ---------------------------------------------------
    // Decoded from the block the controller's session last wrote; all zero
    // until it was read.
    TPlcIdent Ident() const;
    // Event i is bit (i mod 8) of byte (i div 8).
    TPlcSharedState::TEventBytes EventBits() const;

    const TPlcIoState &IoState() const { return m_ioState; }
    bool IoStateValid() const { return m_ioStateValid; }
    void SetIoState(const TPlcIoState &state, bool valid)
    {
        m_ioState = state;
        m_ioStateValid = valid;
    }

    TControlPointList &ControlPoints() { return m_controlPoints; }
    TSetPointList &SetPoints() { return m_setPoints; }
    TLmrItemList &LmrItems() { return m_lmrItems; }
    const TLmrItemList &LmrValueItems() const { return m_lmrValueItems; }
    // The channels whose values the KOR window wants; copied to the map
    // thread's side before the window sets ReadLmrValues. generation: the
    // catalogue they were taken from; the values read come back with it.
    void SetLmrValueItems(const TLmrItemList &items, std::uint64_t generation = 0);

    // --- map editing --------------------------------------------------------
    int DragLeft = 0;
    int DragTop = 0;

    // --- window slots -------------------------------------------------------
    // Each holds the one open window of its kind for this controller, or
    // none; the window fills its slot when made and empties it when closed.
    QObject *CScriptVarsWindow() const { return m_cscriptVarsWindow; }
    QObject *FbdWindow() const { return m_fbdWindow; }
    QObject *KorPropWindow() const { return m_korPropWindow; }
    QObject *FbdEventsWindow() const { return m_fbdEventsWindow; }
    void SetCScriptVarsWindow(QObject *window) { m_cscriptVarsWindow = window; }
    void SetFbdWindow(QObject *window) { m_fbdWindow = window; }
    void SetKorPropWindow(QObject *window) { m_korPropWindow = window; }
    void SetFbdEventsWindow(QObject *window) { m_fbdEventsWindow = window; }

    // --- queries ------------------------------------------------------------
    // "Name : Ip".
    QString GetTitle() const;
    // The map's folder followed by Folder and "/"; empty when the controller
    // has no folder name, no page or its map is not known.
    QString GetFolderPath() const;

    // --- icon and hint ------------------------------------------------------
    // The picture by type, reachable and active, and the project's icon style.
    QString GetIconName() const;
    void UpdateIcon();
    void UpdateHint();
    void ApplyScale();
    // Icon bounds become (x, y, current size); the icon comes to the front.
    void SetPosition(int x, int y);
    // UpdateHint, then ApplyScale; also refreshes the log path that the
    // session takes (the map's folder may have changed).
    void Refresh();

    // --- map file -----------------------------------------------------------
    // Erases the section, then writes the controller's keys.
    void SaveToIni(TFastIni &ini, const QString &section) const;
    // Nothing when the section does not exist; missing keys keep the current
    // values.
    void LoadFromIni(const TFastIni &ini, const QString &section);

private:
    void SetCVarArea(const TCScriptVarArea &area);
    void UpdateLogPath();

    TPlcHost *m_host = nullptr;
    TPlcSharedStatePtr m_state;
    std::unique_ptr<TPlcIconView> m_icon;

    int m_type = ptFbd;
    QString m_name;
    QString m_ip;
    bool m_reachable = false;
    TPollFault m_pollFault;
    QString m_folder;
    bool m_active = true;

    QPointer<QObject> m_cscriptVarsWindow;
    QPointer<QObject> m_fbdWindow;
    QPointer<QObject> m_korPropWindow;
    QPointer<QObject> m_fbdEventsWindow;

    QString m_created;
    QString m_user;
    QString m_serNum;
    QString m_description;
    int m_scale = 0;
    TCScriptStatus m_cscriptStatus;
    bool m_useLog = false;
    std::uint32_t m_cvarAreaStart = 0;
    std::uint16_t m_cvarAreaLength = 0;
    TCScriptVarList m_watchList;
    TPlcIoState m_ioState;
    bool m_ioStateValid = false;
    TControlPointList m_controlPoints;
    TSetPointList m_setPoints;
    TLmrItemList m_lmrItems;
    TLmrItemList m_lmrValueItems;
};

// The controllers of one map page, in map order (also the order of the
// sections "PLC0" onward of map.ini). The list owns its controllers; it never
// holds one twice, and FindOrAddByIp never adds a second controller with an
// address that is already there. User-interface thread only.
//
// Names, addresses and folders are compared in the lower case of code page
// 1251, blanks included (no trimming).
class TPlcList
{
public:
    explicit TPlcList(TPlcHost *host);
    // Destroys the controllers in list order.
    ~TPlcList();

    TPlcList(const TPlcList &) = delete;
    TPlcList &operator=(const TPlcList &) = delete;

    TPlcHost *Host() const { return m_host; }

    int Count() const { return int(m_items.size()); }
    // None when index < 0 or index >= Count().
    TPlc *Get(int index) const;
    // Position of that very controller, -1 when absent.
    int IndexOf(const TPlc *plc) const;

    // Puts a controller back (undo) and returns it; a controller that is
    // already in the list is not added again. None for none.
    TPlc *Add(std::unique_ptr<TPlc> plc);
    // Takes the controller out without closing or destroying it and hands it
    // to the caller (the undo stack keeps it); none when it is not here.
    std::unique_ptr<TPlc> Remove(TPlc *plc);
    // Destroys the controller at index (its windows close); nothing when the
    // index is out of range.
    void Delete(int index);
    // Delete at the controller's index; nothing when it is not here.
    void DeletePlc(TPlc *plc);
    // Destroys every controller in list order.
    void Clear();

    // -1 / none when the text is empty or no controller matches.
    int IndexOfIp(const QString &ip) const;
    TPlc *FindByIp(const QString &ip, const TPlc *except = nullptr) const;
    // An empty text finds a controller with an empty name (or folder).
    TPlc *FindByName(const QString &name, const TPlc *except = nullptr) const;
    TPlc *FindByFolder(const QString &folder, const TPlc *except = nullptr) const;
    // The controller whose icon is that very view; none for none.
    TPlc *FindByIcon(const TPlcIconView *icon) const;
    // The controller whose shared state has that id (results of the map
    // thread find their controller so).
    TPlc *FindById(std::uint64_t id) const;

    // The controller with that address, or a new one with it appended. The
    // one place where controllers are made.
    TPlc *FindOrAddByIp(const QString &ip);

    // Clear, then the sections "PLC0", "PLC1", ... until one is missing or
    // has no "IP"; sections with an address already loaded fill that
    // controller again.
    void LoadFromIni(const TFastIni &ini);

    void UpdateIcons();
    // Appended, the list is not cleared first.
    void FillNames(QStringList &names) const;
    void FillTitles(QStringList &titles) const;

    int CountFbd() const;
    int CountReachableFbd() const;
    int CountCScript() const;
    int CountReachableCScript() const;
    int CountKor() const;
    int CountReachableKor() const;

private:
    int CountType(int type, bool reachableOnly) const;

    TPlcHost *m_host = nullptr;
    std::vector<std::unique_ptr<TPlc>> m_items;
};
