#pragma once

#include <QString>
#include <QtGlobal>

// The program's file version: major, minor, release and build, compiled in
// from the build's project version. Only the running program's own executable
// carries a version; any other file has none.
struct TFileVersion
{
    quint16 verMajor = 0;
    quint16 verMinor = 0;
    quint16 verRelease = 0;
    quint16 verBuild = 0;
};

// True and the four numbers when fileName is the running program's executable
// (links resolved); false for any other or missing file, the out values then
// left as they were.
bool GetFileVersionNumbers(const QString &fileName, quint16 &verMajor, quint16 &verMinor, quint16 &verRelease,
                           quint16 &verBuild);
bool GetFileVersionNumbers(const QString &fileName, TFileVersion &version);

// The compiled-in version (missing parts are 0).
TFileVersion ProgramVersion();

// "1.13.0" (the build is not shown) and "1.13.0.0": decimal, no leading zeros.
QString FormatShortVersion(const TFileVersion &version);
QString FormatFullVersion(const TFileVersion &version);
