#pragma once

// What the units of the map page (Ufrmap*.cpp) share among themselves and
// nothing else uses: the openers and hooks other windows install (kept in
// Ufrmap.cpp, set through the Set... functions of Ufrmap.h) and a few
// look-ups over the maps' controllers (Ufrmapplcs.cpp).
//
// User-interface thread only.

#include <vector>

#include "maps/Ufrmap.h"

class QWidget;
class TPlc;

namespace framemap_detail {

// The installed openers and hooks; empty while none is installed.
TPictureChooser &PictureChooser();
TDevEnvOpener &DevEnvOpener();
TFbdWindowOpener &FbdWindowOpener();
TKorWindowOpener &KorWindowOpener();
TParamPropertiesOpener &ParamPropertiesOpener();
TFbdNetVarsOpener &FbdNetVarsOpener();
TFbdEventsOpener &FbdEventsOpener();
TMapChartHooks &MapChartHooks();

// The controller's icon as a widget; none for none.
QWidget *IconWidget(const TPlc *plc);
// Every controller of every map: the properties dialog checks names,
// folders and addresses against all of them.
std::vector<TPlc *> AllMapPlcs();
// The tab of the page's map becomes the active one.
void ActivatePageOf(const TFrameMap *page);

} // namespace framemap_detail
