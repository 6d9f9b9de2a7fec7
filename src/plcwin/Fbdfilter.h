#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <array>

// What the sensor filter dialog does with the texts of its edits and with
// filter files, kept apart from the widgets so that it can be checked without
// a display.
//
// The dialog edits the five temperature inputs T1 .. T5: a filter coefficient
// (a number from 0 to 1, 1 meaning no filtering) and a correction of the
// measuring channel in whole ohms.

constexpr int kFilterSensors = 5;

// Reads a coefficient typed with a decimal comma or point, blanks around
// allowed. True when the whole text is one number from 0 to 1; out is then
// that number as the controller keeps it (a 32-bit float). False for an empty
// text, a text that is not wholly one number ("12abc") and a number outside
// 0..1; why then says which, and out is left as it was.
bool ParseFilterCoefficient(QStringView text, float &out, QString &why);

// Reads a correction in ohms: an optional sign and decimal digits, blanks
// around allowed. True when that is the whole text and the value fits 32 bits
// signed; why and out as above.
bool ParseCorrectionOhm(QStringView text, qint32 &out, QString &why);

// The texts of the dialog's edits, T1 first.
struct TFilterTexts
{
    std::array<QString, kFilterSensors> Coefficient;
    std::array<QString, kFilterSensors> Correction;
};

// Writes a filter file from scratch: the sections "FILTER1" .. "FILTER5", each
// with "KF" (the coefficient's text as typed) and "R" (the correction read as
// TextToInt reads it, in decimal). The file is written whole through a
// temporary file renamed over the old one; on false error says why and an old
// file of that name is as it was.
bool ExportFilterFile(const QString &path, const TFilterTexts &texts, QString &error);

// Reads a filter file into texts. A section or key that is missing leaves its
// text as it was. "KF" is taken as it stands. "R" is shown in decimal when it
// is a whole 32-bit number; any other value is taken as it stands, so that
// the dialog's check refuses it instead of it turning into 0 or a part of
// itself.
void ImportFilterFile(const QString &path, TFilterTexts &texts);
