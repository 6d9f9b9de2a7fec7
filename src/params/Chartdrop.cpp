/*
 * Keeps the single registered chart drop target as an unowned pointer.
 */
#include "params/Chartdrop.h"

namespace {

TChartDropTarget *g_target = nullptr;

} // namespace

void RegisterChartDropTarget(TChartDropTarget *target)
{
    g_target = target;
}

TChartDropTarget *ChartDropTarget()
{
    return g_target;
}
