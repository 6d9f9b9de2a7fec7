#pragma once

class QString;
class TFrameMap;
class TMapItem;
class TPlc;

// What the map pages and the windows above them ask of the window that shows
// the maps as tab sheets. The main window implements it and installs itself
// when it is made; with none installed the steps below do nothing. UI thread
// only.
class TMapsHost
{
public:
    virtual ~TMapsHost() = default;
    // The map whose page is the active tab sheet; none when there is none.
    virtual TMapItem *GetCurrentMap() const = 0;
    // Index of the active map page; -1 when none.
    virtual int ActivePageIndex() const = 0;
    // Activates that page when it exists; otherwise nothing.
    virtual void ActivatePage(int index) = 0;
    // Saves everything of the open project; true when every file was
    // written.
    virtual bool SaveProject() = 0;
    // The controller whose FBD program a map thread is about to write.
    virtual void SetWritingPlc(const TPlc *plc) = 0;
    // The new-controller dialog of the active map page with ip preset and the
    // kind 0 FBD, 1 Z-Urirez, 2 KOR (any other value leaves the dialog's
    // choice). The controller made; none when no map page is active, the
    // dialog was cancelled or the address is on the map already.
    virtual TPlc *AddPlcToCurrentMap(const QString &ip, int type) = 0;
};

// Installs host (not owned; null uninstalls).
void SetMapsHost(TMapsHost *host);
TMapsHost *MapsHost();

// The page of the host's current map; none when there is none.
TFrameMap *CurrentMapPage();
// Index of the active map page; -1 when none.
int GetActivePageIndex();
// Activates that page when 0 <= index < number of pages; otherwise nothing.
void SetActivePageIndex(int index);
// Saves the open project (the map page, moves of controllers and the source
// import save through it).
void SaveCurrentProject();
// Replaces LocalInterfaceAddress and hands it to every running map thread:
// their connections and sockets opened from now on use it, open ones keep
// their own.
void ApplyLocalInterfaceAddress(const QString &address);
