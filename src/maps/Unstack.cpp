#include "maps/Unstack.h"

#include <QCoreApplication>

#include <algorithm>

TUndoStack UndoStack;

namespace {

// Whether UndoStack is still there. Both objects live in this unit, so the
// guard is made after the stack and destroyed before it. A plain bool needs
// no construction of its own and can be read at any time.
bool g_undoStackAlive = false;

struct TUndoStackAliveGuard
{
    TUndoStackAliveGuard() { g_undoStackAlive = true; }
    ~TUndoStackAliveGuard() { g_undoStackAlive = false; }
} g_undoStackAliveGuard;

} // namespace

void ClearUndoStack()
{
    if (g_undoStackAlive)
        UndoStack.ClearFrom(0);
}

TUndoStack::~TUndoStack()
{
    // Elements held off their maps may be widgets, which can only be freed
    // while the application object exists; the main window empties the stack
    // before that. Whatever is left after it is left to the end of the
    // process.
    if (!QCoreApplication::instance()) {
        for (TUndoStep &step : m_steps)
            for (TUndoEntry &entry : step.Entries)
                (void)entry.Element.release();
        return;
    }
    ClearFrom(0);
}

std::vector<TUndoEntry> TUndoStack::TakeEntries(int index)
{
    TUndoStep &step = m_steps[size_t(index)];
    std::vector<TUndoEntry> taken = std::move(step.Entries);
    step.Entries.clear();
    step.Kind = ukNone;
    return taken;
}

void TUndoStack::ClearFrom(int first)
{
    if (first < 0)
        first = 0;
    std::vector<TUndoEntry> dropped;
    for (int i = first; i < kStepCount; ++i) {
        std::vector<TUndoEntry> taken = TakeEntries(i);
        for (TUndoEntry &entry : taken)
            dropped.push_back(std::move(entry));
    }
    // dropped goes here, the stack already empty: an element held off its
    // map is destroyed with its entry.
}

void TUndoStack::BeginStep(TUndoStepKind kind)
{
    ClearFrom(m_current);
    m_steps[size_t(m_current)].Kind = kind;
}

void TUndoStack::Add(std::unique_ptr<TUndoElement> element)
{
    if (!element)
        return;
    int left = 0;
    int top = 0;
    if (!element->GetPos(left, top))
        return;
    AddAt(std::move(element), left, top);
}

void TUndoStack::AddAt(std::unique_ptr<TUndoElement> element, int left, int top)
{
    if (!element)
        return;
    TUndoStep &step = m_steps[size_t(m_current)];
    TUndoEntry entry;
    entry.Element = std::move(element);
    entry.Left = left;
    entry.Top = top;
    entry.Kind = step.Kind;
    step.Entries.push_back(std::move(entry));
}

bool TUndoStack::StandsStill(const TUndoStep &step) const
{
    for (const TUndoEntry &entry : step.Entries) {
        int left = 0;
        int top = 0;
        if (entry.Element && entry.Element->GetPos(left, top) && (left != entry.Left || top != entry.Top))
            return false;
    }
    return true;
}

bool TUndoStack::SameElements(const TUndoStep &a, const TUndoStep &b) const
{
    if (a.Entries.size() != b.Entries.size())
        return false;
    for (size_t i = 0; i < a.Entries.size(); ++i) {
        const TUndoElement *x = a.Entries[i].Element.get();
        const TUndoElement *y = b.Entries[i].Element.get();
        if (!x || !y || !x->SameAs(*y))
            return false;
    }
    return true;
}

void TUndoStack::EndStep()
{
    const int c = m_current;
    TUndoStep &step = m_steps[size_t(c)];

    // A drag that ended where it began records nothing.
    if (step.Kind == ukMove && StandsStill(step)) {
        TakeEntries(c);
        return;
    }
    if (c == 0) {
        m_current = 1;
        return;
    }
    // Another move of the same elements: the step before keeps the start
    // positions of the first move, so one undo undoes the whole series.
    const TUndoStep &before = m_steps[size_t(c - 1)];
    if (step.Kind == ukMove && before.Kind == ukMove && SameElements(step, before)) {
        TakeEntries(c);
        return;
    }
    if (c < kStepCount - 1) {
        m_current = c + 1;
        return;
    }
    // Full: the oldest step goes, the others move down one slot and the last
    // slot is free again.
    std::vector<TUndoEntry> dropped = TakeEntries(0);
    for (int i = 0; i + 1 < kStepCount; ++i) {
        m_steps[size_t(i)].Kind = m_steps[size_t(i + 1)].Kind;
        m_steps[size_t(i)].Entries = TakeEntries(i + 1);
    }
    m_current = kStepCount - 1;
}

bool TUndoStack::CheckRestores(TUndoStep &step)
{
    for (TUndoEntry &entry : step.Entries)
        if (entry.Element && !entry.Element->CheckRestore())
            return false;
    return true;
}

void TUndoStack::Swap(TUndoEntry &entry)
{
    int left = 0;
    int top = 0;
    if (!entry.Element || !entry.Element->GetPos(left, top))
        return;
    entry.Element->SetPos(entry.Left, entry.Top);
    entry.Left = left;
    entry.Top = top;
}

bool TUndoStack::Undo()
{
    if (m_current <= 0)
        return false;
    TUndoStep &step = m_steps[size_t(m_current - 1)];
    // A deleted element that can no longer go back (its place was taken
    // meanwhile) keeps the whole step where it is.
    if (step.Kind == ukDelete && !CheckRestores(step))
        return false;
    --m_current;
    for (TUndoEntry &entry : step.Entries) {
        if (!entry.Element)
            continue;
        switch (step.Kind) {
        case ukCreate: entry.Element->Remove(); break;
        case ukDelete: entry.Element->Restore(); break;
        case ukMove: Swap(entry); break;
        case ukNone: break;
        }
    }
    return true;
}

int TUndoStack::Redo()
{
    if (m_current > kStepCount - 1)
        return m_current;
    TUndoStep &step = m_steps[size_t(m_current)];
    if (step.Kind == ukNone)
        return m_current;
    if (step.Kind == ukCreate && !CheckRestores(step))
        return m_current;
    for (TUndoEntry &entry : step.Entries) {
        if (!entry.Element)
            continue;
        switch (step.Kind) {
        case ukCreate: entry.Element->Restore(); break;
        case ukDelete: entry.Element->Remove(); break;
        case ukMove: Swap(entry); break;
        case ukNone: break;
        }
    }
    m_current = std::min(m_current + 1, kStepCount - 1);
    return m_current;
}
