#include "shell/Colors.h"

#include <algorithm>
#include <atomic>

namespace {

// GetSysColor values of a default Windows desktop, written as 0xRRGGBB for
// reading and swapped to 0x00BBGGRR on use.
constexpr quint32 kDefaultRgb[kSystemColorCount] = {
    0xC8C8C8, // scroll bar
    0x000000, // desktop
    0x99B4D1, // active caption
    0xBFCDDB, // inactive caption
    0xF0F0F0, // menu
    0xFFFFFF, // window
    0x646464, // window frame
    0x000000, // menu text
    0x000000, // window text
    0x000000, // caption text
    0xB4B4B4, // active border
    0xF4F7FC, // inactive border
    0xABABAB, // application work space
    0x3399FF, // highlight
    0xFFFFFF, // highlight text
    0xF0F0F0, // button face
    0xA0A0A0, // button shadow
    0x6D6D6D, // grey text
    0x000000, // button text
    0x434E54, // inactive caption text
    0xFFFFFF, // button highlight
    0x696969, // 3D dark shadow
    0xE3E3E3, // 3D light
    0x000000, // tool tip text
    0xFFFFE1, // tool tip background
    0x000000, // (no element)
    0x0066CC, // hot-tracked item
    0xB9D1EA, // gradient of active caption
    0xD7E4F2, // gradient of inactive caption
    0x3399FF, // menu highlight
    0xF0F0F0, // menu bar
};

std::atomic<TSystemColorSource> gSource{nullptr};

} // namespace

void SetSystemColorSource(TSystemColorSource source)
{
    gSource.store(source);
}

TColor DefaultSystemColor(int index)
{
    if (index < 0 || index >= kSystemColorCount)
        return 0;
    const quint32 rgb = kDefaultRgb[index];
    return RgbToColor(int(rgb >> 16), int(rgb >> 8), int(rgb));
}

TColor ColorToRGB(TColor color)
{
    if (!IsSystemColor(color))
        return color;
    const int index = SystemColorIndex(color);
    const TSystemColorSource source = gSource.load();
    return source ? (source(index) & 0xFFFFFF) : DefaultSystemColor(index);
}

TColor GetContrastTextColor(TColor background)
{
    if (background == clBtnFace)
        return clBlack;
    const TColor rgb = ColorToRGB(background);
    const double r = GetRValue(rgb) / 255.0;
    const double g = GetGValue(rgb) / 255.0;
    const double b = GetBValue(rgb) / 255.0;
    const double lightness = (std::max({r, g, b}) + std::min({r, g, b})) * 0.5;
    return lightness < 0.45 ? clWhite : clBlack;
}
