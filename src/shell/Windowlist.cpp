/*
 * Holds one registered list pointer per window kind in a function-local static array, which
 * registration fills and lookup reads.
 */
#include "shell/Windowlist.h"

#include <array>
#include <cstddef>

namespace {

std::array<TProjectWindowList *, size_t(TWindowListKind::Count)> &WindowLists()
{
    static std::array<TProjectWindowList *, size_t(TWindowListKind::Count)> lists{};
    return lists;
}

} // namespace

void RegisterWindowList(TWindowListKind kind, TProjectWindowList *list)
{
    // Count and beyond have no slot, so they are ignored.
    if (kind >= TWindowListKind::Count)
        return;
    WindowLists()[size_t(kind)] = list;
}

TProjectWindowList *RegisteredWindowList(TWindowListKind kind)
{
    return kind < TWindowListKind::Count ? WindowLists()[size_t(kind)] : nullptr;
}
