#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Text kept in files, names, addresses and log lines is 8-bit text in the
// Cyrillic Windows code page 1251; names inside ZIP archives are OEM (866).
// Everything shown on screen is QString. These helpers are the one place where
// the two meet. Both directions are byte-exact for every byte value: bytes
// that code page 1251 leaves undefined (0x98) come back unchanged.

QString AnsiToString(QByteArrayView ansi);
QByteArray StringToAnsi(QStringView text);

QString OemToString(QByteArrayView oem);
QByteArray StringToOem(QStringView text);

// Lower case of 8-bit code page 1251 text, byte by byte (Latin and Cyrillic
// letters, Ё/ё included). Used by the controller look-ups.
QByteArray AnsiLowerCase(QByteArrayView ansi);
