#pragma once

#include <QtGlobal>

// Colour values as they are stored in files: 0x00BBGGRR, red in the low byte.
// A negative value (sign bit set) is a system colour: 0xFF000000 plus the
// index of a system element (window background, button face, ...), resolved
// to the element's current RGB value only when it is painted. Files keep the
// system values as they are (as signed decimal).
using TColor = qint32;

constexpr TColor SystemColor(int index)
{
    return TColor(0xFF000000u | quint32(index & 0xFF));
}

constexpr TColor RgbToColor(int r, int g, int b)
{
    return TColor((quint32(b & 0xFF) << 16) | (quint32(g & 0xFF) << 8) | quint32(r & 0xFF));
}

// The channels of the raw value (a system colour is not resolved).
constexpr int GetRValue(TColor c) { return int(quint32(c) & 0xFF); }
constexpr int GetGValue(TColor c) { return int((quint32(c) >> 8) & 0xFF); }
constexpr int GetBValue(TColor c) { return int((quint32(c) >> 16) & 0xFF); }

constexpr bool IsSystemColor(TColor c) { return c < 0; }
constexpr int SystemColorIndex(TColor c) { return int(quint32(c) & 0xFF); }

// System colours.
constexpr TColor clScrollBar = SystemColor(0);
constexpr TColor clBackground = SystemColor(1);
constexpr TColor clActiveCaption = SystemColor(2);
constexpr TColor clInactiveCaption = SystemColor(3);
constexpr TColor clMenu = SystemColor(4);
constexpr TColor clWindow = SystemColor(5);
constexpr TColor clWindowFrame = SystemColor(6);
constexpr TColor clMenuText = SystemColor(7);
constexpr TColor clWindowText = SystemColor(8);
constexpr TColor clCaptionText = SystemColor(9);
constexpr TColor clActiveBorder = SystemColor(10);
constexpr TColor clInactiveBorder = SystemColor(11);
constexpr TColor clAppWorkSpace = SystemColor(12);
constexpr TColor clHighlight = SystemColor(13);
constexpr TColor clHighlightText = SystemColor(14);
constexpr TColor clBtnFace = SystemColor(15);
constexpr TColor clBtnShadow = SystemColor(16);
constexpr TColor clGrayText = SystemColor(17);
constexpr TColor clBtnText = SystemColor(18);
constexpr TColor clInactiveCaptionText = SystemColor(19);
constexpr TColor clBtnHighlight = SystemColor(20);
constexpr TColor cl3DDkShadow = SystemColor(21);
constexpr TColor cl3DLight = SystemColor(22);
constexpr TColor clInfoText = SystemColor(23);
constexpr TColor clInfoBk = SystemColor(24);
constexpr TColor clHotLight = SystemColor(26);
constexpr TColor clGradientActiveCaption = SystemColor(27);
constexpr TColor clGradientInactiveCaption = SystemColor(28);
constexpr TColor clMenuHighlight = SystemColor(29);
constexpr TColor clMenuBar = SystemColor(30);
constexpr int kSystemColorCount = 31;

static_assert(clBtnFace == TColor(0xFF00000F) && clInfoBk == TColor(0xFF000018));

// Plain colours.
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clLtGray = 0xC0C0C0;
constexpr TColor clDkGray = 0x808080;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// Where system colours get their current values. The windows library installs
// the application palette (UsePaletteSystemColors in shell/ColorPaint.h);
// until then, and in programs without a GUI, the classic Windows defaults
// below are used. The source must be callable from any thread.
using TSystemColorSource = TColor (*)(int index);
void SetSystemColorSource(TSystemColorSource source); // nullptr: the defaults
TColor DefaultSystemColor(int index);                 // 0 for an unknown index

// A system colour resolved to its current 0x00BBGGRR value; any other value
// is returned as it is.
TColor ColorToRGB(TColor color);

// Black (0) or white (0xFFFFFF), whichever stays readable on the background:
// white when the lightness (max + min of the channels) / 2 is below 0.45.
// Button face always gets black text.
TColor GetContrastTextColor(TColor background);
