/*
 * Reads a signed decimal whole number from text, holding the magnitude at a ceiling instead of
 * letting it overflow.
 */
#include "params/Decimaltext.h"

std::optional<TDecimalText> ParseDecimalText(const QString &text, quint64 ceiling)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    TDecimalText parsed;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
        parsed.Negative = t[i] == u'-';
        ++i;
    }
    if (i == t.size())
        return std::nullopt;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 digit = quint64(c - u'0');
        // Once held, every further digit keeps it held.
        parsed.Magnitude = parsed.Magnitude > (ceiling - digit) / 10 ? ceiling : parsed.Magnitude * 10 + digit;
    }
    return parsed;
}
