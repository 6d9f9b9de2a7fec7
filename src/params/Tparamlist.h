#pragma once

#include "params/Tparam.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TControlPointList;
class TCScriptVarList;
class TFastIni;
class TParamHost;
class TPlc;
class TSetPointList;

// One read that the map page queues on a map thread for a box this tick.
struct TParamRead
{
    TParameter *Box = nullptr;
    TPlc *Plc = nullptr; // the box's controller, reachable
    int Kind = pkNone;   // pkControlPoint, pkCScriptVar, pkLmrItem or pkSetPoint
};

// The parameter boxes of one map. The map page owns the list, the list owns
// its boxes (children of the page's scroll area). It makes, stores and loads
// the boxes ("Param0", "Param1", ... of map.ini), links them to controllers,
// hands them the values that the map threads read, follows changes of their
// controllers and carries out the editor's operations on the selection.
//
// The list must be destroyed before the widget that parents its boxes (the
// page's members go before its child widgets, so a member list is safe).
// A box taken out with Remove leaves that widget: the undo stack that keeps
// it can outlive the page.
//
// Every box is found by its Id in one look-up (a map thread answers ~every
// box once a second). Ids are unique in a program run; should two boxes
// ever share one (the counter wrapped), the first in list order takes the
// values until it leaves, then the next one does.
//
// User-interface thread only. No operation reports an error; a value for an
// Id that no box has changes nothing.
class TParameterList
{
public:
    // host may be none (the boxes then have no parent, no handlers and no
    // controller links).
    explicit TParameterList(TParamHost *host);
    ~TParameterList();

    TParameterList(const TParameterList &) = delete;
    TParameterList &operator=(const TParameterList &) = delete;

    TParamHost *Host() const { return m_host; }

    int Count() const { return int(m_items.size()); }
    // None for a negative or too large index.
    TParameter *Get(int index) const;
    int IndexOf(const TParameter *box) const;
    // The first box with that Id in list order; none when there is none.
    TParameter *FindById(qint32 id) const;

    // Counts every change of the boxes held by any list of the program: a box
    // added, put back, taken out or destroyed. An index built over several
    // lists (the maps list's) is still right while it has not moved.
    static std::uint64_t Generation() { return s_generation; }

    // Destroys every box.
    void Clear();
    // A new box at 10, 10, 200 x 20 on the host's widget with the host's
    // handlers, appended. Records no undo step, marks nothing modified.
    TParameter *AddNew();
    // Puts a removed box back (undo): it returns onto the host's widget,
    // hidden until the caller shows it. A box that is already in the list is
    // not added again. None for none.
    TParameter *AddExisting(std::unique_ptr<TParameter> box);
    // Takes the box out without destroying it, hidden and without parent;
    // none when it is not here.
    std::unique_ptr<TParameter> Remove(TParameter *box);

    // Erases "Param0" onward while they exist, then writes every box as
    // "Param<i>" in list order.
    void SaveToIni(TFastIni &ini) const;
    // Clear, then a box per "Param0", "Param1", ... until the first missing
    // number (sections after a gap are not read). Links are made afterwards
    // by ResolvePlcs.
    void LoadFromIni(const TFastIni &ini);

    // Every box: link := none, then the first controller with its IP text on
    // any map when the text is not empty.
    void ResolvePlcs();

    // --- values from the map threads (by box Id) ---------------------------
    void SetFloatById(qint32 id, float value);
    // A failed read: the box shows "?".
    void SetUnknownById(qint32 id);
    // Decoded by the box's own variable.
    void SetCVarRawById(qint32 id, quint32 raw);
    // Decoded by the box's channel data type; a box of another kind takes
    // raw as an unsigned number.
    void SetLmrRawById(qint32 id, quint32 raw);
    void SetDoubleById(qint32 id, double value);
    // Shown as it came on the normal background; Value is kept.
    void SetTextById(qint32 id, const QString &text);

    // --- polling -----------------------------------------------------------
    // The reads to queue this tick: one per active, linked box of the four
    // kinds read by a map thread whose controller is reachable. Boxes whose
    // source was lost, whose controller is gone, a set point without a
    // number (-1) or a control point with a negative number are not read.
    std::vector<TParamRead> CollectReads() const;
    // Every box that shows a controller's value (the four kinds above and
    // inputs and outputs) whose controller is gone, inactive or not
    // reachable shows the unknown value "?" at once, never its last value.
    void ForgetUnreadableValues();
    // Network-variable and input/output boxes take their values from memory
    // at once: the last received value of the variable (once it received
    // one), the controller's last I/O block or Z-Urirez status. An
    // input/output box whose last I/O read failed shows the unknown value;
    // one whose controller is not reachable is left to
    // ForgetUnreadableValues.
    void ApplyLocalValues();
    // A set point box whose value may be written now: linked, its set point
    // number known, its controller reachable.
    bool CanWriteSetPoint(const TParameter *box) const;
    // Why the set point of the box cannot be written now, for the user
    // (naming the controller); empty when it can.
    QString SetPointWriteRefusal(const TParameter *box) const;

    // --- following the controllers ----------------------------------------
    // The controller's new IP text into its boxes; the old text's first
    // occurrence in their descriptions is replaced.
    void ApplyPlcIp(const TPlc *plc);
    // The controller's Active flag onto its boxes.
    void ApplyPlcActive(const TPlc *plc);
    // Re-finds the control points of the controller's boxes by caption: at
    // their number when the caption is still there, else at the first entry
    // with the caption (the box follows it, maps modified), else the box
    // shows "Нет параметра" and is no longer polled until a later re-link
    // finds its caption.
    void RelinkControlPoints(const TPlc *plc, TControlPointList &list);
    // The same for set points (number, divider and limits follow).
    void RelinkSetPoints(const TPlc *plc, TSetPointList &list);
    // Re-finds the variables of the controller's boxes by name; a changed
    // one is copied in (maps modified); a missing one shows "Нет переменной"
    // and is no longer polled.
    void RelinkCScriptVars(const TPlc *plc, const TCScriptVarList &list);

    // --- selection and arrangement -----------------------------------------
    int SelectedCount() const;
    void DeselectAll();
    // Selected exactly when a corner lies in the rectangle.
    void SelectInRect(int left, int top, int right, int bottom);
    // Maps modified when at least one box is selected.
    void MoveSelected(int dx, int dy);
    void BringSelectedToFront();
    // Maps modified when any box moved.
    void AlignSelectedLeft(int x);
    // Three or more selected boxes spaced evenly from the top one to the
    // bottom one; fewer change nothing. Marks nothing modified.
    void DistributeSelectedVertically();
    TParameter *FirstSelected() const;
    void RememberSelectedPositions();

private:
    bool IsOfPlc(const TParameter *box, const TPlc *plc) const;
    void SetModified();

    TParamHost *m_host = nullptr;
    std::vector<std::unique_ptr<TParameter>> m_items;

    static std::uint64_t s_generation;
};
