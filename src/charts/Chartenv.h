#pragma once

#include "charts/Chartline.h"

// The program's chart environment: controllers on the maps of MapsList, the
// thread of each controller's map, the network variables of NetVars.
// User-interface thread only.
TChartEnvironment *MapsChartEnvironment();
