#pragma once

// What the units of the live chart window (Ufchart*.cpp) share among
// themselves and nothing else uses: where the window keeps its settings in
// the program's parameters, the number format of its scale edits and the
// lowest height of its line list. User-interface thread only.

#include "shell/Formatmask.h"
#include "shell/Settings.h"

#include <QString>

class TFastIni;

namespace chartwindow_detail {

// The section of the program's parameters with the window's last settings.
inline const QString kChart = QStringLiteral("CHART");
inline const QString kNumberFormat = QStringLiteral("0.###");
inline constexpr int kMinLinesHeight = 100;

inline QString Num(double v)
{
    return FormatFloatMask(kNumberFormat, v);
}

// None while the program has no parameters file.
inline TFastIni *Params()
{
    return ParamsIni();
}

} // namespace chartwindow_detail
