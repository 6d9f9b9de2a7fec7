/*
 * The owner of a map's parameter boxes: it creates, adopts, hands back and destroys them, and
 * stores them as consecutive numbered ini sections. Each refresh pass uses it in three ways: it
 * gathers the boxes whose values the map threads read (CollectReads), replaces the values of boxes
 * whose controller does not answer with "?" (ForgetUnreadableValues), and fills network variable
 * and I/O boxes from data already held (ApplyLocalValues). The Relink and Apply functions keep the
 * boxes in step with a controller's changed lists, address and state. The rest acts on the
 * selected boxes for arranging them on the page.
 */
#include "params/Tparamlist.h"

#include "params/Paramhost.h"
#include "params/Viewnetvar.h"
#include "plc/Plc.h"
#include "shell/Fastini.h"

#include <algorithm>

namespace {

// For n = 0, 1, 2 it gives "Param0", "Param1", "Param2": the n-th box's section.
QString ParamSection(int n)
{
    return QStringLiteral("Param") + QString::number(n);
}

// A box whose value a map thread reads from its controller: active is not
// asked here, nor whether the controller answers.
bool IsReadByMapThread(const TParameterModel &d)
{
    // A control point needs a known register index, and a C variable needs to be valid for
    // watching. A KOR channel box is always read. Any other kind is never read by a map thread.
    switch (d.Type) {
    case pkControlPoint:
        return d.WpIndex >= 0;
    case pkCScriptVar:
        return d.CScriptVar.IsValidForWatch();
    case pkLmrItem:
        return true;
    case pkSetPoint:
        // -1: the number is not known; the register below 0x2800 is
        // nobody's set point.
        return d.SetPoint.Index >= 0;
    default:
        return false;
    }
}

// The controller answers now: what it shows can be read.
bool IsLive(const TPlc *plc)
{
    // A null controller counts as not live, so an unlinked box is treated as dead.
    return plc && plc->Active() && plc->Reachable();
}

// The controllers of the boxes in one pass over a list, each looked up once:
// the boxes of a map come from a few controllers, a look-up walks every map
// and the list is passed over three times each second. Valid while no
// controller comes or goes, so for one pass only.
class TPlcLookup
{
public:
    // Boxes with ids 7, 7, 9, 7 call box.Plc() only for the first 7 and the first 9. The second 7
    // reuses m_last, and the last 7 is found in m_found. An id of 0 means the box is unlinked, and
    // no look-up is made for it.
    TPlc *Of(const TParameter &box)
    {
        const std::uint64_t id = box.PlcId();
        if (id == 0)
            return nullptr;
        if (id != m_lastId) {
            // try_emplace inserts only an absent id, so a controller that was not found is also
            // remembered (as none) and is not searched for again in this pass.
            auto [it, added] = m_found.try_emplace(id, nullptr);
            if (added)
                it->second = box.Plc();
            m_lastId = id;
            m_last = it->second;
        }
        return m_last;
    }

private:
    std::unordered_map<std::uint64_t, TPlc *> m_found;
    std::uint64_t m_lastId = 0;
    TPlc *m_last = nullptr;
};

// A box whose source cannot be read shows "?" in place of whatever it read
// last; one that never showed a value keeps saying so.
void ForgetValue(TParameter &box)
{
    // A box that already shows either text is left alone, so it is not repainted and the failed
    // text is not turned into "?".
    const QString &shown = box.Data().ValueText;
    if (shown != kParamUnknownText && shown != kParamFailedText)
        box.SetValue(UnknownValue);
}

} // namespace

// Shared by all lists: raised each time a box is added to, removed from or destroyed in any list.
std::uint64_t TParameterList::s_generation = 0;

TParameterList::TParameterList(TParamHost *host)
    : m_host(host)
{
}

TParameterList::~TParameterList()
{
    Clear();
}

TParameter *TParameterList::Get(int index) const
{
    // An index out of range gives none rather than failing.
    if (index < 0 || index >= Count())
        return nullptr;
    return m_items[size_t(index)].get();
}

int TParameterList::IndexOf(const TParameter *box) const
{
    // A linear search by pointer; AddExisting, Remove and CanWriteSetPoint use it to test whether
    // the list owns a box.
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].get() == box)
            return int(i);
    return -1;
}

// When two boxes share an id, the first one in list order is found.
TParameter *TParameterList::FindById(qint32 id) const
{
    // Values of the map threads find their box through the maps list's
    // index; this walk serves the rare single look-up.
    for (const auto &box : m_items)
        if (box->Id() == id)
            return box.get();
    return nullptr;
}

bool TParameterList::IsOfPlc(const TParameter *box, const TPlc *plc) const
{
    // An unlinked box (PlcId 0) never matches, not even a controller whose id is 0.
    return plc && box->PlcId() != 0 && box->PlcId() == plc->State()->Id();
}

void TParameterList::SetModified()
{
    // Without a host, changes are not reported anywhere.
    if (m_host)
        m_host->SetMapsModified();
}

void TParameterList::Clear()
{
    // One by one from the end, so that a box being destroyed is no longer
    // found by a look-up its destruction might cause.
    while (!m_items.empty()) {
        // Raised once per box, before that box is destroyed.
        ++s_generation;
        std::unique_ptr<TParameter> box = std::move(m_items.back());
        m_items.pop_back();
        box.reset();
    }
}

TParameter *TParameterList::AddNew()
{
    // Without a host, the box has no parent and stays hidden. With one, it is placed on the host's
    // widget, wired to the page's handlers and shown before it is stored. New boxes start at 10,10
    // with size 200x20.
    QWidget *parent = m_host ? m_host->ParamParent() : nullptr;
    auto box = std::make_unique<TParameter>(parent, m_host);
    box->SetBounds(10, 10, 200, 20);
    if (m_host)
        m_host->WireParam(box.get());
    if (parent)
        box->show();
    m_items.push_back(std::move(box));
    ++s_generation;
    return m_items.back().get();
}

// A null box gives null and nothing is stored. Otherwise the list takes ownership.
TParameter *TParameterList::AddExisting(std::unique_ptr<TParameter> box)
{
    TParameter *p = box.get();
    if (!p)
        return nullptr;
    // Without the release, the caller's unique_ptr would delete a box that the list still holds
    // when it goes out of scope.
    if (IndexOf(p) >= 0) {
        // Already owned here: the caller's pointer is the list's own.
        (void)box.release();
        return p;
    }
    // Unlike AddNew, the box is not wired to the host's handlers here. When the host has no widget
    // for boxes, the box keeps its old parent.
    p->SetHost(m_host);
    if (m_host && m_host->ParamParent())
        p->setParent(m_host->ParamParent()); // hidden until the caller shows it
    m_items.push_back(std::move(box));
    ++s_generation;
    return p;
}

// Gives ownership back to the caller. A box that is not in the list gives none.
std::unique_ptr<TParameter> TParameterList::Remove(TParameter *box)
{
    const int index = IndexOf(box);
    if (index < 0)
        return nullptr;
    ++s_generation;
    std::unique_ptr<TParameter> out = std::move(m_items[size_t(index)]);
    m_items.erase(m_items.begin() + index);
    // Hidden and unparented so that it leaves the page; from here on, the caller alone owns it.
    out->hide();
    out->setParent(nullptr);
    return out;
}

void TParameterList::SaveToIni(TFastIni &ini) const
{
    // The old sections are erased first. For example, with five saved before and three now, Param3
    // and Param4 would otherwise remain and load as extra boxes. Erasing stops at the first
    // missing number.
    for (int n = 0; ini.SectionExists(ParamSection(n)); ++n)
        ini.EraseSection(ParamSection(n));
    for (int i = 0; i < Count(); ++i)
        m_items[size_t(i)]->SaveToIni(ini, ParamSection(i));
}

// Reading stops at the first missing section number. Each box is made by AddNew, so it is wired
// and shown before it takes its stored state.
void TParameterList::LoadFromIni(const TFastIni &ini)
{
    Clear();
    for (int n = 0; ini.SectionExists(ParamSection(n)); ++n)
        AddNew()->LoadFromIni(ini, ParamSection(n));
}

// The link is cleared first, so a box with an empty or unknown IP ends unlinked. Without a host,
// every box ends unlinked.
void TParameterList::ResolvePlcs()
{
    for (const auto &box : m_items) {
        box->SetPlc(nullptr);
        if (!box->Data().IP.isEmpty() && m_host)
            box->SetPlc(m_host->FindPlcByIp(box->Data().IP));
    }
}

// ---------------------------------------------------------------------------
// Values

void TParameterList::SetFloatById(qint32 id, float value)
{
    // In each ById setter, an id that no box has is ignored.
    if (TParameter *box = FindById(id))
        box->SetFloatReading(value);
}

void TParameterList::SetUnknownById(qint32 id)
{
    // Unlike ForgetValue, this sets "?" even over the failed text.
    if (TParameter *box = FindById(id))
        box->SetValue(UnknownValue);
}

void TParameterList::SetCVarRawById(qint32 id, quint32 raw)
{
    if (TParameter *box = FindById(id))
        box->SetCVarReading(raw);
}

void TParameterList::SetLmrRawById(qint32 id, quint32 raw)
{
    if (TParameter *box = FindById(id))
        box->SetLmrReading(raw);
}

void TParameterList::SetDoubleById(qint32 id, double value)
{
    if (TParameter *box = FindById(id))
        box->SetValue(value);
}

void TParameterList::SetTextById(qint32 id, const QString &text)
{
    if (TParameter *box = FindById(id))
        box->SetTextReading(text);
}

// ---------------------------------------------------------------------------
// Polling

std::vector<TParamRead> TParameterList::CollectReads() const
{
    // A box is listed only when it is active, its source is not lost, its kind is read by a map
    // thread, and its controller exists and is reachable.
    std::vector<TParamRead> reads;
    TPlcLookup plcs;
    for (const auto &p : m_items) {
        TParameter &box = *p;
        const TParameterModel &d = box.Data();
        if (!d.Active || d.SourceLost || !IsReadByMapThread(d))
            continue;
        TPlc *plc = plcs.Of(box);
        // Only reachability is asked here, not whether the controller is active.
        if (!plc || !plc->Reachable())
            continue;
        reads.push_back({&box, plc, d.Type});
    }
    return reads;
}

void TParameterList::ForgetUnreadableValues()
{
    TPlcLookup plcs;
    for (const auto &p : m_items) {
        TParameter &box = *p;
        const TParameterModel &d = box.Data();
        // Inactive boxes are covered too, as are I/O channel boxes. Boxes whose source is lost
        // keep the text that relinking gave them.
        if (d.SourceLost || !(IsReadByMapThread(d) || d.IsPlcInOut()))
            continue;
        // An operator must never take the last value of a controller that
        // no longer answers for a live one.
        if (!IsLive(plcs.Of(box)))
            ForgetValue(box);
    }
}

void TParameterList::ApplyLocalValues()
{
    TPlcLookup plcs;
    for (const auto &p : m_items) {
        TParameter &box = *p;
        const TParameterModel &d = box.Data();
        if (!d.Active || d.SourceLost)
            continue;
        // The variable is found by index and group. One that has not updated yet leaves the box as
        // it is.
        if (d.IsNetVar()) {
            const TNetVar *var = NetVars.Find(d.NvIndex, d.NvGroup);
            if (var && var->Updates != 0)
                box.SetValue(double(var->Value));
            continue;
        }
        if (!d.IsPlcInOut())
            continue;
        // A controller that is not live: ForgetUnreadableValues, which the
        // refresh calls first, has shown "?" already.
        TPlc *plc = plcs.Of(box);
        if (!IsLive(plc))
            continue;
        double value = 0.0;
        bool known = false;
        // A controller of any other type leaves known false, so the box shows "?".
        switch (plc->Type()) {
        case ptFbd:
        case ptKor:
            // A failed read of the I/O block leaves the old block in the
            // controller: it is no longer the state of the inputs.
            known = plc->IoStateValid() && plc->IoState().GetChannelValue(d.KorInOut, value);
            break;
        case ptCScript:
            known = plc->CScriptStatus().GetChannelValue(d.KorInOut, value);
            break;
        default:
            break;
        }
        if (known)
            box.SetValue(value);
        else
            ForgetValue(box);
    }
}

bool TParameterList::CanWriteSetPoint(const TParameter *box) const
{
    // The box must also belong to this list: a box from another list is refused even when no
    // refusal text applies.
    return box && IndexOf(box) >= 0 && box->IsSetPoint() && SetPointWriteRefusal(box).isEmpty();
}

QString TParameterList::SetPointWriteRefusal(const TParameter *box) const
{
    // The refusal returned is the first check that fails, in order: not a set point, not linked or
    // index unknown, controller not found, controller off, controller unreachable. An empty text
    // means the write may go ahead.
    const QString notWritten = QStringLiteral(": значение не записано.");
    if (!box || !box->IsSetPoint())
        return QStringLiteral("Это не точка регулирования") + notWritten;
    const TParameterModel &d = box->Data();
    if (!box->IsLinked() || d.SetPoint.Index < 0)
        return QStringLiteral("Точка регулирования \"") + d.SetPoint.Caption
               + QStringLiteral("\" не найдена в контроллере") + notWritten;
    const TPlc *plc = box->Plc();
    if (!plc)
        return QStringLiteral("Контроллер ") + d.IP + QStringLiteral(" не найден ни на одной карте") + notWritten;
    const QString name = QStringLiteral("Контроллер \"") + plc->Name() + QStringLiteral("\" (") + plc->Ip()
                         + QStringLiteral(")");
    if (!plc->Active())
        return name + QStringLiteral(" отключён") + notWritten;
    if (!plc->Reachable())
        return name + QStringLiteral(" недоступен") + notWritten;
    return {};
}

// ---------------------------------------------------------------------------
// Following the controllers

void TParameterList::ApplyPlcIp(const TPlc *plc)
{
    // Only the first occurrence of the old IP in the description is replaced. An empty old IP is
    // skipped because it would match at position 0. Boxes of other controllers are untouched.
    for (const auto &box : m_items) {
        if (!IsOfPlc(box.get(), plc))
            continue;
        const QString old = box->Data().IP;
        box->Data().IP = plc->Ip();
        QString description = box->Description();
        if (!old.isEmpty()) {
            const qsizetype at = description.indexOf(old);
            if (at >= 0) {
                description.replace(at, old.size(), plc->Ip());
                box->SetDescription(description);
            }
        }
    }
}

void TParameterList::ApplyPlcActive(const TPlc *plc)
{
    for (const auto &box : m_items)
        if (IsOfPlc(box.get(), plc))
            box->SetActive(plc->Active());
}

void TParameterList::RelinkControlPoints(const TPlc *plc, TControlPointList &list)
{
    // The stored index is tried first. The same caption at WpIndex keeps the link and leaves the
    // maps unmodified. Otherwise the caption is searched: for example, a point moved from index 3
    // to 5 gets WpIndex 5 and its new divider. If no point has the caption, the box shows the
    // no-parameter text and is no longer read.
    for (const auto &box : m_items) {
        if (!box->IsControlPoint() || !IsOfPlc(box.get(), plc))
            continue;
        TParameterModel &d = box->Data();
        const TControlPoint *at = list.Get(d.WpIndex);
        if (at && SameCaption(at->Caption, d.ControlPoint.Caption)) {
            d.SourceLost = false;
            continue;
        }
        if (TControlPoint *found = list.FindByCaption(d.ControlPoint.Caption)) {
            d.WpIndex = list.IndexOf(found);
            d.ControlPoint.Divider = found->Divider;
            d.SourceLost = false;
            SetModified();
        } else {
            box->SetText(kParamNoParameterText.toString());
            d.SourceLost = true;
        }
    }
}

void TParameterList::RelinkSetPoints(const TPlc *plc, TSetPointList &list)
{
    // This works as for control points, and a set point found under a new index also brings its
    // limits.
    for (const auto &box : m_items) {
        if (!box->IsSetPoint() || !IsOfPlc(box.get(), plc))
            continue;
        TParameterModel &d = box->Data();
        const TSetPoint *at = list.Get(d.SetPoint.Index);
        if (at && SameCaption(at->Caption, d.SetPoint.Caption)) {
            d.SourceLost = false;
            continue;
        }
        if (TSetPoint *found = list.FindByCaption(d.SetPoint.Caption)) {
            d.SetPoint.Index = list.IndexOf(found);
            d.SetPoint.Divider = found->Divider;
            d.SetPoint.LowLimit = found->LowLimit;
            d.SetPoint.UpperLimit = found->UpperLimit;
            d.SourceLost = false;
            SetModified();
        } else {
            box->SetText(kParamNoParameterText.toString());
            d.SourceLost = true;
        }
    }
}

void TParameterList::RelinkCScriptVars(const TPlc *plc, const TCScriptVarList &list)
{
    for (const auto &box : m_items) {
        if (!box->IsCScriptVar() || !IsOfPlc(box.get(), plc))
            continue;
        TParameterModel &d = box->Data();
        // An empty name never matches. A variable that is found but differs is copied, which marks
        // the maps modified. It can still be unfit for watching, in which case the box is marked
        // lost as well.
        const TCScriptVar *found = d.CScriptVar.Name.isEmpty() ? nullptr : list.FindByName(d.CScriptVar.Name);
        if (!found) {
            box->SetText(kParamNoVariableText.toString());
            d.SourceLost = true;
            continue;
        }
        if (!found->Equals(d.CScriptVar)) {
            d.CScriptVar.Assign(*found);
            SetModified();
        }
        d.SourceLost = !d.CScriptVar.IsValidForWatch();
        if (d.SourceLost)
            box->SetText(kParamNoVariableText.toString());
    }
}

// ---------------------------------------------------------------------------
// Selection and arrangement

int TParameterList::SelectedCount() const
{
    return int(std::count_if(m_items.begin(), m_items.end(), [](const auto &b) { return b->Selected(); }));
}

void TParameterList::DeselectAll()
{
    for (const auto &box : m_items)
        box->SetSelected(false);
}

// A box with a corner inside the rectangle is selected; every other box is deselected.
void TParameterList::SelectInRect(int left, int top, int right, int bottom)
{
    for (const auto &box : m_items)
        box->SetSelected(box->HasCornerIn(left, top, right, bottom));
}

void TParameterList::MoveSelected(int dx, int dy)
{
    bool any = false;
    for (const auto &box : m_items) {
        if (!box->Selected())
            continue;
        box->move(box->x() + dx, box->y() + dy);
        any = true;
    }
    if (any)
        SetModified();
}

void TParameterList::BringSelectedToFront()
{
    for (const auto &box : m_items)
        if (box->Selected())
            box->raise();
}

void TParameterList::AlignSelectedLeft(int x)
{
    bool moved = false;
    for (const auto &box : m_items) {
        // Boxes already at x do not count, so aligning boxes that are already aligned does not
        // mark the maps modified.
        if (!box->Selected() || box->x() == x)
            continue;
        box->move(x, box->y());
        moved = true;
    }
    if (moved)
        SetModified();
}

// Boxes at y 0, 10 and 50 give a step of 25 and end at 0, 25 and 50. Four boxes from 0 to 10 give
// a step of 3 and end at 0, 3, 6 and 9, so the last one moves up. Fewer than three selected boxes
// leave everything in place. Boxes with equal y keep their list order.
void TParameterList::DistributeSelectedVertically()
{
    std::vector<TParameter *> boxes;
    for (const auto &box : m_items)
        if (box->Selected())
            boxes.push_back(box.get());
    if (boxes.size() < 3)
        return;
    std::stable_sort(boxes.begin(), boxes.end(), [](const TParameter *a, const TParameter *b) { return a->y() < b->y(); });
    const int first = boxes.front()->y();
    // Rounded toward zero, as integer division does.
    const int step = int((qint64(boxes.back()->y()) - first) / qint64(boxes.size() - 1));
    for (size_t i = 0; i < boxes.size(); ++i)
        boxes[i]->move(boxes[i]->x(), int(first + qint64(i) * step));
}

// This is the first selected box in list order, not by position.
TParameter *TParameterList::FirstSelected() const
{
    for (const auto &box : m_items)
        if (box->Selected())
            return box.get();
    return nullptr;
}

void TParameterList::RememberSelectedPositions()
{
    for (const auto &box : m_items)
        if (box->Selected())
            box->RememberPosition();
}
