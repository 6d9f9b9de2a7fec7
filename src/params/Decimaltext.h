#pragma once

// Whole numbers as they are typed into the dialogs or stored in files: an
// optional sign and decimal digits, blanks around allowed, nothing else.

#include <QString>
#include <QtGlobal>

#include <optional>

struct TDecimalText
{
    bool Negative = false;
    // Held at the ceiling the text was read with when the digits say more,
    // so a reader tells "too large" by its own limit below that ceiling.
    quint64 Magnitude = 0;
};

// The sign and the magnitude of text, the magnitude held at ceiling (at
// least 9); none for a text without digits or with any other character.
std::optional<TDecimalText> ParseDecimalText(const QString &text, quint64 ceiling);
