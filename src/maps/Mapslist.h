#pragma once

// The project's maps: one TMapItem per map, all held by the one global
// TMapsList `MapsList` in the order of the main window's map pages.
//
// API in brief (user-interface thread only):
//   MapsList.FindOrAdd(sheet, name)  the map record for a new tab sheet; its
//                                    TFrameMap is made on the sheet. A name
//                                    that another map (on another sheet)
//                                    already has is made unique ("Name (2)")
//                                    with a warning box, so every map folder
//                                    keeps its own record and page.
//   map->SetFolder(folder, &why)     refuses ".", "..", separators (why says so)
//   map->SetPage(sheet), map->Frame(), map->Plcs(), map->GetFolderPath()
//   ReadMapName(ini) (maps/Mapfile.h), map->LoadFromIni(ini),
//   map->Frame()->RestartMapThread() open a map (in that order)
//   map->SaveToFile(&error)          writes map.ini whole (temporary file and
//                                    rename); false + error text on failure.
//                                    map->SaveToIni(ini) for an open TFastIni.
//   MapsList.Clear() / Delete(i) / DestroyAll()   free maps, their pages,
//                                    threads and tab sheets
//   TMapsList::GetModified() / SetModified(bool)   the project's modified flag
//   MapsList.IndexOfName / IndexOfFolder / FindByPage / FindByFrameOwner /
//     FindByFrame / FindByPlc / FindByParam / FindByButton / FindByCaption /
//     FindParamById / FindPlcById / FindPlcByIp / ByName / ByFolder
//   MapsList.CountFbdPlcs() ... CountReachableKorPlcs()   status bar totals
//   MapsList.CreateFolders(), SetPlcScale(s), UpdatePlcIcons()
//   MapsList.SetPlcIconStyleSource(fn)  where the project's icon style comes from
//   MapsList is also a TPlcFinder and a TParamValueReceiver (plc/Workerresults.h)
//   Parameter broadcasts (ResolveParamPlcs, RequestParamValues, ApplyPlcIp,
//   ApplyPlcActive, Relink...) reach every page; the parameter boxes fill them
//   in. A value (SetParam...ById) goes straight to the one box of its Id.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "maps/Mapfile.h"
#include "params/Paramproject.h"
#include "plc/Workerresults.h"

class QObject;
class TCScriptVarList;
class TFastIni;
class TFrameMap;
class TMapButton;
class TMapButtonList;
class TMapCaption;
class TMapCaptionList;
class TParameter;
class TPlc;
class TPlcList;

// One map of the project: its name, its folder inside the project folder, its
// background picture and carried texts, its page and the tab sheet that
// shows the page.
class TMapItem
{
public:
    // Makes the map's page on owner (the new tab sheet), filling it. Page()
    // is left for the caller to set.
    TMapItem(QWidget *owner, const QString &name);
    // Destroys the page (which stops its map thread first), then the tab
    // sheet it lay on.
    ~TMapItem();

    TMapItem(const TMapItem &) = delete;
    TMapItem &operator=(const TMapItem &) = delete;

    const QString &Name() const { return m_header.Name; }
    void SetName(const QString &name) { m_header.Name = name; }

    // Name of the map's folder in the project folder; not kept in map.ini.
    const QString &Folder() const { return m_folder; }
    // Takes the name when it is one path component (IsValidMapFolder);
    // otherwise keeps the old one and returns false with why filled.
    bool SetFolder(const QString &folder, QString *why = nullptr);

    const QString &Picture() const { return m_header.Picture; }
    void SetPicture(const QString &picture) { m_header.Picture = picture; }
    double PictureScale() const { return m_header.PictureScale; }
    void SetPictureScale(double scale) { m_header.PictureScale = scale; }
    const QString &User() const { return m_header.User; }
    const QString &Created() const { return m_header.Created; }
    const QString &Version() const { return m_header.Version; }
    const QString &Description() const { return m_header.Description; }
    const TMapHeader &Header() const { return m_header; }

    // The page; none only once Qt destroyed it with its tab sheet.
    TFrameMap *Frame() const { return m_frameAlive ? m_frame : nullptr; }
    // The component the page was made on.
    QWidget *FrameOwner() const { return m_owner; }
    QWidget *Page() const { return m_page; }
    void SetPage(QWidget *page) { m_page = page; }

    // The page's controllers, buttons and captions; none without a page.
    TPlcList *Plcs() const;
    TMapButtonList *Buttons() const;
    TMapCaptionList *Captions() const;
    // What deleting the map would take: its elements, and the entries of its
    // folder on disk that are neither map.ini nor a controller's folder.
    TMapContents Contents() const;

    // GetProjectDir() + Folder + "/"; not created. Empty while the folder
    // name is not valid.
    QString GetFolderPath() const;
    // GetFolderPath() + "map.ini"; empty while the folder name is not valid.
    QString MapFilePath() const;

    // Every controller of the map takes the icon scale (0..3) at once.
    void SetPlcScale(int scale);

    // The whole map: "MAP", then "PLC0..", "Param0..", "Btn0.." and "Cap0.."
    // in list order. ini should start empty.
    void SaveToIni(TFastIni &ini) const;
    // Everything but "Name"; fills the page (controllers, parameter boxes,
    // buttons, captions, background). The boxes are linked to their
    // controllers afterwards, once every map is loaded
    // (MapsList.ResolveParamPlcs).
    void LoadFromIni(const TFastIni &ini);
    // Writes MapFilePath() from scratch, whole: a temporary file renamed over
    // the old one, so a failed save leaves the old file. False: error says
    // why (the folder name, or the file system's answer).
    bool SaveToFile(QString *error = nullptr) const;

private:
    TMapHeader m_header;
    QString m_folder;
    QPointer<QWidget> m_owner;
    TFrameMap *m_frame = nullptr;
    QPointer<QWidget> m_frameAlive;   // the same page, cleared when Qt frees it
    QPointer<QWidget> m_page;
};

// What a value read by a map thread for an Id reaches: the parameter box of
// that Id. Chart lines, once they take their values by Id, get their place
// here beside the box.
struct TValueTargets
{
    TParameter *Box = nullptr;
};

// The maps of the open project, in page order. Exactly one exists: MapsList.
// It is the finder through which the map threads' results find their
// controller again, and the receiver of the parameter values.
class TMapsList : public TPlcFinder, public TParamValueReceiver
{
public:
    TMapsList();
    // Frees what is left while an application object still exists.
    ~TMapsList() override;

    TMapsList(const TMapsList &) = delete;
    TMapsList &operator=(const TMapsList &) = delete;

    int Count() const { return int(m_maps.size()); }
    // None when index < 0 or index >= Count().
    TMapItem *Get(int index) const;
    // Position of that very map, -1 when absent.
    int IndexOf(const TMapItem *map) const;

    // The project's modified flag (maps, controllers, boxes, buttons,
    // captions); a class-level flag.
    static bool GetModified();
    static void SetModified(bool modified);

    // Destroys every map, first to last (page, thread, tab sheet), and
    // empties the list.
    void Clear();
    // Destroys the map at index; an index out of range is ignored.
    void Delete(int index);
    // At program end, before the application object goes.
    void DestroyAll() { Clear(); }

    // The map named name whose page was made on owner; else a new map on
    // owner, appended. When another map already has the name, the new map
    // gets the first free "name (n)" and a warning box says so: two map
    // folders whose files hold one name keep two records and two pages.
    TMapItem *FindOrAdd(QWidget *owner, const QString &name);

    // Exact compare, letter case counts; -1 / none when absent.
    int IndexOfName(const QString &name) const;
    int IndexOfFolder(const QString &folder) const;
    TMapItem *FindByPage(const QWidget *page) const;
    TMapItem *FindByFrameOwner(const QObject *owner) const;
    TMapItem *FindByFrame(const TFrameMap *frame) const;
    // The map whose controller list holds that very object; none for none.
    TMapItem *FindByPlc(const TPlc *plc) const;
    // The map whose parameter list holds that very box; none for none.
    TMapItem *FindByParam(const TParameter *box) const;
    // The map whose button or caption list holds that very element; none for
    // none (also for one deleted and held by an undo step).
    TMapItem *FindByButton(const TMapButton *button) const;
    TMapItem *FindByCaption(const TMapCaption *caption) const;
    // The box with that Id on any map (should two share it, the first, maps
    // in order); none when none has it. One look-up while no box came or
    // went.
    TParameter *FindParamById(qint32 id) const;

    // The controller whose shared state block has that id (results of the
    // map threads find their controller again by it); none when gone.
    TPlc *FindPlcById(std::uint64_t id) override;
    // Over the maps in order; none when none matches or the text is empty
    // (FindPlcByIp). The excepted controller is skipped.
    TPlc *FindPlcByIp(const QString &ip, const TPlc *except = nullptr) const;
    TPlc *FindPlcByName(const QString &name, const TPlc *except = nullptr) const;
    TPlc *FindPlcByFolder(const QString &folder, const TPlc *except = nullptr) const;

    // Each clears the list first.
    void FillNames(QStringList &names) const;
    void FillPlcNames(QStringList &names) const;
    void FillPlcTitles(QStringList &titles) const;

    // Makes every map folder and, inside, every controller folder that is
    // missing. Names that are not one path component are passed over, as
    // are folders that cannot be made; false when any was.
    bool CreateFolders() const;

    void SetPlcScale(int scale);
    // Every controller picks its picture again (after the icon style changed).
    void UpdatePlcIcons();

    // The open project's controller icon style; the main window installs
    // where it comes from. Without a source: 0 (simple).
    int PlcIconStyle() const;
    void SetPlcIconStyleSource(std::function<int()> source) { m_iconStyle = std::move(source); }

    int CountFbdPlcs() const;
    int CountCScriptPlcs() const;
    int CountKorPlcs() const;
    int CountReachableFbdPlcs() const;
    int CountReachableCScriptPlcs() const;
    int CountReachableKorPlcs() const;

    // --- passed to every page's parameter boxes ----------------------------
    void ResolveParamPlcs();
    void RequestParamValues();
    // A value for the box of that Id (FindParamById); for an Id that no box
    // has, nothing.
    void SetParamFloatById(std::int32_t id, float value) override;
    void SetParamUnknownById(std::int32_t id) override;
    void SetParamCVarRawById(std::int32_t id, quint32 raw) override;
    void SetParamLmrRawById(std::int32_t id, quint32 raw) override;
    void SetParamDoubleById(std::int32_t id, double value) override;
    void SetParamTextById(std::int32_t id, const QString &text) override;
    void ApplyPlcIp(TPlc *plc);
    void ApplyPlcActive(TPlc *plc);
    void RelinkControlPoints(TPlc *plc, const TControlPointList &points) override;
    void RelinkSetPoints(TPlc *plc, const TSetPointList &points) override;
    void RelinkCScriptVars(TPlc *plc, const TCScriptVarList &vars);

private:
    // Every page, in map order.
    void ForEachFrame(const std::function<void(TFrameMap &)> &fn) const;
    int CountPlcs(int (TPlcList::*count)() const) const;
    // The index brought up to date: rebuilt from the maps' lists whenever a
    // box came or went anywhere since (TParameterList::Generation), so it
    // never holds a box that left its list.
    const std::unordered_map<qint32, TValueTargets> &ValueTargets() const;
    void ForgetValueTargets() { m_targetsValid = false; }

    std::vector<std::unique_ptr<TMapItem>> m_maps;
    // What the windows of values reach the project through (installed while
    // this list exists).
    std::unique_ptr<TParamProject> m_paramProject;
    std::function<int()> m_iconStyle;
    // Map threads answer every box about once a second: each answer finds
    // its target here by Id instead of asking every box of every map.
    mutable std::unordered_map<qint32, TValueTargets> m_targets;
    mutable std::uint64_t m_targetsGeneration = 0;
    mutable bool m_targetsValid = false;
};

extern TMapsList MapsList;

// MapsList.FindByFrame(frame).
TMapItem *FindMapByFrame(const TFrameMap *frame);
