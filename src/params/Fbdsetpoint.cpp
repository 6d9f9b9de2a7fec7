#include "params/Fbdsetpoint.h"

#include "plc/Fbd.h"
#include "shell/Funcval.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// TextToFloat reads no more than this; a longer text would be cut silently.
constexpr qsizetype kMaxNumberText = 127;

long double DividerOf(const TSetPoint &setPoint)
{
    return setPoint.Divider == 0 ? 1.0L : static_cast<long double>(setPoint.Divider);
}

} // namespace

bool ParseSetPointInput(const TSetPoint &setPoint, QStringView text, quint32 &raw, QString &why, double *value)
{
    const QStringView typed = text.trimmed();
    if (typed.isEmpty()) {
        why = QStringLiteral("Введите значение");
        return false;
    }
    if (typed.size() > kMaxNumberText) {
        why = QStringLiteral("Слишком длинная запись числа");
        return false;
    }
    // Anything after the number ("1,5.3", "12abc") makes it no number, so
    // nothing typed is dropped silently.
    if (!IsNumberText(typed)) {
        why = QStringLiteral("Значение не является числом");
        return false;
    }
    if (setPoint.LowLimit > setPoint.UpperLimit) {
        why = QStringLiteral("MIN больше MAX: значение записать нельзя");
        return false;
    }

    double v = TextToFloat(typed);  // a huge exponent gives an infinity
    // Compared in raw units. A decimal typed exactly at a limit ("0,3" with
    // Divider 10 and MAX 3) is not exact in binary, so a difference of the
    // size of that rounding is not counted as outside. The slack stays far
    // below one raw unit even at the largest limits (2^31 gives 0.002).
    const long double scaled = static_cast<long double>(v) * DividerOf(setPoint);
    const auto slack = [](std::int32_t limit) {
        return 1e-12L * std::max(1.0L, std::fabs(static_cast<long double>(limit)));
    };
    if (scaled < setPoint.LowLimit - slack(setPoint.LowLimit)) {
        why = QStringLiteral("Значение меньше MIN: ") + setPoint.FormatLowLimit();
        return false;
    }
    if (scaled > setPoint.UpperLimit + slack(setPoint.UpperLimit)) {
        why = QStringLiteral("Значение больше MAX: ") + setPoint.FormatUpperLimit();
        return false;
    }

    // "-0" would otherwise go out as 0x80000000, which the controller shows
    // back as "-0" and which no later read of 0 would match.
    if (v == 0.0)
        v = 0.0;
    // Within the limits the value is at most 2^31 in size: no overflow here.
    raw = std::bit_cast<quint32>(static_cast<float>(v));
    if (value)
        *value = v;
    why.clear();
    return true;
}

std::int32_t StepSetPointRaw(const TSetPoint &setPoint, double value, int direction)
{
    const std::int64_t low = setPoint.LowLimit;
    const std::int64_t up = setPoint.UpperLimit;
    long double r = std::isnan(value) ? 0.0L : static_cast<long double>(value) * DividerOf(setPoint);
    // Anything a step beyond the limits ends at the same limit, so cutting the
    // product down to one unit outside them first changes no result and keeps
    // the conversion to an integer defined for every value.
    const long double floor = static_cast<long double>(std::min(low, up) - 1);
    const long double ceiling = static_cast<long double>(std::max(low, up) + 1);
    r = std::clamp(r, floor, ceiling);
    std::int64_t step = static_cast<std::int64_t>(std::nearbyint(r));  // default mode: half to even
    step += direction > 0 ? 1 : -1;
    step = std::min(step, up);
    step = std::max(step, low);
    return static_cast<std::int32_t>(step);
}
