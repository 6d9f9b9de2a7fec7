#pragma once

#include <QByteArray>

#include <cstdio>
#include <type_traits>

// printf-style formatting into 8-bit text, of any length. Only the program's
// own constant formats are taken: the format is checked when the program is
// compiled against the arguments (count and kind), so a text from a device
// or a file can never become a format, and a conversion never reads an
// argument that is not there.
//
// Conversions: d i u x X o c (integers up to the size of int), s (const
// char *), f e g E G (double), %% ; flags, width and precision as digits.
// Length modifiers, "*" and %n are refused.

namespace ansiformat {

enum class TArgKind { Int, Text, Real, Other };

template <typename T>
consteval TArgKind KindOf()
{
    using U = std::remove_cvref_t<T>;
    if constexpr ((std::is_integral_v<U> || std::is_enum_v<U>) && sizeof(U) <= sizeof(int))
        return TArgKind::Int;
    else if constexpr (std::is_floating_point_v<U>)
        return TArgKind::Real;
    else if constexpr (std::is_same_v<std::decay_t<U>, const char *> || std::is_same_v<std::decay_t<U>, char *>)
        return TArgKind::Text;
    else
        return TArgKind::Other;
}

// Not constexpr: reaching it in a consteval check stops the compilation.
void FormatDoesNotMatchArguments(const char *why);

} // namespace ansiformat

template <typename... Args>
class TAnsiFormat
{
public:
    consteval TAnsiFormat(const char *text) : m_text(text) { Check(); }
    const char *Text() const { return m_text; }

private:
    consteval void Check() const
    {
        using ansiformat::TArgKind;
        const TArgKind kinds[] = {ansiformat::KindOf<Args>()..., TArgKind::Other};
        unsigned used = 0;
        for (const char *p = m_text; *p; ++p) {
            if (*p != '%')
                continue;
            ++p;
            if (*p == '%')
                continue;
            while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0')
                ++p;
            while (*p >= '0' && *p <= '9')
                ++p;
            if (*p == '.') {
                ++p;
                while (*p >= '0' && *p <= '9')
                    ++p;
            }
            TArgKind want = TArgKind::Other;
            switch (*p) {
            case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'c':
                want = TArgKind::Int;
                break;
            case 's':
                want = TArgKind::Text;
                break;
            case 'f': case 'e': case 'g': case 'E': case 'G':
                want = TArgKind::Real;
                break;
            default:
                ansiformat::FormatDoesNotMatchArguments("unsupported conversion");
            }
            if (used >= sizeof...(Args))
                ansiformat::FormatDoesNotMatchArguments("too few arguments");
            if (kinds[used] != want)
                ansiformat::FormatDoesNotMatchArguments("argument of another kind");
            ++used;
        }
        if (used != sizeof...(Args))
            ansiformat::FormatDoesNotMatchArguments("too many arguments");
    }

    const char *m_text;
};

template <typename... Args>
QByteArray FormatAnsiText(TAnsiFormat<std::type_identity_t<Args>...> format, Args... args)
{
#if defined(__clang__) || defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#endif
    const int length = std::snprintf(nullptr, 0, format.Text(), args...);
    if (length <= 0)
        return {};
    QByteArray out(length, '\0');
    std::snprintf(out.data(), size_t(length) + 1, format.Text(), args...);
#if defined(__clang__) || defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    return out;
}
