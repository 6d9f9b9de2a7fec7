#pragma once

#include "shell/Colors.h"

#include <QColor>

class QPainter;
class QRect;

// TColor <-> QColor and the two shaded-band painters. System colours follow
// the application palette (the named visual styles change it).

// A system colour's current value from the application palette; the classic
// default when there is no GUI application.
TColor PaletteSystemColor(int index);

// Makes ColorToRGB and GetContrastTextColor resolve system colours through the
// palette. Called once at start-up of the program.
void UsePaletteSystemColors();

// clNone becomes transparent; system colours are resolved through the
// palette; any other value is its low 24 bits as 0x00BBGGRR.
QColor ColorToQColor(TColor color);
// An invalid or fully transparent QColor becomes clNone; alpha is dropped.
TColor QColorToColor(const QColor &color);

// Rows top..bottom of rect, each over its full width, starting at the base
// colour (raw channels, not resolved) and darkening by 3 per channel and row,
// never below 0. Nothing is drawn for an empty height.
void DrawShadedLines(QPainter &painter, const QRect &rect, TColor base);

// Fills the inside of a one-pixel frame of width x height (rows 1..height-2,
// columns 1..width-2) with a vertical gradient: row y gets
// top + (bottom - top) * y / height per channel, truncated toward zero, so
// the bottom colour itself is never reached. Nothing for height < 3.
void FillVerticalGradient(QPainter &painter, int width, int height, TColor top, TColor bottom);
