// The parameter boxes on the map page: the page as their host, making a box
// for each kind of value, its properties window, taking boxes off the page,
// deleting and moving them, re-linking them to their controllers, and a box
// in an undo step (TUndoParam).

#include "maps/Ufrmap.h"

#include <QPointer>

#include "maps/Mapshost.h"
#include "maps/Mapslist.h"
#include "maps/Ufrmapelem.h"
#include "maps/Ufrmapinternal.h"
#include "maps/Umapbutton.h"
#include "maps/Umapcaption.h"
#include "params/Tparam.h"
#include "params/Tparamlist.h"
#include "params/Viewnetvar.h"
#include "plc/Cscriptvars.h"
#include "shell/Fastini.h"
#include "shell/Funcpos.h"
#include "shell/Funcval.h"
#include "shell/Settings.h"

using namespace framemap_detail;

// ---------------------------------------------------------------------------
// A new box's height and header

int ParamHeightFromSetting(int stored)
{
    // The stored height is clamped into 10..100. A setting of 5 gives 10, 250 gives 100, and 40
    // stays 40.
    return std::clamp(stored, 10, 100);
}

// Builds a header from a title. Spaces and control characters (codes up to 32) are dropped, the
// first colon ends the header, and anything above 'z' (code 122) is skipped, which removes every
// non-ASCII letter. Example: "AI 3: Temp" gives "AI3".
QString ParamInOutHeader(QStringView title)
{
    QString header;
    for (const QChar c : title) {
        const char16_t code = c.unicode();
        if (code <= 32)
            continue;
        if (code == u':')
            break;
        if (code > 122)
            continue;
        header += c;
    }
    return header;
}

// ---------------------------------------------------------------------------
// TParamHost

QWidget *TFrameMap::ParamParent()
{
    // Boxes are children of Canvas, so their Left and Top are canvas coordinates, the same
    // coordinates MousePoint uses.
    return Canvas;
}

// Routes a box's mouse, double-click and context-menu signals to the page's handlers. A null box
// is ignored.
void TFrameMap::WireParam(TParameter *box)
{
    if (!box)
        return;
    connect(box, &TParameter::MouseDown, this, &TFrameMap::ParamMouseDown);
    connect(box, &TParameter::MouseMove, this, &TFrameMap::ParamMouseMove);
    connect(box, &TParameter::MouseUp, this, &TFrameMap::ParamMouseUp);
    connect(box, &TParameter::DblClick, this, &TFrameMap::ParamDblClick);
    connect(box, &TParameter::ContextMenu, this, &TFrameMap::ParamContextMenu);
}

TPlc *TFrameMap::FindPlcByIp(const QString &ip) const
{
    return MapsList.FindPlcByIp(ip);
}

// An id of zero means no controller and returns null without searching.
TPlc *TFrameMap::FindPlcById(std::uint64_t id) const
{
    return id ? MapsList.FindPlcById(id) : nullptr;
}

// Hosted boxes mark the whole maps list modified, not only this page.
void TFrameMap::SetMapsModified()
{
    TMapsList::SetModified(true);
}

// ---------------------------------------------------------------------------
// Parameter boxes

namespace {

const QString kLf = QStringLiteral("\n");

QString PlcTitle(const TPlc *plc)
{
    return plc ? plc->GetTitle() : QString();
}

// The controller link of a new box: its address text and its identity.
void LinkBox(TParameter *box, TPlc *plc)
{
    // With no controller, the box's address text is emptied and its controller link set to null.
    box->Data().IP = plc ? plc->Ip() : QString();
    box->SetPlc(plc);
}

} // namespace

// A box counts as the page's only while this page's list holds it. The result is false for null,
// before m_params exists, and for boxes taken off or belonging to another page.
bool TFrameMap::IsOwnParam(const TParameter *box) const
{
    return box && m_params && m_params->IndexOf(box) >= 0;
}

// Every kind of box starts here. It is 200 wide at (10, 10), with its height from the Param/Height
// setting, or 20 when unset or without settings. Its kind-specific data is reset, and a one-entry
// create step goes on the undo stack.
TParameter *TFrameMap::NewParam()
{
    TParameter *box = m_params->AddNew();
    int height = 20;
    if (TFastIni *settings = SettingsIni())
        height = settings->ReadInteger(QStringLiteral("Param"), QStringLiteral("Height"), 20);
    box->SetBounds(10, 10, 200, ParamHeightFromSetting(height));

    TParameterModel &d = box->Data();
    d.ControlPoint.Divider = 0;
    d.ControlPoint.Caption.clear();
    d.CScriptVar.Clear();
    d.NvIndex = 0;
    d.NvGroup = 0;
    // The kind is reset to pkNone. Each Add... method sets its own kind after filling in the data.
    d.Type = pkNone;
    d.LmrItem = TLmrItem();

    TMapsList::SetModified(true);
    UndoStack.BeginStep(ukCreate);
    UndoStack.Add(std::make_unique<TUndoParam>(box));
    UndoStack.EndStep();
    return box;
}

// The header takes the caption through Abbreviate, while the description keeps the full caption
// under the controller's title. PlaceNewParam comes last, once header, kind and description are
// set.
TParameter *TFrameMap::AddControlPointParam(TPlc *plc, const TControlPoint &point, int index)
{
    TParameter *box = NewParam();
    LinkBox(box, plc);
    box->Data().ControlPoint = point;
    box->Data().WpIndex = index;
    box->SetHdr(Abbreviate(point.Caption));
    box->Data().Type = pkControlPoint;
    box->SetDescription(QStringLiteral("Контрольная точка FBD: ") + kLf + PlcTitle(plc) + kLf + point.Caption);
    box->update();
    PlaceNewParam(box);
    return box;
}

TParameter *TFrameMap::AddSetPointParam(TPlc *plc, const TSetPoint &point)
{
    TParameter *box = NewParam();
    LinkBox(box, plc);
    box->Data().SetPoint = point;
    box->SetHdr(Abbreviate(point.Caption));
    box->Data().Type = pkSetPoint;
    box->SetDescription(QStringLiteral("Точка регулирования FBD: ") + kLf + PlcTitle(plc) + kLf + point.Caption);
    box->update();
    PlaceNewParam(box);
    return box;
}

// Network variable boxes get no controller link; the header is the key's text. The group is
// narrowed to 16 bits, so a group of 70000 is stored as 4464.
TParameter *TFrameMap::AddNetVarParam(int index, int group, const QString &name)
{
    TParameter *box = NewParam();
    TNetVar key;
    key.Index = index;
    key.Group = quint16(group);
    box->Data().NvIndex = key.Index;
    box->Data().NvGroup = key.Group;
    box->SetHdr(key.KeyText());
    box->Data().Type = pkNetVar;
    box->SetDescription(QStringLiteral("Сетевая переменная: ") + kLf + name);
    box->update();
    PlaceNewParam(box);
    return box;
}

TParameter *TFrameMap::AddCScriptVarParam(TPlc *plc, const TCScriptVar &var)
{
    TParameter *box = NewParam();
    LinkBox(box, plc);
    box->Data().CScriptVar.Assign(var);
    box->SetHdr(var.Name);
    box->Data().Type = pkCScriptVar;
    box->SetDescription(QStringLiteral("Переменная CScript: ") + kLf + PlcTitle(plc) + kLf + var.DisplayText());
    box->update();
    PlaceNewParam(box);
    return box;
}

TParameter *TFrameMap::AddPlcInOutParam(TPlc *plc, TIoChannel channel, const QString &title)
{
    TParameter *box = NewParam();
    LinkBox(box, plc);
    box->Data().KorInOut = channel;
    box->SetHdr(ParamInOutHeader(title));
    box->Data().Type = pkPlcInOut;
    box->SetDescription(QStringLiteral("Входной/выходной параметр: ") + kLf + PlcTitle(plc) + kLf + title);
    box->update();
    PlaceNewParam(box);
    return box;
}

// An empty LmrName leaves the header unchanged.
TParameter *TFrameMap::AddLmrItemParam(TPlc *plc, const TLmrItem &item)
{
    TParameter *box = NewParam();
    LinkBox(box, plc);
    box->Data().LmrItem = item;
    if (!item.LmrName.isEmpty())
        box->SetHdr(item.LmrName);
    box->Data().Type = pkLmrItem;
    box->SetDescription(QStringLiteral("Значение KOR: ") + kLf + PlcTitle(plc) + kLf + QStringLiteral("Название: ")
                        + item.LmrName);
    box->update();
    PlaceNewParam(box);
    return box;
}

// No window opens for a box not on this page, when there is no owning form, or while no opener is
// installed. The opener may also return no window.
void TFrameMap::OpenParamProperties(TParameter *box)
{
    QWidget *owner = FindOwnerForm(this);
    if (!IsOwnParam(box) || !owner || !ParamPropertiesOpener())
        return;
    QWidget *window = ParamPropertiesOpener()(owner, box, m_params.get());
    if (!window)
        return;
    // The window edits the box: it must not outlive it.
    QPointer<QWidget> guard(window);
    // When the box is destroyed, the window is closed and deleted. QPointer becomes null if the
    // window went first. Because the window is the connection's context, the connection also ends
    // with it.
    connect(box, &QObject::destroyed, window, [guard] {
        if (guard) {
            guard->close();
            guard->deleteLater();
        }
    });
}

// Hands the box to the caller as sole owner. A drag on the box is cancelled and the selection
// frame cleared first, so neither keeps pointing at the removed widget. A box that is not this
// page's gives null.
std::unique_ptr<TParameter> TFrameMap::TakeParam(TParameter *box)
{
    if (!IsOwnParam(box))
        return nullptr;
    if (box == m_paramDrag.Widget())
        m_paramDrag.Cancel();
    if (box == CurrentParam)
        ClearSelectionFrame();
    return m_params->Remove(box);
}

// The whole deletion is one undo step. A selected box takes every selected box, button and caption
// with it; an unselected box goes alone.
void TFrameMap::DeleteParam(TParameter *box)
{
    if (!IsOwnParam(box))
        return;
    UndoStack.BeginStep(ukDelete);
    if (box->Selected()) {
        DeleteSelected();
    } else {
        const int left = box->Left();
        const int top = box->Top();
        // The position is read beforehand, because TakeParam removes the box while the undo entry
        // is built.
        UndoStack.AddAt(std::make_unique<TUndoParam>(TakeParam(box), this), left, top);
    }
    ClearSelectionFrame();
    TMapsList::SetModified(true);
    UndoStack.EndStep();
}

// Walks backwards because each TakeParam shortens the list. Example: with boxes 0..4 and 1 and 2
// selected, it takes 2 and then 1, never reading a shifted index. It opens no undo step itself;
// DeleteParam opens one around it.
void TFrameMap::DeleteSelected()
{
    for (int i = m_params->Count() - 1; i >= 0; --i) {
        TParameter *box = m_params->Get(i);
        if (!box->Selected())
            continue;
        box->SetSelected(false);
        const int left = box->Left();
        const int top = box->Top();
        UndoStack.AddAt(std::make_unique<TUndoParam>(TakeParam(box), this), left, top);
        ClearSelectionFrame();
    }
    m_elements->DeleteSelected();
}

void TFrameMap::DeleteCurrentParam()
{
    if (!CurrentParam)
        return;
    DeleteParam(CurrentParam);
    CurrentParam = nullptr;
}

// A selected box moves the whole selection of boxes, buttons and captions. An unselected box moves
// alone: dx 5, dy -3 takes a box at (100, 40) to (105, 37).
void TFrameMap::MoveParamBy(TParameter *box, int dx, int dy)
{
    if (!IsOwnParam(box))
        return;
    if (box->Selected()) {
        m_params->MoveSelected(dx, dy);
        m_buttons->MoveSelected(dx, dy);
        m_captions->MoveSelected(dx, dy);
    } else {
        box->move(box->Left() + dx, box->Top() + dy);
    }
    TMapsList::SetModified(true);
}

TParameter *TFrameMap::PopupParam() const
{
    // The cast gives null when the component is gone or is not a box. A box off this page also
    // gives null.
    auto *box = qobject_cast<TParameter *>(ParamPopupComponent.data());
    return IsOwnParam(box) ? box : nullptr;
}

void TFrameMap::ResolveParamPlcs() { m_params->ResolvePlcs(); }
void TFrameMap::ApplyPlcIp(TPlc *plc) { m_params->ApplyPlcIp(plc); }
void TFrameMap::ApplyPlcActive(TPlc *plc) { m_params->ApplyPlcActive(plc); }

void TFrameMap::RelinkControlPoints(TPlc *plc, const TControlPointList &points)
{
    // The list's relink takes a non-const list, so it gets a copy and the caller's list is left
    // untouched.
    TControlPointList copy = points;
    m_params->RelinkControlPoints(plc, copy);
}

void TFrameMap::RelinkSetPoints(TPlc *plc, const TSetPointList &points)
{
    TSetPointList copy = points;
    m_params->RelinkSetPoints(plc, copy);
}

void TFrameMap::RelinkCScriptVars(TPlc *plc, const TCScriptVarList &vars)
{
    m_params->RelinkCScriptVars(plc, vars);
}

// ---------------------------------------------------------------------------
// TUndoParam

TUndoParam::TUndoParam(TParameter *box)
{
    // A null box leaves the step with neither an id nor a page recorded.
    if (!box)
        return;
    // Only the id and the page are kept, because the box stays on its page. Param finds it again
    // by id.
    m_id = box->Id();
    if (const TMapItem *map = MapsList.FindByParam(box))
        m_page = map->Frame();
}

// The step owns the removed box, and m_page records where Restore puts it back.
TUndoParam::TUndoParam(std::unique_ptr<TParameter> removed, TFrameMap *page)
    : m_page(page)
    , m_held(std::move(removed))
{
    if (m_held)
        m_id = m_held->Id();
}

TUndoParam::~TUndoParam() = default;

// A held box is returned directly. Otherwise the box is looked up by id across all maps, which
// gives null for id zero or for a box no longer on any map.
TParameter *TUndoParam::Param() const
{
    if (m_held)
        return m_held.get();
    return m_id ? MapsList.FindParamById(m_id) : nullptr;
}

bool TUndoParam::GetPos(int &left, int &top) const
{
    const TParameter *box = Param();
    if (!box)
        return false;
    left = box->Left();
    top = box->Top();
    return true;
}

void TUndoParam::SetPos(int left, int top)
{
    TParameter *box = Param();
    if (!box)
        return;
    // Moving a box through undo also brings its map's tab to the front.
    box->move(left, top);
    if (const TMapItem *map = MapsList.FindByParam(box))
        SetActivePageIndex(MapsList.IndexOf(map));
    TMapsList::SetModified(true);
}

void TUndoParam::Restore()
{
    // The box goes back only while its page is still one of the maps; otherwise it stays held. The
    // page's list receives the held box through AddExisting.
    if (!m_held || !m_page)
        return;
    TFrameMap *page = m_page.data();
    if (!MapsList.FindByFrame(page))
        return;
    TParameter *box = page->Params()->AddExisting(std::move(m_held));
    if (box)
        box->show();
    ActivatePageOf(page);
    TMapsList::SetModified(true);
}

// The reverse of Restore. The box is taken from whichever page holds it now, and m_page is updated
// to that page. Nothing happens while a box is already held.
void TUndoParam::Remove()
{
    if (m_held)
        return;
    TParameter *box = Param();
    TMapItem *map = MapsList.FindByParam(box);
    TFrameMap *page = map ? map->Frame() : nullptr;
    if (!page)
        return;
    m_held = page->TakeParam(box);
    if (!m_held)
        return;
    m_page = page;
    page->ClearSelectionFrame();
    TMapsList::SetModified(true);
    ActivatePageOf(page);
}

// Two steps match when both are TUndoParam entries with the same non-zero id. A step without an id
// matches nothing, not even itself.
bool TUndoParam::SameAs(const TUndoElement &other) const
{
    const auto *param = dynamic_cast<const TUndoParam *>(&other);
    return param && m_id != 0 && param->m_id == m_id;
}
