/*
 * Moves the Y scale limit edits one step at a time without letting a step reach the other limit,
 * and writes the values list's header and the value nearest a cursor. All numbers are written
 * through FormatFloatMask with "0.###" or the given format.
 */
#include "charts/Ufchartpanel.h"

#include "shell/Formatmask.h"
#include "shell/Funcval.h"
#include "shell/Tdatetime.h"

#include <QLineEdit>

namespace {

const QString kScaleFormat = QStringLiteral("0.###");

} // namespace

void StepScaleMinimum(QLineEdit &minimum, const QLineEdit &maximum, bool up)
{
    double low = TextToFloat(minimum.text());
    const double high = TextToFloat(maximum.text());
    // For example, with a minimum of 9 and a maximum of 10, up would give 10, which is not below
    // 10, so the minimum stays 9. Down is always taken.
    if (!up)
        low -= 1;
    else if (low + 1 < high)
        low += 1;
    minimum.setText(FormatFloatMask(kScaleFormat, low));
}

void StepScaleMaximum(const QLineEdit &minimum, QLineEdit &maximum, bool up)
{
    const double low = TextToFloat(minimum.text());
    double high = TextToFloat(maximum.text());
    if (up)
        high += 1;
    else if (high - 1 > low)
        high -= 1;
    maximum.setText(FormatFloatMask(kScaleFormat, high));
}

QString CursorValuesHeader(TDateTime x)
{
    return FormatDateTimeMask(QStringLiteral("hh:nn:ss  dd/mm/yyyy"), x);
}

QString ValueNearest(const TChartPointStore &points, TDateTime x, const QString &format)
{
    // A negative index, meaning there are no points, gives an empty string.
    const int at = NearestPointIndex(points, x);
    return at >= 0 ? FormatFloatMask(format, points.Y(at)) : QString();
}
