#pragma once

#include "charts/Recordfile.h"

#include <QString>
#include <QStringList>

// What the record viewer does with files, apart from its widgets. Core code:
// no widgets, user-interface thread in practice.

// Reads the record file at path in one go (mapped, or read whole) and parses
// it with ReadRecord: no system call per field. False, out and result
// untouched and *error telling why, when the file cannot be opened; otherwise
// true with what was read and result telling whether it was whole.
bool ReadRecordFile(const QString &path, TRecord &out, TRecordReadResult &result, QString *error = nullptr);


// The time-axis labels for the record's X-label code: 0 "ss", 2 "hh:nn:ss",
// any other "nn:ss".
QString RecordTimeMask(quint8 code);

// A values limit as read or typed: 9 or less becomes 10.
int ClampValuesLimit(int limit);
constexpr int kDefaultValuesLimit = 500;

// The time axis for points from earliest to latest: one hundredth of the span
// added on each side. False (keep the axis) when latest is not after earliest.
bool RecordTimeAxis(TDateTime earliest, TDateTime latest, TDateTime &minimum, TDateTime &maximum);

// A frame's height and a line's pen width from a file, clamped to what a
// widget can be: 50 ... 10 000 pixels, 1 ... 8.
int ClampFrameHeight(qint64 height);
int ClampPenWidth(int width);

// The full paths of the "*.dat" files in folder, sorted by name.
QStringList ListRecordFiles(const QString &folder);
// The name shown for a record: the file name with only its final ".dat" cut.
QString RecordDisplayName(const QString &path);

// Copies the record at from to to, through a temporary file renamed over the
// target only once whole. When both name the same file nothing happens and
// the result is true. False with *error telling why.
bool CopyRecordFile(const QString &from, const QString &to, QString *error = nullptr);

// The first 12 bytes of the file at path are "CHART_RECORD". *opened is false
// when the file could not be opened at all.
bool FileIsRecord(const QString &path, bool *opened);
