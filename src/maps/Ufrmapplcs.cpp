// The controllers on the map page: the page as their host (their icons),
// creating a controller, opening its development environment, and a
// controller in an undo step (TUndoPlc).

#include "maps/Ufrmap.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "maps/Mapshost.h"
#include "maps/Mapslist.h"
#include "maps/Ufdevenv.h"
#include "maps/Ufrmapinternal.h"
#include "params/Ufviewnetvars.h"
#include "plc/Ufplc.h"
#include "plc/Ufplcicon.h"
#include "plc/Umapthread.h"
#include "shell/Dialogs.h"
#include "shell/Funcpos.h"
#include "shell/Funcval.h"

using namespace framemap_detail;

// ---------------------------------------------------------------------------
// TPlcHost

std::unique_ptr<TPlcIconView> TFrameMap::CreatePlcIcon()
{
    // The icon is created on the canvas, and its mouse, double-click and context-menu signals go
    // to this page's handlers. It is shown before it is returned, and ownership passes to the
    // caller as the view type.
    std::unique_ptr<TPlcIcon> icon = ::CreatePlcIcon(Canvas);
    connect(icon.get(), &TPlcIcon::MouseDown, this, &TFrameMap::PlcMouseDown);
    connect(icon.get(), &TPlcIcon::MouseMove, this, &TFrameMap::PlcMouseMove);
    connect(icon.get(), &TPlcIcon::MouseUp, this, &TFrameMap::PlcMouseUp);
    connect(icon.get(), &TPlcIcon::DblClick, this, &TFrameMap::PlcDblClick);
    connect(icon.get(), &TPlcIcon::ContextMenu, this, &TFrameMap::PlcContextMenu);
    icon->show();
    return icon;
}

// This is the folder of the map item whose frame is this page. It is empty when no map item in the
// list has this page as its frame.
QString TFrameMap::MapFolderPath() const
{
    const TMapItem *map = FindMapByFrame(this);
    return map ? map->GetFolderPath() : QString();
}

// The icon style comes from the maps list, so every page draws its controller icons in the same
// style.
int TFrameMap::PlcIconStyle() const
{
    return MapsList.PlcIconStyle();
}

void TFrameMap::AddSetCVarArea(TPlc *plc, std::uint32_t start, std::uint16_t length)
{
    // Nothing is queued without a controller or without this page's map thread. The task goes to
    // that thread's queue for the controller's state.
    if (!plc || !m_thread)
        return;
    m_thread->Tasks().AddSetCVarArea(plc->State(), std::int32_t(start), length);
}

// ---------------------------------------------------------------------------
// Controllers

namespace framemap_detail {

QWidget *IconWidget(const TPlc *plc)
{
    // The controller's icon as a widget, or null when there is no controller or its icon is not a
    // widget.
    return plc ? dynamic_cast<QWidget *>(plc->Icon()) : nullptr;
}

// Gathers the controllers of every map in list order and skips a map that has no list. TFormPlc is
// given this function so that it can compare entries with controllers on all maps, not just this
// one.
std::vector<TPlc *> AllMapPlcs()
{
    std::vector<TPlc *> all;
    for (int i = 0; i < MapsList.Count(); ++i) {
        if (const TPlcList *plcs = MapsList.Get(i)->Plcs())
            for (int j = 0; j < plcs->Count(); ++j)
                all.push_back(plcs->Get(j));
    }
    return all;
}

void ActivatePageOf(const TFrameMap *page)
{
    // Nothing happens when the page is not in the maps list; otherwise its map becomes the active
    // page.
    if (const TMapItem *map = MapsList.FindByFrame(page))
        SetActivePageIndex(MapsList.IndexOf(map));
}

} // namespace framemap_detail

namespace {

// Used when no development-environment opener is installed. The actions it passes let that
// environment save the current project and write the network variables for its editor.
void OpenDevEnvDefault(QWidget *owner, TPlc *plc)
{
    TDevEnvActions actions;
    actions.saveProject = [] { SaveCurrentProject(); };
    actions.writeNetVars = [](const QString &path) { WriteNetVarsForEditor(path); };
    ::OpenDevelopmentEnvironment(owner, plc, actions);
}

} // namespace

TPlc *TFrameMap::PopupPlc() const
{
    // The component the menu was opened on is cast to an icon view. A component that is not a
    // controller icon gives a null view to the lookup.
    return m_plcs->FindByIcon(dynamic_cast<TPlcIconView *>(PopupComponent.data()));
}

void TFrameMap::OpenDevelopmentEnvironment(TPlc *plc)
{
    if (!plc)
        return;
    if (DevEnvOpener())
        DevEnvOpener()(FindOwnerForm(this), plc);
    else
        OpenDevEnvDefault(FindOwnerForm(this), plc);
}

// --- creating ------------------------------------------------------------------

void TFrameMap::mCreatePLCClick()
{
    // CreatePlc preselects the type 3 only when it lies between ptFbd and ptKor. The empty address
    // leaves the dialog's address field as it is.
    CreatePlc(QString(), 3);
}

TPlc *TFrameMap::CreatePlc(const QString &ipText, int type)
{
    // FormPlc points at the dialog only while it is open and is cleared right after exec. The
    // dialog gets this page's list and AllMapPlcs.
    auto dialog = std::make_unique<TFormPlc>(FindOwnerForm(this), m_plcs.get(), &AllMapPlcs);
    FormPlc = dialog.get();
    if (!ipText.isEmpty())
        dialog->EditIp->setText(ipText);
    if (type >= ptFbd && type <= ptKor)
        dialog->RadioGroupType->SetItemIndex(type);
    const int result = dialog->exec();
    FormPlc = nullptr;
    if (result != mrOk)
        return nullptr;

    // The dialog keeps OK disabled for an address in use on any map; the
    // page still never makes a second controller with an address it has.
    const QString ip = dialog->EnteredIp();
    if (ip.isEmpty() || m_plcs->FindByIp(ip))
        return nullptr;

    TPlc *plc = m_plcs->FindOrAddByIp(ip);
    plc->SetName(dialog->EnteredName());
    plc->SetFolder(dialog->EnteredFolder());
    // With no type chosen in the dialog, the controller becomes ptFbd.
    plc->SetType(dialog->RadioGroupType->ItemIndex() >= 0 ? dialog->RadioGroupType->ItemIndex() : ptFbd);
    // MousePoint is the last pointer position over the canvas, which ScrollBox1MouseMove updates.
    plc->SetPosition(MousePoint.x(), MousePoint.y());
    plc->SetActive(dialog->CheckBoxActive->isChecked());
    plc->SetUser(dialog->EditUser->text().trimmed());
    plc->SetDescription(LinesToIniText(dialog->MemoDescription->toPlainText()));
    plc->Refresh();
    TMapsList::SetModified(true);

    // The session is added after all the fields are set, so the map thread sees the final address.
    AddPlcSession(plc);

    UndoStack.BeginStep(ukCreate);
    // This element holds only the controller's id and page; the list keeps ownership, and a later
    // undo finds the controller by id.
    UndoStack.Add(std::make_unique<TUndoPlc>(plc));
    UndoStack.EndStep();
    return plc;
}

TPlc *TFrameMap::CreatePlcAtFreePlace(const QString &ipText, int type)
{
    TPlc *plc = CreatePlc(ipText, type);
    // When the dialog was cancelled, plc is null and PlaceNewPlc does nothing.
    PlaceNewPlc(plc, MousePoint);
    return plc;
}

// ---------------------------------------------------------------------------
// TUndoPlc

TUndoPlc::TUndoPlc(TPlc *plc)
{
    if (!plc)
        return;
    m_id = plc->State()->Id();
    m_page = dynamic_cast<TFrameMap *>(plc->Host());
}

// This is the owning form, used for a deleted controller. m_hadPage records that a page existed at
// construction, so the destructor can tell a page that is gone from one that never was.
TUndoPlc::TUndoPlc(std::unique_ptr<TPlc> removed)
    : m_held(std::move(removed))
{
    if (!m_held)
        return;
    m_id = m_held->State()->Id();
    m_page = dynamic_cast<TFrameMap *>(m_held->Host());
    m_hadPage = !m_page.isNull();
}

TUndoPlc::~TUndoPlc()
{
    // The page empties the stack before its canvas (and the icon on it) goes;
    // should a page ever be gone first, the icon went with it and the
    // controller must not free it again.
    if (m_held && m_hadPage && !m_page)
        (void)m_held.release();
}

TPlc *TUndoPlc::Plc() const
{
    // A held controller comes first. Otherwise it is searched for by id on all maps, and an id of
    // 0 never matches.
    if (m_held)
        return m_held.get();
    return m_id ? MapsList.FindPlcById(m_id) : nullptr;
}

bool TUndoPlc::GetPos(int &left, int &top) const
{
    const TPlc *plc = Plc();
    // Returns false when the controller no longer exists, and then leaves left and top untouched.
    if (!plc)
        return false;
    left = plc->Icon()->Left();
    top = plc->Icon()->Top();
    return true;
}

void TUndoPlc::SetPos(int left, int top)
{
    TPlc *plc = Plc();
    if (!plc)
        return;
    plc->SetPosition(left, top);
    if (const TMapItem *map = MapsList.FindByPlc(plc))
        SetActivePageIndex(MapsList.IndexOf(map));
    TMapsList::SetModified(true);
}

bool TUndoPlc::CheckRestore()
{
    const TPlc *plc = m_held.get();
    // Nothing held means the controller is already on its map, so nothing blocks the step. The
    // checks run in order (address, name, folder), and only the first conflict is reported; an
    // empty name or folder is never checked.
    if (!plc)
        return true;
    // While it was off its map, its address, name or folder may have been
    // given to another controller; two controllers must never share them.
    QString reason;
    if (const TPlc *other = MapsList.FindPlcByIp(plc->Ip(), plc))
        reason = QStringLiteral("IP адрес ") + plc->Ip() + QStringLiteral(" занят контроллером \"") + other->Name()
                 + QLatin1Char('"');
    else if (const TPlc *other = plc->Name().isEmpty() ? nullptr : MapsList.FindPlcByName(plc->Name(), plc))
        reason = QStringLiteral("название занято контроллером \"") + other->Name() + QStringLiteral("\" (")
                 + other->Ip() + QLatin1Char(')');
    else if (const TPlc *other = plc->Folder().isEmpty() ? nullptr : MapsList.FindPlcByFolder(plc->Folder(), plc))
        reason = QStringLiteral("каталог \"") + plc->Folder() + QStringLiteral("\" занят контроллером \"")
                 + other->Name() + QLatin1Char('"');
    if (reason.isEmpty())
        return true;
    ShowMessageOk(FindOwnerForm(m_page.data()),
                  QStringLiteral("Контроллер \"") + plc->Name() + QStringLiteral("\" не восстановлен:\n") + reason,
                  QStringLiteral("Внимание"));
    return false;
}

void TUndoPlc::Restore()
{
    // A restore needs a held controller and a page that is still alive and still in the maps list.
    // Otherwise the controller stays held.
    if (!m_held || !m_page)
        return;
    TFrameMap *page = m_page.data();
    const TMapItem *map = MapsList.FindByFrame(page);
    if (!map)
        return;
    TPlc *plc = m_held.get();
    // Removed is cleared before the session is added again, so the map thread does not skip it.
    plc->State()->Removed = false;
    if (QWidget *icon = IconWidget(plc))
        icon->show();
    // Ownership passes from the undo element to the page's list, which leaves m_held empty.
    TPlc *restored = page->Plcs()->Add(std::move(m_held));
    // The map's thread serves it again, beside the others.
    page->AddPlcSession(restored);
    ActivatePageOf(page);
    TMapsList::SetModified(true);
}

void TUndoPlc::Remove()
{
    // A held controller is already off its map. Otherwise the controller is taken out of whichever
    // page's list now holds it, then marked removed, loses its session and has its icon hidden.
    if (m_held)
        return;
    TPlc *plc = Plc();
    TMapItem *map = MapsList.FindByPlc(plc);
    TFrameMap *page = map ? map->Frame() : nullptr;
    if (!page)
        return;
    m_held = page->Plcs()->Remove(plc);
    if (!m_held)
        return;
    m_page = page;
    m_hadPage = true;
    m_held->State()->Removed = true;
    page->RemovePlcSession(m_held->Ip());
    if (QWidget *icon = IconWidget(m_held.get()))
        icon->hide();
    TMapsList::SetModified(true);
    ActivatePageOf(page);
}

bool TUndoPlc::SameAs(const TUndoElement &other) const
{
    const auto *plc = dynamic_cast<const TUndoPlc *>(&other);
    // Two elements count as the same only when both name the same nonzero controller id.
    return plc && m_id != 0 && plc->m_id == m_id;
}
