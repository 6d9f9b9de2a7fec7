#pragma once

#include <QChar>
#include <QLocale>
#include <QString>
#include <QStringList>

// The characters that number and date masks put into their output. The "."
// "," "/" ":" of a mask only mark places; what is written there comes from
// here, so that the same mask shows a decimal comma on a Russian system.
struct TFormatSettings {
    QChar DecimalSeparator = u'.';
    QChar ThousandSeparator = u',';  // a null character: no grouping
    QChar DateSeparator = u'/';
    QChar TimeSeparator = u':';
    QStringList ShortMonthNames;  // 12 names, January first ("mmm")
    QStringList LongMonthNames;   // 12 names, January first ("mmmm")
    QStringList ShortDayNames;    // 7 names, Sunday first ("ddd")
    QStringList LongDayNames;     // 7 names, Sunday first ("dddd")
};

// Settings of the system's regional settings (QLocale::system()).
TFormatSettings SystemFormatSettings();
TFormatSettings FormatSettingsOf(const QLocale &locale);

// The process-wide settings used by the overloads without explicit settings.
// They start as SystemFormatSettings(); tests set their own. Safe from any
// thread (map threads format values too).
TFormatSettings DefaultFormatSettings();
void SetDefaultFormatSettings(const TFormatSettings &settings);

// A number formatted by a mask of the run-time library's FormatFloat language:
//   up to three sections "positive;negative;zero" (an empty or missing negative
//   section: the first one with a leading "-"; an empty or missing zero
//   section: the first one; a value that rounds to zero takes the zero section
//   when there is one),
//   "0" a digit always shown, "#" a digit shown only when significant,
//   "." the decimal separator (the first one counts), "," left of it groups the
//   integer digits by thousands, "E+" "E-" "e+" "e-" followed by "0"s an
//   exponent with at least that many digits (at most 4), text in '...' or
//   "..." and every other character written as it is.
// Integer digits beyond the placeholders are all shown; the number is rounded
// half away from zero to the decimals the mask shows, after it has been taken
// to 15 significant digits (the digits the general form shows), so 2.675 with
// "0.00" is 2.68 as the user reads it, not 2.67 of its binary value.
// An empty mask or empty first section gives the general form (up to 15
// significant digits, no trailing zeros, an exponent below 0.0001 or from
// 1E15 on); so does a fixed mask for a number of more than 18 integer digits.
// NaN gives "NAN", infinities "INF" and "-INF"; a negative value that rounds
// to zero loses its minus sign ("0.0", never "-0.0").
QString FormatFloatMask(const QString &mask, double value);
QString FormatFloatMask(const QString &mask, double value, const TFormatSettings &settings);
