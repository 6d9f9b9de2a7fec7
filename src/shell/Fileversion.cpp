/*
 * Gives a version only to the running program's own executable, found by resolving /proc/self/exe,
 * and reports none for any other path. The four numbers come from the compiled-in
 * KOR_VERSION_TEXT, split at its dots.
 */
#include "shell/Fileversion.h"

#include <QFileInfo>
#include <QStringList>

namespace {

// The executable of this process, links resolved; works without an
// application object.
QString OwnExecutable()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

} // namespace

TFileVersion ProgramVersion()
{
    const QStringList parts = QStringLiteral(KOR_VERSION_TEXT).split(QLatin1Char('.'));
    quint16 numbers[4] = {0, 0, 0, 0};
    // Parts past the fourth are ignored, and a part that is not a number from 0 to 65535 reads as
    // 0: "2.5" gives 2.5.0.0.
    for (qsizetype i = 0; i < parts.size() && i < 4; ++i)
        numbers[i] = parts[i].toUShort();
    return TFileVersion{numbers[0], numbers[1], numbers[2], numbers[3]};
}

bool GetFileVersionNumbers(const QString &fileName, TFileVersion &version)
{
    const QString own = OwnExecutable();
    // canonicalFilePath is empty for a missing file, so such a name can never equal own, which is
    // itself checked to be non-empty.
    if (fileName.isEmpty() || own.isEmpty() || QFileInfo(fileName).canonicalFilePath() != own)
        return false;
    version = ProgramVersion();
    return true;
}

bool GetFileVersionNumbers(const QString &fileName, quint16 &verMajor, quint16 &verMinor, quint16 &verRelease,
                           quint16 &verBuild)
{
    TFileVersion version;
    if (!GetFileVersionNumbers(fileName, version))
        return false;
    verMajor = version.verMajor;
    verMinor = version.verMinor;
    verRelease = version.verRelease;
    verBuild = version.verBuild;
    return true;
}

QString FormatShortVersion(const TFileVersion &v)
{
    return QStringLiteral("%1.%2.%3").arg(v.verMajor).arg(v.verMinor).arg(v.verRelease);
}

QString FormatFullVersion(const TFileVersion &v)
{
    return FormatShortVersion(v) + QLatin1Char('.') + QString::number(v.verBuild);
}
