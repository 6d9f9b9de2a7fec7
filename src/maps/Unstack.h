#pragma once

// The undo stack of map edits: one program-wide stack of 50 steps shared by
// all maps (UndoStack). A step records the elements of one edit (moved,
// created or deleted controllers, parameter boxes, buttons, captions) with
// their positions. Ctrl+Z undoes the latest step, Ctrl+Shift+Z redoes it.
//
// API in brief (user-interface thread only; the stack has no lock):
//   UndoStack.BeginStep(ukMove)          open the step (drops the redo steps)
//   UndoStack.AddAt(element, left, top)  one entry per element; Add(element)
//                                        takes the element's present position
//   UndoStack.EndStep()                  drops a move that moved nothing,
//                                        merges repeated moves, or commits
//   UndoStack.Undo() / Redo() / CanUndo() / ClearFrom(0)
//   ClearUndoStack()                     empties UndoStack; the map pages
//                                        call it when they are destroyed
//
// The stack knows elements only through TUndoElement. Each kind of map
// element brings its own (the map page's controllers: TUndoPlc in
// maps/Ufrmap.h). An element finds its object again by a stable identity
// whenever it acts, never through a pointer that could dangle, and holds the
// object itself while it is off its map: a deleted element lives on in the
// step that removed it and is destroyed with that step.

#include <array>
#include <memory>
#include <vector>

enum TUndoStepKind : int {
    ukNone = 0,    // empty step
    ukMove = 1,    // elements were dragged to a new position
    ukDelete = 4,  // elements were removed from a map
    ukCreate = 5,  // elements were created on a map
};

// One map element as a step sees it.
class TUndoElement
{
public:
    virtual ~TUndoElement() = default;

    // The present left and top of the element's control; false when the
    // element no longer exists (a gone element counts as not moved).
    virtual bool GetPos(int &left, int &top) const = 0;
    // Moves the element's control (undo and redo of a move), shows the page
    // that holds it and marks the maps modified. Nothing when it is gone.
    virtual void SetPos(int left, int top) = 0;
    // True when the element can go back onto its map. Otherwise the element
    // tells the user why and returns false; the step is then not carried out.
    virtual bool CheckRestore() = 0;
    // Puts the element back onto its map (it was taken off by Remove or by
    // the delete command); nothing when its map is gone or it is on a map.
    virtual void Restore() = 0;
    // Takes the element off its map without destroying it: the element holds
    // it from now on. Nothing when no map holds it.
    virtual void Remove() = 0;
    // The same element (steps of moves of the same elements merge).
    virtual bool SameAs(const TUndoElement &other) const = 0;
};

// One element of a step, with the position saved for it.
struct TUndoEntry
{
    std::unique_ptr<TUndoElement> Element;
    int Left = 0;
    int Top = 0;
    // The kind of the step it was recorded in.
    TUndoStepKind Kind = ukNone;
};

struct TUndoStep
{
    TUndoStepKind Kind = ukNone;
    std::vector<TUndoEntry> Entries;
};

class TUndoStack
{
public:
    static constexpr int kStepCount = 50;

    TUndoStack() = default;
    // Empties every step; see the note at ClearFrom.
    ~TUndoStack();

    TUndoStack(const TUndoStack &) = delete;
    TUndoStack &operator=(const TUndoStack &) = delete;

    // Opens the step at Current() with kind, after emptying every step from
    // Current() to the last (the redo steps).
    void BeginStep(TUndoStepKind kind);
    // An entry in the open step with the element's present position; a null
    // element is ignored (so is one whose position cannot be read).
    void Add(std::unique_ptr<TUndoElement> element);
    // The same with the given position (the position before a drag).
    void AddAt(std::unique_ptr<TUndoElement> element, int left, int top);
    // Closes the step at Current(): a move whose elements all stand at their
    // saved positions is dropped; a move of the same elements as the step
    // before merges into it (which keeps the first start positions); any
    // other step is committed. With the last slot committed the oldest step
    // is dropped, so at most 49 steps can be undone.
    void EndStep();

    bool CanUndo() const { return m_current > 0; }
    // The step below Current(): created elements are removed, deleted ones
    // restored, moved ones swapped back. False when there is none, or when
    // an element refused to be restored (nothing is changed then).
    bool Undo();
    // The step at Current() when it is not empty: created elements are
    // restored, deleted ones removed, moved ones swapped. Returns the new
    // Current() (unchanged when nothing was redone or a restore was refused).
    int Redo();
    // Empties the steps from first to the last (their elements held off
    // their maps are destroyed); Current() stays. ClearFrom(0) empties all.
    void ClearFrom(int first);

    // The slot in which the next step is recorded (0 to 49).
    int Current() const { return m_current; }
    const TUndoStep &Step(int index) const { return m_steps[size_t(index)]; }

private:
    // Moves the step's entries out and leaves it empty with kind ukNone; the
    // caller destroys what it got once the stack is consistent again (an
    // element's destruction may close windows).
    std::vector<TUndoEntry> TakeEntries(int index);
    // The positions of a move step's elements all equal the saved ones.
    bool StandsStill(const TUndoStep &step) const;
    bool SameElements(const TUndoStep &a, const TUndoStep &b) const;
    // Every element to restore agrees to go back.
    bool CheckRestores(TUndoStep &step);
    static void Swap(TUndoEntry &entry);

    std::array<TUndoStep, kStepCount> m_steps;
    int m_current = 0;
};

// The one stack of the program, shared by all maps.
extern TUndoStack UndoStack;

// UndoStack.ClearFrom(0); nothing once UndoStack itself has been destroyed
// (a map page destroyed at the very end of the program).
void ClearUndoStack();
