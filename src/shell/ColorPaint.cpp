#include "shell/ColorPaint.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QRect>

#include <algorithm>

namespace {

struct TRoleOf
{
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// Which palette entry stands for each system element. Index 25 names no
// element and has no entry.
constexpr TRoleOf kRoles[kSystemColorCount] = {
    {QPalette::Active, QPalette::Button},          // scroll bar
    {QPalette::Active, QPalette::Dark},            // desktop
    {QPalette::Active, QPalette::Highlight},       // active caption
    {QPalette::Inactive, QPalette::Mid},           // inactive caption
    {QPalette::Active, QPalette::Window},          // menu
    {QPalette::Active, QPalette::Base},            // window
    {QPalette::Active, QPalette::Shadow},          // window frame
    {QPalette::Active, QPalette::WindowText},      // menu text
    {QPalette::Active, QPalette::Text},            // window text
    {QPalette::Active, QPalette::HighlightedText}, // caption text
    {QPalette::Active, QPalette::Window},          // active border
    {QPalette::Active, QPalette::Window},          // inactive border
    {QPalette::Active, QPalette::Dark},            // application work space
    {QPalette::Active, QPalette::Highlight},       // highlight
    {QPalette::Active, QPalette::HighlightedText}, // highlight text
    {QPalette::Active, QPalette::Button},          // button face
    {QPalette::Active, QPalette::Dark},            // button shadow
    {QPalette::Disabled, QPalette::Text},          // grey text
    {QPalette::Active, QPalette::ButtonText},      // button text
    {QPalette::Disabled, QPalette::WindowText},    // inactive caption text
    {QPalette::Active, QPalette::Light},           // button highlight
    {QPalette::Active, QPalette::Shadow},          // 3D dark shadow
    {QPalette::Active, QPalette::Midlight},        // 3D light
    {QPalette::Active, QPalette::ToolTipText},     // tool tip text
    {QPalette::Active, QPalette::ToolTipBase},     // tool tip background
    {QPalette::Active, QPalette::NoRole},          // (no element)
    {QPalette::Active, QPalette::Link},            // hot-tracked item
    {QPalette::Active, QPalette::Highlight},       // gradient of active caption
    {QPalette::Inactive, QPalette::Midlight},      // gradient of inactive caption
    {QPalette::Active, QPalette::Highlight},       // menu highlight
    {QPalette::Active, QPalette::Window},          // menu bar
};

// A row of pixels [left, right) as the classic line drawing paints it: the
// end point is not part of the line.
void PaintRow(QPainter &painter, int left, int right, int y, const QColor &color)
{
    if (right > left)
        painter.fillRect(QRect(left, y, right - left, 1), color);
}

} // namespace

TColor PaletteSystemColor(int index)
{
    if (index < 0 || index >= kSystemColorCount || kRoles[index].role == QPalette::NoRole)
        return DefaultSystemColor(index);
    // A plain QCoreApplication (tools, tests of the core) has no palette.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return DefaultSystemColor(index);
    const QColor c = QGuiApplication::palette().color(kRoles[index].group, kRoles[index].role);
    return RgbToColor(c.red(), c.green(), c.blue());
}

void UsePaletteSystemColors()
{
    SetSystemColorSource(&PaletteSystemColor);
}

QColor ColorToQColor(TColor color)
{
    if (color == clNone)
        return QColor(Qt::transparent);
    const TColor rgb = IsSystemColor(color) ? PaletteSystemColor(SystemColorIndex(color)) : color;
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

TColor QColorToColor(const QColor &color)
{
    if (!color.isValid() || color.alpha() == 0)
        return clNone;
    const QColor rgb = color.toRgb();
    return RgbToColor(rgb.red(), rgb.green(), rgb.blue());
}

void DrawShadedLines(QPainter &painter, const QRect &rect, TColor base)
{
    if (rect.height() <= 0)
        return;
    int r = GetRValue(base);
    int g = GetGValue(base);
    int b = GetBValue(base);
    const int left = rect.left();
    const int right = rect.left() + rect.width();
    const int bottom = rect.top() + rect.height();
    for (int y = rect.top(); y < bottom; ++y) {
        PaintRow(painter, left, right, y, QColor(r, g, b));
        r = std::max(r - 3, 0);
        g = std::max(g - 3, 0);
        b = std::max(b - 3, 0);
    }
}

void FillVerticalGradient(QPainter &painter, int width, int height, TColor top, TColor bottom)
{
    if (height < 3)
        return;
    const int r0 = GetRValue(top), g0 = GetGValue(top), b0 = GetBValue(top);
    const int r1 = GetRValue(bottom), g1 = GetGValue(bottom), b1 = GetBValue(bottom);
    for (int y = 1; y <= height - 2; ++y) {
        // Integer division truncates toward zero, as the colours were always
        // computed; a gradient that falls rounds toward the top colour.
        const auto channel = [&](int from, int to) { return from + int(qint64(to - from) * y / height); };
        const QColor c(channel(r0, r1), channel(g0, g1), channel(b0, b1));
        PaintRow(painter, 1, width - 1, y, c);
    }
}
