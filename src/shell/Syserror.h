#pragma once

#include <QString>

class QIODevice;

// The reason a system call gave (an errno value), in Russian, for the
// messages the program shows: the C library speaks the locale it runs in,
// which on most machines is English, and a Russian message with an English
// reason at its end reads as two programs talking. The reasons that files,
// folders and sockets meet (missing, no right, no room, read-only, too long
// a name, address in use, connection refused, ...) have their own texts; any
// other is the library's text with its number.
//
// Core code: no widgets, any thread.
QString SystemErrorText(int code);

// Why an operation on file failed, as its errorString() says, in Russian: Qt
// translates only a few of the system's reasons and passes the rest on in the
// locale's words, which on most machines are English; those are said as
// SystemErrorText says them.
QString FileErrorText(const QIODevice &file);
