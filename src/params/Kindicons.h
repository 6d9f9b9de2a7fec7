#pragma once

#include <QPixmap>

// The 16 x 16 pictures of the six value kinds (TParameterKind 1..6): the
// floating window of a value drag shows one, chart line lists may too.
// Drawn here, not loaded. User-interface thread only.

constexpr int kKindIconSize = 16;
constexpr int kKindIconCount = 6;

// The picture of kind 1..6; a null pixmap for any other kind.
QPixmap ValueKindIcon(int kind);
