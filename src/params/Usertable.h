#pragma once

// User table files and the small table operations of the user table window,
// without widgets.
//
// A user table file is ini text (code page 1251, CR LF):
//   [USERTABLE]
//   Count=<points>
//   [DATA0]
//   T=<temperature, signed>
//   R=<resistance, unsigned>
//   [DATA1]
//   ...
// one DATA section per point, in table order.

#include "plc/Fbd.h"

#include <QString>

// Writes exactly the sections above for the table's points (temporary file
// renamed over the old one: an old file is never lost on failure). False:
// error says why.
bool SaveUserTableFile(const QString &path, const TUserTable &table, QString &error);

// Reads a file into out, which is set only when the whole file is good: the
// first word 32, Count the file's "Count" limited to 0..32 (0 when missing),
// the points from DATA0 on (a missing key reads 0), everything else 0. A
// value that is no integer, or lies outside its field (T -32768..32767,
// R 0..65535), refuses the file; so does a file that cannot be read. A file
// without the section gives an empty table. False: error says why, for the
// user.
bool LoadUserTableFile(const QString &path, TUserTable &out, QString &error);
