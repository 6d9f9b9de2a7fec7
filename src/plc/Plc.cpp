/*
 * Keeps one controller's settings as the map shows them (name, address, folder, type, active and
 * reachable flags) and copies each value the communication session reads into a shared state
 * object, which the session may go on holding after the controller is destroyed. Each setter
 * rebuilds the hint, picture or size of the icon view; the host supplies that view, or else a null
 * view that only remembers what it is told. TPlcList owns the controllers and finds them by
 * address, name, folder, icon or state id. It loads them in order from the numbered PLCn sections
 * of an ini, and each TPlc saves and loads its own section.
 */
#include "plc/Plc.h"

#include <QMetaObject>

#include "shell/Codepage.h"
#include "shell/Fastini.h"
#include "shell/Tdatetime.h"

namespace {

// The icon of a controller that has no map page: it shows nothing and only
// remembers what it was told. Auto size gives the base picture size, since
// there is no picture to measure.
class TPlcNullIconView final : public TPlcIconView
{
public:
    void SetPicture(const QString &name) override { m_picture = name; }
    QString Picture() const override { return m_picture; }
    void SetHint(const QString &hint) override { m_hint = hint; }
    QString Hint() const override { return m_hint; }
    void SetShowHint(bool on) override { m_showHint = on; }
    bool ShowHint() const override { return m_showHint; }
    int Left() const override { return m_left; }
    int Top() const override { return m_top; }
    int Width() const override { return m_width; }
    int Height() const override { return m_height; }
    void Move(int left, int top) override
    {
        m_left = left;
        m_top = top;
    }
    void BringToFront() override {}
    // Turning auto size on resets the size to the base picture; turning it off keeps whatever size
    // is held.
    void SetAutoSize(bool on) override
    {
        m_autoSize = on;
        if (on) {
            m_width = kPlcPictureBaseWidth;
            m_height = kPlcPictureBaseHeight;
        }
    }
    bool AutoSize() const override { return m_autoSize; }
    // The height follows the base picture's proportions, rounded down; a width of half the base
    // width gives about half the base height.
    void SetFixedWidth(int width) override
    {
        m_autoSize = false;
        m_width = width;
        m_height = width * kPlcPictureBaseHeight / kPlcPictureBaseWidth;
    }

private:
    QString m_picture;
    QString m_hint;
    bool m_showHint = false;
    int m_left = 0;
    int m_top = 0;
    int m_width = kPlcPictureBaseWidth;
    int m_height = kPlcPictureBaseHeight;
    bool m_autoSize = true;
};

// Both texts are converted to the 8-bit code page and lowered there, so names, addresses and
// folders match regardless of letter case.
bool SameAnsiText(const QString &a, const QString &b)
{
    return AnsiLowerCase(StringToAnsi(a)) == AnsiLowerCase(StringToAnsi(b));
}

// Asks an open controller window to close; the slot is emptied either way.
void CloseWindow(QPointer<QObject> &slot)
{
    // The window is reached through its "close" slot by name. A window already destroyed has left
    // the QPointer null and is skipped.
    if (QObject *window = slot.data())
        QMetaObject::invokeMethod(window, "close");
    slot = nullptr;
}

// Pads with a leading zero to at least two digits and never cuts: 7 gives "07", 125 gives "125".
QString TwoDigits(std::uint32_t value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

// ---------------------------------------------------------------------------
// TPlc

TPlc::TPlc(TPlcHost *host)
    : m_host(host)
    , m_state(std::make_shared<TPlcSharedState>())
{
    // Without a host, or when the host gives no view, the null view is used. From here on m_icon
    // is never null, and every method below dereferences it without a check.
    if (m_host)
        m_icon = m_host->CreatePlcIcon();
    if (!m_icon)
        m_icon = std::make_unique<TPlcNullIconView>();
    m_icon->SetAutoSize(true);
    m_reachable = false;
    m_type = ptFbd;
    m_state->Type = m_type;
    m_icon->SetPicture(QStringLiteral("PNG_FBD_GRAY_0"));
    m_icon->Move(8, 8);

    // These defaults stay until a setter or LoadFromIni replaces them. The address goes into the
    // shared state at once, as do the type and the active flag.
    m_ip = QStringLiteral("192.168.1.236");
    m_state->SetIp(m_ip);
    m_name = QStringLiteral("Неизвестно");
    m_active = true;
    m_state->Active = m_active;

    // The creation time as text; LoadFromIni replaces it with a saved "Created" value when the
    // section has one.
    m_created = FormatDateTimeMask(QStringLiteral("hh:nn:ss  dd/mm/yyyy"), Now());
}

TPlc::~TPlc()
{
    // The session may outlive this object for a moment: it must see that the
    // controller is gone before anything else goes.
    m_state->Removed = true;

    // Every open window of the controller is asked to close before the icon and the lists are
    // released.
    CloseWindow(m_cscriptVarsWindow);
    CloseWindow(m_fbdWindow);
    CloseWindow(m_korPropWindow);
    CloseWindow(m_fbdEventsWindow);

    m_icon.reset();
    m_lmrValueItems.Clear();
    m_lmrItems.Clear();
    m_setPoints.Clear();
    m_controlPoints.Clear();
    m_watchList.Clear();
}

void TPlc::SetName(const QString &name)
{
    m_name = name;
    UpdateHint();
    ApplyScale();
}

// Besides the local field, the address goes into the shared state, and the hint and size are
// rebuilt because the hint shows it.
void TPlc::SetIp(const QString &ip)
{
    m_ip = ip;
    m_state->SetIp(ip);
    UpdateHint();
    ApplyScale();
}

// The log path is derived from the folder, so it is recomputed before the hint that also shows the
// folder.
void TPlc::SetFolder(const QString &folder)
{
    m_folder = folder;
    UpdateLogPath();
    UpdateHint();
    ApplyScale();
}

void TPlc::SetType(int type)
{
    m_type = type;
    m_state->Type = type;
    UpdateIcon();
}

// An unchanged flag returns early, so repeated reports of the same state do not rebuild the hint,
// size and picture.
void TPlc::SetReachable(bool reachable)
{
    if (reachable == m_reachable)
        return;
    m_reachable = reachable;
    UpdateHint();
    ApplyScale();
    UpdateIcon();
}

void TPlc::SetActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    m_state->Active = active;
    UpdateHint();
    ApplyScale();
    UpdateIcon();
}

void TPlc::SetUseLog(bool on)
{
    m_useLog = on;
    UpdateLogPath();
    m_state->UseLog = on;
}

void TPlc::SetCScriptStatus(const TCScriptStatus &status)
{
    m_cscriptStatus = status;
    UpdateHint();
}

// The list's variable area is stored here and in the shared state, then handed to the host's
// AddSetCVarArea together with this controller.
void TPlc::SetWatchList(const TCScriptVarList &list)
{
    m_watchList.Assign(list);
    SetCVarArea(m_watchList.Area());
    if (m_host)
        m_host->AddSetCVarArea(this, m_cvarAreaStart, m_cvarAreaLength);
}

void TPlc::SetCVarArea(const TCScriptVarArea &area)
{
    m_cvarAreaStart = area.Start;
    m_cvarAreaLength = area.Length;
    m_state->SetCVarArea({area.Start, area.Length});
}

// Decoded afresh from the shared state's bytes on every call; the result of Decode is not looked
// at.
TPlcIdent TPlc::Ident() const
{
    const TPlcSharedState::TIdentBytes bytes = m_state->Ident();
    TPlcIdent ident;
    TPlcIdent::Decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())), ident);
    return ident;
}

TPlcSharedState::TEventBytes TPlc::EventBits() const
{
    return m_state->EventBits();
}

// Each item is encoded into its byte record in list order, and the shared state receives these
// records with the caller's generation.
void TPlc::SetLmrValueItems(const TLmrItemList &items, std::uint64_t generation)
{
    m_lmrValueItems.Assign(items);
    std::vector<TPlcSharedState::TLmrItemBytes> bytes;
    bytes.reserve(size_t(items.Count()));
    for (int i = 0; i < items.Count(); ++i)
        bytes.push_back(items.Get(i)->Encode());
    m_state->SetLmrValueItems(std::move(bytes), generation);
}

QString TPlc::GetTitle() const
{
    return m_name + QStringLiteral(" : ") + m_ip;
}

// The path is the map folder followed by this folder and '/', so a map path "/maps/" and folder
// "north" give "/maps/north/". It is empty when there is no folder, no host or no map path.
QString TPlc::GetFolderPath() const
{
    if (m_folder.isEmpty() || !m_host)
        return {};
    const QString mapPath = m_host->MapFolderPath();
    if (mapPath.isEmpty())
        return {};
    return mapPath + m_folder + QLatin1Char('/');
}

void TPlc::UpdateLogPath()
{
    const QString folder = GetFolderPath();
    // An empty folder path gives an empty log path rather than a bare "plc.log".
    m_state->SetLogPath(folder.isEmpty() ? QString() : folder + QStringLiteral("plc.log"));
}

QString TPlc::GetIconName() const
{
    // A style outside pisPicture..pisBright is treated as pisSimple.
    int style = m_host ? m_host->PlcIconStyle() : pisSimple;
    if (style < pisPicture || style > pisBright)
        style = pisSimple;

    QString set;
    switch (m_type) {
    case ptFbd: set = QStringLiteral("FBD"); break;
    case ptCScript: set = QStringLiteral("C"); break;
    // Any type that is neither FBD nor C-script uses the KOR pictures.
    default: set = QStringLiteral("KOR"); break;
    }

    // A controller that is both reachable and active gets its style's picture. Otherwise the
    // bright style shows red picture 3 and every other style shows its gray picture, so an
    // unreachable KOR at pisBright gives "PNG_KOR_RED_3".
    if (m_reachable && m_active)
        return QStringLiteral("PNG_%1_%2").arg(set).arg(style);
    if (style == pisBright)
        return QStringLiteral("PNG_%1_RED_3").arg(set);
    return QStringLiteral("PNG_%1_GRAY_%2").arg(set).arg(style);
}

void TPlc::UpdateIcon()
{
    m_icon->SetPicture(GetIconName());
}

void TPlc::UpdateHint()
{
    QString hint;
    if (!m_name.isEmpty())
        hint += m_name + QLatin1Char('\n');
    hint += QStringLiteral("IP: ") + m_ip;
    hint += m_reachable ? QStringLiteral("\nДоступен") : QStringLiteral("\nНедоступен");
    hint += QStringLiteral("\nКаталог: ") + m_folder;

    // Uptime 90061000 ms gives 25:01:01: 90061000 / 3600000 = 25, 1501 % 60 = 1 minute, 90061 % 60
    // = 1 second.
    if (m_type == ptCScript && m_active && m_reachable) {
        hint += QStringLiteral("\nСостояние: ") + GetRunModeText(m_cscriptStatus.GetRunMode());
        // Hours are not reduced to a day: 25 hours show as 25.
        const std::uint32_t ms = m_cscriptStatus.GetUptimeMs();
        hint += QStringLiteral("\nВремя работы: ") + TwoDigits(ms / 3600000) + QLatin1Char(':')
              + TwoDigits((ms / 60000) % 60) + QLatin1Char(':') + TwoDigits((ms / 1000) % 60);
    }

    const TPlcIdent ident = Ident();
    const std::uint32_t serial = ident.GetSerialNumber();
    // A zero serial number hides the type, serial and firmware lines.
    if (serial != 0) {
        hint += QStringLiteral("\nТип: ") + ident.TypeText;
        hint += QStringLiteral("\ns/n: ") + QString::number(serial);
        hint += QStringLiteral("\nПО: ") + QString::number(ident.FirmwareMajor) + QLatin1Char('.')
              + QString::number(ident.FirmwareMinor);
    }

    m_icon->SetHint(hint);
    m_icon->SetShowHint(true);
}

void TPlc::ApplyScale()
{
    // Scale 1 is 75% of the base width, 2 is half and 3 a quarter. Any other value is reset to 0
    // with auto size, so an out-of-range Scale read from the ini is normalised here.
    switch (m_scale) {
    case 1: m_icon->SetFixedWidth(kPlcPictureBaseWidth * 75 / 100); break;
    case 2: m_icon->SetFixedWidth(kPlcPictureBaseWidth / 2); break;
    case 3: m_icon->SetFixedWidth(kPlcPictureBaseWidth / 4); break;
    default:
        m_scale = 0;
        m_icon->SetAutoSize(true);
        break;
    }
}

void TPlc::SetPosition(int x, int y)
{
    m_icon->Move(x, y);
    // The moved icon is also raised above the other icons.
    m_icon->BringToFront();
}

void TPlc::Refresh()
{
    UpdateLogPath();
    UpdateHint();
    ApplyScale();
}

void TPlc::SaveToIni(TFastIni &ini, const QString &section) const
{
    // No key of an earlier save may survive (a variable list that got shorter).
    ini.EraseSection(section);

    ini.WriteString(section, QStringLiteral("Name"), m_name);
    ini.WriteString(section, QStringLiteral("IP"), m_ip);
    ini.WriteInteger(section, QStringLiteral("X"), m_icon->Left());
    ini.WriteInteger(section, QStringLiteral("Y"), m_icon->Top());
    ini.WriteString(section, QStringLiteral("Dir"), m_folder);
    QString type;
    // Only ptKor is saved as "KOR"; every type other than FBD and KOR is saved as "C".
    switch (m_type) {
    case ptFbd: type = QStringLiteral("FBD"); break;
    case ptKor: type = QStringLiteral("KOR"); break;
    default: type = QStringLiteral("C"); break;
    }
    ini.WriteString(section, QStringLiteral("Type"), type);
    ini.WriteBool(section, QStringLiteral("Active"), m_active);
    // Empty texts and scale 0 are not written; on loading, a missing key keeps the value the
    // object already has.
    if (!m_created.isEmpty())
        ini.WriteString(section, QStringLiteral("Created"), m_created);
    if (!m_user.isEmpty())
        ini.WriteString(section, QStringLiteral("User"), m_user);
    if (!m_serNum.isEmpty())
        ini.WriteString(section, QStringLiteral("SerNum"), m_serNum);
    if (!m_description.isEmpty())
        ini.WriteString(section, QStringLiteral("Description"), m_description);
    if (m_scale != 0)
        ini.WriteInteger(section, QStringLiteral("Scale"), m_scale);
    m_watchList.SaveToIni(ini, section);
}

void TPlc::LoadFromIni(const TFastIni &ini, const QString &section)
{
    // A missing section leaves the controller unchanged. Each key's default is the current value,
    // so absent keys keep it, except Type, whose absence selects C-script.
    if (!ini.SectionExists(section))
        return;

    m_name = ini.ReadString(section, QStringLiteral("Name"), m_name);
    m_ip = ini.ReadString(section, QStringLiteral("IP"), m_ip);
    m_state->SetIp(m_ip);

    const int x = ini.ReadInteger(section, QStringLiteral("X"), m_icon->Left());
    const int y = ini.ReadInteger(section, QStringLiteral("Y"), m_icon->Top());
    // Goes through SetPosition so that the icon also moves and comes to the front.
    SetPosition(x, y);

    m_folder = ini.ReadString(section, QStringLiteral("Dir"), m_folder);

    // Exactly "FBD" or "KOR"; anything else, a missing key too, is Z-Urirez.
    const QString type = ini.ReadString(section, QStringLiteral("Type"), QString());
    if (type == QLatin1String("FBD"))
        m_type = ptFbd;
    else if (type == QLatin1String("KOR"))
        m_type = ptKor;
    else
        m_type = ptCScript;
    m_state->Type = m_type;
    UpdateIcon();

    m_active = ini.ReadBool(section, QStringLiteral("Active"), m_active);
    m_state->Active = m_active;
    m_created = ini.ReadString(section, QStringLiteral("Created"), m_created);
    m_user = ini.ReadString(section, QStringLiteral("User"), m_user);
    m_serNum = ini.ReadString(section, QStringLiteral("SerNum"), m_serNum);
    m_description = ini.ReadString(section, QStringLiteral("Description"), m_description);
    m_scale = ini.ReadInteger(section, QStringLiteral("Scale"), m_scale);

    // The watch list loads from the same section, and its area is then copied as in SetWatchList,
    // without telling the host.
    m_watchList.LoadFromIni(ini, section);
    SetCVarArea(m_watchList.Area());

    // The fields above were assigned directly rather than through the setters, so the log path,
    // hint and size are rebuilt once here.
    UpdateLogPath();
    UpdateHint();
    ApplyScale();
}

// ---------------------------------------------------------------------------
// TPlcList

TPlcList::TPlcList(TPlcHost *host)
    : m_host(host)
{
}

TPlcList::~TPlcList()
{
    Clear();
}

TPlc *TPlcList::Get(int index) const
{
    // An out-of-range index gives nullptr rather than failing.
    if (index < 0 || index >= Count())
        return nullptr;
    return m_items[size_t(index)].get();
}

int TPlcList::IndexOf(const TPlc *plc) const
{
    if (!plc)
        return -1;
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].get() == plc)
            return int(i);
    return -1;
}

TPlc *TPlcList::Add(std::unique_ptr<TPlc> plc)
{
    TPlc *p = plc.get();
    if (!p)
        return nullptr;
    // Keeping the second unique_ptr would give the controller two owners and delete it twice;
    // releasing it leaves the list's entry as the only owner.
    if (IndexOf(p) >= 0) {
        // Already owned here: the caller's pointer is the list's own.
        (void)plc.release();
        return p;
    }
    // New controllers are appended, so indices of earlier ones do not change.
    m_items.push_back(std::move(plc));
    return p;
}

std::unique_ptr<TPlc> TPlcList::Remove(TPlc *plc)
{
    // Ownership goes back to the caller without destroying the controller; nullptr when the list
    // does not hold it.
    const int index = IndexOf(plc);
    if (index < 0)
        return nullptr;
    std::unique_ptr<TPlc> taken = std::move(m_items[size_t(index)]);
    m_items.erase(m_items.begin() + index);
    return taken;
}

void TPlcList::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    // Out of the list first: a window that closes during the destruction and
    // looks the controller up must not find it half destroyed.
    std::unique_ptr<TPlc> dying = std::move(m_items[size_t(index)]);
    m_items.erase(m_items.begin() + index);
    dying.reset();
}

void TPlcList::DeletePlc(TPlc *plc)
{
    // An unknown controller gives index -1, which Delete ignores.
    Delete(IndexOf(plc));
}

void TPlcList::Clear()
{
    // Deletion goes through Delete one at a time, so each controller leaves the list before its
    // destructor runs.
    while (!m_items.empty())
        Delete(0);
}

int TPlcList::IndexOfIp(const QString &ip) const
{
    // An empty address never matches. The name and folder searches below have no such check, so an
    // empty name finds a controller whose name is empty.
    if (ip.isEmpty())
        return -1;
    for (size_t i = 0; i < m_items.size(); ++i)
        if (SameAnsiText(m_items[i]->Ip(), ip))
            return int(i);
    return -1;
}

TPlc *TPlcList::FindByIp(const QString &ip, const TPlc *except) const
{
    if (ip.isEmpty())
        return nullptr;
    for (const auto &plc : m_items)
        if (plc.get() != except && SameAnsiText(plc->Ip(), ip))
            return plc.get();
    return nullptr;
}

TPlc *TPlcList::FindByName(const QString &name, const TPlc *except) const
{
    for (const auto &plc : m_items)
        if (plc.get() != except && SameAnsiText(plc->Name(), name))
            return plc.get();
    return nullptr;
}

TPlc *TPlcList::FindByFolder(const QString &folder, const TPlc *except) const
{
    for (const auto &plc : m_items)
        if (plc.get() != except && SameAnsiText(plc->Folder(), folder))
            return plc.get();
    return nullptr;
}

TPlc *TPlcList::FindByIcon(const TPlcIconView *icon) const
{
    if (!icon)
        return nullptr;
    for (const auto &plc : m_items)
        if (plc->Icon() == icon)
            return plc.get();
    return nullptr;
}

TPlc *TPlcList::FindById(std::uint64_t id) const
{
    // The id comes from each controller's shared state, so a session that holds only that state
    // can lead back to its controller.
    for (const auto &plc : m_items)
        if (plc->State()->Id() == id)
            return plc.get();
    return nullptr;
}

TPlc *TPlcList::FindOrAddByIp(const QString &ip)
{
    // A controller already at this address, ignoring case, is reused. Two ini sections with one
    // address therefore load into one controller, the later section overwriting the earlier.
    if (TPlc *found = FindByIp(ip))
        return found;
    auto plc = std::make_unique<TPlc>(m_host);
    plc->SetIp(ip);  // also builds the hint and sizes the icon
    TPlc *p = plc.get();
    m_items.push_back(std::move(plc));
    return p;
}

void TPlcList::LoadFromIni(const TFastIni &ini)
{
    // Sections are read in order PLC0, PLC1 and so on.
    Clear();
    // The numbering must be without gaps: the first missing section, or one
    // without an address, ends the list.
    for (int n = 0;; ++n) {
        const QString section = QStringLiteral("PLC") + QString::number(n);
        if (!ini.SectionExists(section))
            break;
        const QString ip = ini.ReadString(section, QStringLiteral("IP"), QString());
        if (ip.isEmpty())
            break;
        FindOrAddByIp(ip)->LoadFromIni(ini, section);
    }
}

void TPlcList::UpdateIcons()
{
    for (const auto &plc : m_items)
        plc->UpdateIcon();
}

void TPlcList::FillNames(QStringList &names) const
{
    for (const auto &plc : m_items)
        names.append(plc->Name());
}

void TPlcList::FillTitles(QStringList &titles) const
{
    for (const auto &plc : m_items)
        titles.append(plc->GetTitle());
}

// With reachableOnly false every controller of the type counts; with it true, only those marked
// reachable.
int TPlcList::CountType(int type, bool reachableOnly) const
{
    int count = 0;
    for (const auto &plc : m_items)
        if (plc->Type() == type && (!reachableOnly || plc->Reachable()))
            ++count;
    return count;
}

int TPlcList::CountFbd() const { return CountType(ptFbd, false); }
int TPlcList::CountReachableFbd() const { return CountType(ptFbd, true); }
int TPlcList::CountCScript() const { return CountType(ptCScript, false); }
int TPlcList::CountReachableCScript() const { return CountType(ptCScript, true); }
int TPlcList::CountKor() const { return CountType(ptKor, false); }
int TPlcList::CountReachableKor() const { return CountType(ptKor, true); }
