/*
 * Small UI services: the clipboard, checks on windows and the mouse, opening targets, and the
 * colour dialog's custom colours. The colours go through the settings as lines naming a slot from
 * ColorA to ColorP with a six-digit hex value. Saving writes all sixteen slots, and loading
 * applies each line that parses.
 */
#include "shell/SettingsUi.h"

#include "shell/ColorPaint.h"
#include "shell/Settings.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDesktopServices>
#include <QUrl>
#include <QWidget>

namespace {

constexpr int kCustomColorSlots = 16; // "ColorA" .. "ColorP"

TUrlOpener &OpenerSlot()
{
    static TUrlOpener opener;
    return opener;
}

QString SlotName(int slot)
{
    // Slot 0 gives ColorA and slot 15 gives ColorP.
    return QStringLiteral("Color") + QChar(u'A' + slot);
}

// "ColorX=hex" -> slot and colour; false for anything else.
bool ParseCustomColorLine(const QString &line, int &slot, TColor &color)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    const QString name = line.left(eq).trimmed();
    slot = -1;
    for (int i = 0; i < kCustomColorSlots; ++i) {
        if (name.compare(SlotName(i), Qt::CaseInsensitive) == 0)
            slot = i;
    }
    bool ok = false;
    const uint value = line.mid(eq + 1).trimmed().toUInt(&ok, 16);
    // The name must match a slot name in any case, and the value must fit 24 bits: "colorc = ff00"
    // gives slot 2 and 0xFF00.
    if (slot < 0 || !ok || value > 0xFFFFFFu)
        return false;
    color = TColor(value);
    return true;
}

} // namespace

bool CopyTextToClipboard(const QString &text)
{
    // Without a QGuiApplication there is no clipboard, so the call fails instead of touching one.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text);
    return true;
}

bool IsFormAlive(const QWidget *form)
{
    if (!form || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return false;
    // Only pointers are compared, so a form that was destroyed is never dereferenced here and
    // simply fails to match.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget *w : windows) {
        if (w == form)
            return true;
    }
    return false;
}

bool IsLeftButtonDown()
{
    return (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0;
}

void LoadColorDialogCustomColors()
{
    QStringList lines;
    LoadCustomColors(lines);
    for (const QString &line : lines) {
        int slot = 0;
        TColor color = 0;
        if (ParseCustomColorLine(line, slot, color))
            QColorDialog::setCustomColor(slot, ColorToQColor(color));
    }
}

void SaveColorDialogCustomColors()
{
    QStringList lines;
    for (int i = 0; i < kCustomColorSlots; ++i) {
        // The top byte is masked off, and each value is written as six uppercase hex digits: 0xA0B
        // in slot 2 becomes ColorC=000A0B.
        const TColor color = QColorToColor(QColorDialog::customColor(i)) & 0xFFFFFF;
        lines.append(SlotName(i) + QLatin1Char('=')
                     + QStringLiteral("%1").arg(uint(color), 6, 16, QLatin1Char('0')).toUpper());
    }
    SaveCustomColors(lines);
}

bool ShellOpen(const QString &target)
{
    // fromUserInput also accepts plain paths and host names; an installed opener takes the URL in
    // place of the desktop services.
    const QUrl url = QUrl::fromUserInput(target);
    if (!url.isValid())
        return false;
    if (OpenerSlot())
        return OpenerSlot()(url);
    return QDesktopServices::openUrl(url);
}

void SetUrlOpener(TUrlOpener opener)
{
    OpenerSlot() = std::move(opener);
}
