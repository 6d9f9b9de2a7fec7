/*
 * Checks the ANSI and OEM conversions to and from QString: bytes 1..255 must each round-trip, and
 * Cyrillic text must encode to fixed ANSI bytes, lower-case correctly in that form and round-trip
 * through OEM.
 */
#include <gtest/gtest.h>

#include "shell/Codepage.h"

TEST(Codepage, EveryAnsiByteRoundTrips)
{
    QByteArray all;
    for (int b = 1; b < 256; ++b)
        all.append(static_cast<char>(b));
    EXPECT_EQ(StringToAnsi(AnsiToString(all)), all);
}

TEST(Codepage, EveryOemByteRoundTrips)
{
    QByteArray all;
    for (int b = 1; b < 256; ++b)
        all.append(static_cast<char>(b));
    EXPECT_EQ(StringToOem(OemToString(all)), all);
}

TEST(Codepage, CyrillicTextAndLowerCase)
{
    const QString text = QStringLiteral("Карта Ёж");
    const QByteArray ansi = StringToAnsi(text);
    EXPECT_EQ(ansi.toHex(), QByteArray("cae0f0f2e020a8e6"));
    EXPECT_EQ(AnsiToString(AnsiLowerCase(ansi)), QStringLiteral("карта ёж"));
    EXPECT_EQ(OemToString(StringToOem(text)), text);
}
