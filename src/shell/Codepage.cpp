/*
 * Converts 8-bit text to and from QString for two code pages, windows-1251 and IBM866, and lowers
 * the case of 1251 text. Each thread keeps its own decoder and encoder per code page. Each call
 * resets that converter first and skips it entirely for empty input.
 */
#include "shell/Codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

QString Decode(QByteArrayView bytes, QStringDecoder &decoder)
{
    if (bytes.isEmpty())
        return {};
    // Clears whatever an earlier call on this thread left in the converter, so each result depends
    // only on these bytes.
    decoder.resetState();
    return decoder.decode(bytes);
}

QByteArray Encode(QStringEncoder &encoder, QStringView text)
{
    if (text.isEmpty())
        return {};
    encoder.resetState();
    return encoder.encode(text);
}

// ICU converters are not cheap to open: keep one per thread and code page.
thread_local QStringDecoder tAnsiDecoder("windows-1251", QStringConverter::Flag::Stateless);
thread_local QStringEncoder tAnsiEncoder("windows-1251", QStringConverter::Flag::Stateless);
thread_local QStringDecoder tOemDecoder("IBM866", QStringConverter::Flag::Stateless);
thread_local QStringEncoder tOemEncoder("IBM866", QStringConverter::Flag::Stateless);

} // namespace

QString AnsiToString(QByteArrayView ansi)
{
    return Decode(ansi, tAnsiDecoder);
}

QByteArray StringToAnsi(QStringView text)
{
    return Encode(tAnsiEncoder, text);
}

QString OemToString(QByteArrayView oem)
{
    return Decode(oem, tOemDecoder);
}

QByteArray StringToOem(QStringView text)
{
    return Encode(tOemEncoder, text);
}

QByteArray AnsiLowerCase(QByteArrayView ansi)
{
    // Works on a copy so the caller's bytes stay untouched; an empty view gives an empty array.
    QByteArray out(ansi.data(), ansi.size());
    for (char &c : out) {
        const auto b = static_cast<unsigned char>(c);
        // Only capitals move, by +32. For example 'Q' 0x51 becomes 0x71 and 0xC0 becomes 0xE0. All
        // other bytes, including 0xE0..0xFF, are left as they are.
        if (b >= 'A' && b <= 'Z')
            c = static_cast<char>(b + 32);
        else if (b >= 0xC0 && b <= 0xDF) // А..Я -> а..я
            c = static_cast<char>(b + 32);
        else if (b == 0xA8) // Ё -> ё
            c = static_cast<char>(0xB8);
    }
    return out;
}
