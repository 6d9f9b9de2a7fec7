/*
 * Keeps the project's maps as owned TMapItem records in the global MapsList. Each record ties a
 * map header and folder name to the TFrameMap page it makes on its tab sheet. TMapItem writes and
 * reads map.ini by saving its header through the Mapfile helpers and letting the page's
 * controller, parameter, button and caption lists save and load their own sections. TMapsList
 * finds maps and controllers across all pages, counts controllers, sends commands to every page,
 * and routes parameter readings by Id through a cached table. ForgetValueTargets is called after
 * each map is added or removed, and a TMapsParamProject installed by the constructor lets the
 * parameter windows reach these maps.
 */
#include "maps/Mapslist.h"

#include <QCoreApplication>
#include <QDir>

#include "maps/Mapshost.h"
#include "maps/Ufrmap.h"
#include "maps/Umapbutton.h"
#include "maps/Umapcaption.h"
#include "params/Tparam.h"
#include "params/Tparamlist.h"
#include "plc/Plc.h"
#include "shell/Dialogs.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/Funcpos.h"

TMapsList MapsList;

namespace {

// One flag for the whole program, read and set through TMapsList::GetModified and SetModified,
// which the adapter below calls without an object.
bool g_mapsModified = false;

// Index 0 gives "PLC0". Controllers are saved under sections numbered by their position in the
// list.
QString PlcSection(int index)
{
    return QStringLiteral("PLC") + QString::number(index);
}

} // namespace

// ---------------------------------------------------------------------------
// TMapItem

TMapItem::TMapItem(QWidget *owner, const QString &name)
    : m_owner(owner)
{
    m_header.Name = name;
    // Each map makes its page at construction, on the owner it was given.
    m_frame = new TFrameMap(owner);
    m_frameAlive = m_frame;
}

TMapItem::~TMapItem()
{
    // The tab sheet may already be gone with its window; QPointer knows.
    QPointer<QWidget> owner = m_owner;
    // The page is deleted before the tab sheet that holds it.
    if (TFrameMap *frame = Frame())
        delete frame;
    m_frame = nullptr;
    if (owner)
        delete owner.data();
}

bool TMapItem::SetFolder(const QString &folder, QString *why)
{
    // An empty name is a map without a folder, which saving refuses; any
    // other name must stay inside the project folder.
    if (!folder.isEmpty() && !IsValidMapFolder(folder, why))
        return false;
    // On refusal, m_folder keeps its old value.
    m_folder = folder;
    return true;
}

TPlcList *TMapItem::Plcs() const
{
    TFrameMap *frame = Frame();
    return frame ? frame->Plcs() : nullptr;
}

TMapButtonList *TMapItem::Buttons() const
{
    TFrameMap *frame = Frame();
    return frame ? frame->Buttons() : nullptr;
}

TMapCaptionList *TMapItem::Captions() const
{
    TFrameMap *frame = Frame();
    return frame ? frame->Captions() : nullptr;
}

TMapContents TMapItem::Contents() const
{
    TMapContents contents;
    QStringList plcFolders;
    if (const TFrameMap *frame = Frame()) {
        contents.Plcs = frame->Plcs()->Count();
        contents.Params = frame->Params()->Count();
        contents.Buttons = frame->Buttons()->Count();
        contents.Captions = frame->Captions()->Count();
        // Only controllers that have a folder name count toward the map's own folders. Two
        // controllers, one with folder "A" and one with none, give ["A"].
        for (int i = 0; i < contents.Plcs; ++i)
            if (const QString folder = frame->Plcs()->Get(i)->Folder(); !folder.isEmpty())
                plcFolders << folder;
    }
    // This runs even without a page; the counts then stay 0, but the folder is still listed.
    contents.ForeignEntries = ForeignMapFolderEntries(GetFolderPath(), plcFolders);
    return contents;
}

QString TMapItem::GetFolderPath() const
{
    // An invalid or empty folder gives an empty path. MapFilePath turns it into an empty file
    // path, and ForeignMapFolderEntries into an empty list.
    if (!IsValidMapFolder(m_folder))
        return {};
    return GetProjectDir() + m_folder + QLatin1Char('/');
}

QString TMapItem::MapFilePath() const
{
    const QString folder = GetFolderPath();
    return folder.isEmpty() ? QString() : folder + QString::fromUtf16(kMapFileName);
}

void TMapItem::SetPlcScale(int scale)
{
    TPlcList *plcs = Plcs();
    if (!plcs)
        return;
    // Each controller gets the new scale and then applies it.
    for (int i = 0; i < plcs->Count(); ++i) {
        TPlc *plc = plcs->Get(i);
        plc->SetScale(scale);
        plc->ApplyScale();
    }
}

void TMapItem::SaveToIni(TFastIni &ini) const
{
    // The header comes first, then PLC0, PLC1, … in list order, then parameters, buttons and
    // captions.
    SaveMapHeader(ini, m_header);
    if (TPlcList *plcs = Plcs()) {
        for (int i = 0; i < plcs->Count(); ++i)
            plcs->Get(i)->SaveToIni(ini, PlcSection(i));
    }
    if (TFrameMap *frame = Frame()) {
        frame->Params()->SaveToIni(ini);
        frame->Buttons()->SaveToIni(ini);
        frame->Captions()->SaveToIni(ini);
    }
}

void TMapItem::LoadFromIni(const TFastIni &ini)
{
    LoadMapHeader(ini, m_header);
    TFrameMap *frame = Frame();
    if (!frame)
        return;
    // A freshly made map has no controllers; its list is left alone when the
    // file has none.
    if (ini.SectionExists(PlcSection(0)))
        frame->Plcs()->LoadFromIni(ini);
    // Parameters are likewise loaded only when the file has their first section.
    if (ini.SectionExists(QStringLiteral("Param0")))
        frame->Params()->LoadFromIni(ini);
    // Buttons and captions always load. Each wiring step follows its load, so it covers the
    // elements just read.
    frame->Buttons()->LoadFromIni(frame->Canvas, ini);
    frame->WireButtonEvents();
    frame->Captions()->LoadFromIni(frame->Canvas, ini);
    frame->WireCaptionEvents();
    // A missing or unreadable picture leaves the page without background;
    // the map keeps the name it read.
    frame->SetBackground(m_header.Picture, m_header.PictureScale);
}

bool TMapItem::SaveToFile(QString *error) const
{
    QString why;
    // The folder is checked first because MapFilePath is empty for a bad folder name.
    if (!IsValidMapFolder(m_folder, &why)) {
        if (error)
            *error = why;
        return false;
    }
    TFastIni ini(MapFilePath(), true);
    SaveToIni(ini);
    // On a failed write, error takes the ini's own error text; on success it is left alone.
    if (!ini.Save()) {
        if (error)
            *error = ini.LastError();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// TMapsList

namespace {

// The open project for the windows of values: the controllers of these maps
// and the page of the map the main window shows.
class TMapsParamProject : public TParamProject
{
public:
    explicit TMapsParamProject(TMapsList &maps) : m_maps(maps) {}

    TPlc *FindPlcById(std::uint64_t id) const override { return m_maps.FindPlcById(id); }
    TPlc *FindPlcByIp(const QString &ip) const override { return m_maps.FindPlcByIp(ip); }
    TPlc *FindPlcByName(const QString &name) const override { return m_maps.FindPlcByName(name); }
    QStringList PlcNames() const override
    {
        QStringList names;
        m_maps.FillPlcNames(names);
        return names;
    }
    QStringList PlcTitles() const override
    {
        QStringList titles;
        m_maps.FillPlcTitles(titles);
        return titles;
    }
    void SetModified() override { TMapsList::SetModified(true); }
    // The chain goes controller → map → page → thread, and a null at any step gives null.
    TMapThread *MapThreadOf(const TPlc *plc) const override
    {
        const TMapItem *map = plc ? m_maps.FindByPlc(plc) : nullptr;
        const TFrameMap *page = map ? map->Frame() : nullptr;
        return page ? page->Thread() : nullptr;
    }
    TValuePage *CurrentPage() const override
    {
        return CurrentMapPage();
    }

private:
    TMapsList &m_maps;
};

} // namespace

TMapsList::TMapsList() : m_paramProject(std::make_unique<TMapsParamProject>(*this))
{
    // The adapter is installed as the parameter project as soon as the list exists.
    SetParamProject(m_paramProject.get());
}

TMapsList::~TMapsList()
{
    // It is uninstalled only if it is still the installed one, so a project installed later is
    // left in place.
    if (ParamProject() == m_paramProject.get())
        SetParamProject(nullptr);
    // Pages are widgets: they can only be freed while the application object
    // exists. DestroyAll runs before it goes; whatever is left after that is
    // left to the end of the process.
    if (!QCoreApplication::instance()) {
        for (auto &map : m_maps)
            (void)map.release();
        m_maps.clear();
        return;
    }
    // Clear frees every map while the application object still exists.
    Clear();
}

TMapItem *TMapsList::Get(int index) const
{
    // Out-of-range indexes, negative ones included, give null.
    if (index < 0 || index >= Count())
        return nullptr;
    return m_maps[size_t(index)].get();
}

int TMapsList::IndexOf(const TMapItem *map) const
{
    for (int i = 0; i < Count(); ++i) {
        if (m_maps[size_t(i)].get() == map)
            return i;
    }
    return -1;
}

bool TMapsList::GetModified()
{
    return g_mapsModified;
}

void TMapsList::SetModified(bool modified)
{
    g_mapsModified = modified;
}

void TMapsList::Clear()
{
    // First to last; each map leaves the list before it is destroyed, so
    // nothing reached through MapsList during the destruction finds it.
    while (!m_maps.empty()) {
        std::unique_ptr<TMapItem> map = std::move(m_maps.front());
        m_maps.erase(m_maps.begin());
        // The targets are dropped after the map leaves the list and before it is destroyed, so no
        // table built during destruction includes it.
        ForgetValueTargets();
        map.reset();
    }
}

void TMapsList::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    // Same order as Clear: remove, forget targets, then destroy.
    std::unique_ptr<TMapItem> map = std::move(m_maps[size_t(index)]);
    m_maps.erase(m_maps.begin() + index);
    ForgetValueTargets();
    map.reset();
}

TMapItem *TMapsList::FindOrAdd(QWidget *owner, const QString &name)
{
    for (const auto &map : m_maps) {
        // A match needs both the name and the owner. The same name on another tab sheet falls
        // through to renaming.
        if (map->Name() == name && map->FrameOwner() == owner)
            return map.get();
    }
    // Handing an existing map to a new tab sheet would give it another
    // folder and an empty page, and the first folder's map would be lost at
    // the next save: a second map of that name gets a name of its own.
    const QString unique = MakeUniqueMapName(name, [this](const QString &n) { return IndexOfName(n) >= 0; });
    // With "Boiler" on tab sheet A, FindOrAdd(B, "Boiler") shows this notice and adds "Boiler
    // (2)".
    if (unique != name) {
        ShowMessageOk(FindOwnerForm(owner),
                      QStringLiteral("Карта с именем \"") + name
                          + QStringLiteral("\" уже есть в проекте.\nЕщё одна карта с этим именем получает имя \"")
                          + unique + QStringLiteral("\"."),
                      QStringLiteral("Внимание"));
    }
    // New maps are appended, so indexes of existing maps do not change.
    m_maps.push_back(std::make_unique<TMapItem>(owner, unique));
    ForgetValueTargets();
    return m_maps.back().get();
}

int TMapsList::IndexOfName(const QString &name) const
{
    for (int i = 0; i < Count(); ++i) {
        if (m_maps[size_t(i)]->Name() == name)
            return i;
    }
    return -1;
}

int TMapsList::IndexOfFolder(const QString &folder) const
{
    for (int i = 0; i < Count(); ++i) {
        // The comparison is exact, so an empty folder matches the first map that has none.
        if (m_maps[size_t(i)]->Folder() == folder)
            return i;
    }
    return -1;
}

TMapItem *TMapsList::FindByPage(const QWidget *page) const
{
    for (const auto &map : m_maps) {
        if (map->Page() == page)
            return map.get();
    }
    return nullptr;
}

TMapItem *TMapsList::FindByFrameOwner(const QObject *owner) const
{
    for (const auto &map : m_maps) {
        // A map without a page never matches, even if its owner does.
        if (map->Frame() && map->FrameOwner() == owner)
            return map.get();
    }
    return nullptr;
}

TMapItem *TMapsList::FindByFrame(const TFrameMap *frame) const
{
    if (!frame)
        return nullptr;
    for (const auto &map : m_maps) {
        if (map->Frame() == frame)
            return map.get();
    }
    return nullptr;
}

TMapItem *TMapsList::FindByPlc(const TPlc *plc) const
{
    if (!plc)
        return nullptr;
    for (const auto &map : m_maps) {
        const TPlcList *plcs = map->Plcs();
        if (plcs && plcs->IndexOf(plc) >= 0)
            return map.get();
    }
    return nullptr;
}

TMapItem *TMapsList::FindByParam(const TParameter *box) const
{
    if (!box)
        return nullptr;
    for (const auto &map : m_maps) {
        const TFrameMap *frame = map->Frame();
        if (frame && frame->Params() && frame->Params()->IndexOf(box) >= 0)
            return map.get();
    }
    return nullptr;
}

TMapItem *TMapsList::FindByButton(const TMapButton *button) const
{
    if (!button)
        return nullptr;
    for (const auto &map : m_maps) {
        const TMapButtonList *buttons = map->Buttons();
        if (buttons && buttons->IndexOf(button) >= 0)
            return map.get();
    }
    return nullptr;
}

TMapItem *TMapsList::FindByCaption(const TMapCaption *caption) const
{
    if (!caption)
        return nullptr;
    for (const auto &map : m_maps) {
        const TMapCaptionList *captions = map->Captions();
        if (captions && captions->IndexOf(caption) >= 0)
            return map.get();
    }
    return nullptr;
}

const std::unordered_map<qint32, TValueTargets> &TMapsList::ValueTargets() const
{
    const std::uint64_t generation = TParameterList::Generation();
    // The cached table is reused while it is valid and the parameter list generation is unchanged.
    if (m_targetsValid && m_targetsGeneration == generation)
        return m_targets;
    m_targets.clear();
    for (const auto &map : m_maps) {
        const TFrameMap *frame = map->Frame();
        const TParameterList *params = frame ? frame->Params() : nullptr;
        if (!params)
            continue;
        for (int i = 0; i < params->Count(); ++i) {
            TParameter *box = params->Get(i);
            // An Id already taken keeps its first box, maps in order.
            m_targets.try_emplace(box->Id(), TValueTargets{box});
        }
    }
    // The generation is stored with the table, so the next change to it forces a rebuild.
    m_targetsGeneration = generation;
    m_targetsValid = true;
    return m_targets;
}

TParameter *TMapsList::FindParamById(qint32 id) const
{
    const auto &targets = ValueTargets();
    const auto it = targets.find(id);
    // An Id that is not in the table gives null.
    return it == targets.end() ? nullptr : it->second.Box;
}

TPlc *TMapsList::FindPlcById(std::uint64_t id)
{
    for (const auto &map : m_maps) {
        if (const TPlcList *plcs = map->Plcs()) {
            if (TPlc *plc = plcs->FindById(id))
                return plc;
        }
    }
    return nullptr;
}

TPlc *TMapsList::FindPlcByIp(const QString &ip, const TPlc *except) const
{
    // A blank or whitespace-only address never matches a controller.
    if (ip.trimmed().isEmpty())
        return nullptr;
    for (const auto &map : m_maps) {
        if (const TPlcList *plcs = map->Plcs()) {
            if (TPlc *plc = plcs->FindByIp(ip, except))
                return plc;
        }
    }
    return nullptr;
}

TPlc *TMapsList::FindPlcByName(const QString &name, const TPlc *except) const
{
    for (const auto &map : m_maps) {
        if (const TPlcList *plcs = map->Plcs()) {
            if (TPlc *plc = plcs->FindByName(name, except))
                return plc;
        }
    }
    return nullptr;
}

TPlc *TMapsList::FindPlcByFolder(const QString &folder, const TPlc *except) const
{
    for (const auto &map : m_maps) {
        if (const TPlcList *plcs = map->Plcs()) {
            if (TPlc *plc = plcs->FindByFolder(folder, except))
                return plc;
        }
    }
    return nullptr;
}

void TMapsList::FillNames(QStringList &names) const
{
    // The list is cleared first, then filled with one name per map in list order.
    names.clear();
    for (const auto &map : m_maps)
        names.append(map->Name());
}

void TMapsList::FillPlcNames(QStringList &names) const
{
    names.clear();
    for (const auto &map : m_maps) {
        if (const TPlcList *plcs = map->Plcs())
            plcs->FillNames(names);
    }
}

void TMapsList::FillPlcTitles(QStringList &titles) const
{
    titles.clear();
    for (const auto &map : m_maps) {
        if (const TPlcList *plcs = map->Plcs())
            plcs->FillTitles(titles);
    }
}

bool TMapsList::CreateFolders() const
{
    bool all = true;
    for (const auto &map : m_maps) {
        const QString mapDir = map->GetFolderPath();
        // A map without a valid folder, or one whose folder cannot be made, marks the result as
        // failed. The other maps are still processed, and that map's controller folders are
        // skipped.
        if (mapDir.isEmpty() || !QDir().mkpath(mapDir)) {
            all = false;
            continue;
        }
        const TPlcList *plcs = map->Plcs();
        if (!plcs)
            continue;
        for (int i = 0; i < plcs->Count(); ++i) {
            const QString folder = plcs->Get(i)->Folder();
            if (folder.isEmpty())
                continue;
            // Controller folder names must also be one path component; mkpath also creates any
            // missing parents.
            if (!IsOnePathComponent(folder) || !QDir().mkpath(mapDir + folder))
                all = false;
        }
    }
    return all;
}

void TMapsList::SetPlcScale(int scale)
{
    for (const auto &map : m_maps)
        map->SetPlcScale(scale);
}

void TMapsList::UpdatePlcIcons()
{
    for (const auto &map : m_maps) {
        if (TPlcList *plcs = map->Plcs())
            plcs->UpdateIcons();
    }
}

int TMapsList::PlcIconStyle() const
{
    // 0 when no style callback is set.
    return m_iconStyle ? m_iconStyle() : 0;
}

// The pointer to member lets one loop serve all six counts. Maps without a page add nothing to the
// total.
int TMapsList::CountPlcs(int (TPlcList::*count)() const) const
{
    int total = 0;
    for (const auto &map : m_maps) {
        if (const TPlcList *plcs = map->Plcs())
            total += (plcs->*count)();
    }
    return total;
}

int TMapsList::CountFbdPlcs() const { return CountPlcs(&TPlcList::CountFbd); }
int TMapsList::CountCScriptPlcs() const { return CountPlcs(&TPlcList::CountCScript); }
int TMapsList::CountKorPlcs() const { return CountPlcs(&TPlcList::CountKor); }
int TMapsList::CountReachableFbdPlcs() const { return CountPlcs(&TPlcList::CountReachableFbd); }
int TMapsList::CountReachableCScriptPlcs() const { return CountPlcs(&TPlcList::CountReachableCScript); }
int TMapsList::CountReachableKorPlcs() const { return CountPlcs(&TPlcList::CountReachableKor); }

void TMapsList::ForEachFrame(const std::function<void(TFrameMap &)> &fn) const
{
    for (const auto &map : m_maps) {
        // Maps whose page is gone are skipped.
        if (TFrameMap *frame = map->Frame())
            fn(*frame);
    }
}

void TMapsList::ResolveParamPlcs()
{
    ForEachFrame([](TFrameMap &f) { f.ResolveParamPlcs(); });
}

void TMapsList::RequestParamValues()
{
    ForEachFrame([](TFrameMap &f) { f.RequestParamValues(); });
}

void TMapsList::SetParamFloatById(std::int32_t id, float value)
{
    // Readings for an Id no box has are dropped; the same holds for each setter below.
    if (TParameter *box = FindParamById(id))
        box->SetFloatReading(value);
}

void TMapsList::SetParamUnknownById(std::int32_t id)
{
    // Marks the box's value as unknown rather than leaving the last reading in place.
    if (TParameter *box = FindParamById(id))
        box->SetValue(UnknownValue);
}

void TMapsList::SetParamCVarRawById(std::int32_t id, quint32 raw)
{
    if (TParameter *box = FindParamById(id))
        box->SetCVarReading(raw);
}

void TMapsList::SetParamLmrRawById(std::int32_t id, quint32 raw)
{
    if (TParameter *box = FindParamById(id))
        box->SetLmrReading(raw);
}

void TMapsList::SetParamDoubleById(std::int32_t id, double value)
{
    if (TParameter *box = FindParamById(id))
        box->SetValue(value);
}

void TMapsList::SetParamTextById(std::int32_t id, const QString &text)
{
    if (TParameter *box = FindParamById(id))
        box->SetTextReading(text);
}

void TMapsList::ApplyPlcIp(TPlc *plc)
{
    ForEachFrame([&](TFrameMap &f) { f.ApplyPlcIp(plc); });
}

void TMapsList::ApplyPlcActive(TPlc *plc)
{
    ForEachFrame([&](TFrameMap &f) { f.ApplyPlcActive(plc); });
}

void TMapsList::RelinkControlPoints(TPlc *plc, const TControlPointList &points)
{
    ForEachFrame([&](TFrameMap &f) { f.RelinkControlPoints(plc, points); });
}

void TMapsList::RelinkSetPoints(TPlc *plc, const TSetPointList &points)
{
    ForEachFrame([&](TFrameMap &f) { f.RelinkSetPoints(plc, points); });
}

void TMapsList::RelinkCScriptVars(TPlc *plc, const TCScriptVarList &vars)
{
    ForEachFrame([&](TFrameMap &f) { f.RelinkCScriptVars(plc, vars); });
}

TMapItem *FindMapByFrame(const TFrameMap *frame)
{
    // A free-function form of FindByFrame on the global list; null when the frame is null or
    // unknown.
    return MapsList.FindByFrame(frame);
}
