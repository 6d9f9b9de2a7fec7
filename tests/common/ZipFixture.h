#pragma once

// Archives made by programs other than ours, for the tests of the project
// and record imports: the archivers people use (Info-ZIP's zip, libarchive's
// bsdtar, Python's zipfile), and hostile archives Python builds that no
// archiver would write.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <utility>

namespace kortest {

// Runs program (found on the PATH) with args in workDir, with extra
// environment settings ("LC_ALL=C"), for at most a minute. False, with a
// test failure that names the program and what it said, when it is missing
// (scripts/install-deps.sh installs every one the tests use), fails or hangs.
inline bool RunTool(const QString &program, const QStringList &args, const QString &workDir = {},
                    const QStringList &env = {}, QByteArray *output = nullptr)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        ADD_FAILURE() << program.toStdString() << " is needed (scripts/install-deps.sh installs it)";
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &setting : env)
        environment.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    process.start(path, args);
    const bool finished = process.waitForFinished(60000);
    if (!finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    const bool ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok)
        ADD_FAILURE() << program.toStdString() << " " << args.join(QLatin1Char(' ')).toStdString() << " failed"
                      << (finished ? "" : " (timed out)") << ": " << process.readAllStandardError().toStdString();
    if (output)
        *output = process.readAllStandardOutput();
    return ok;
}

// Writes at path an archive whose one deflated entry, name, unpacks to
// actual zero bytes while both its headers declare declared bytes. Declaring
// less is what a hostile archive does to pass a free-space check; the CRC is
// that of the real data. Python streams it, so hundreds of MiB cost little
// memory and a second or two.
inline bool WriteZipDeclaringSize(const QString &path, const QString &name, quint64 declared, quint64 actual)
{
    static const char kScript[] = R"PY(
import sys, zipfile
path, name, declared, actual = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
raw = name.encode('ascii')
info = zipfile.ZipInfo(name)
info.compress_type = zipfile.ZIP_DEFLATED
chunk = bytes(1 << 20)
with zipfile.ZipFile(path, 'w') as z, z.open(info, 'w') as f:
    left = actual
    while left > 0:
        f.write(chunk[:min(left, len(chunk))])
        left -= len(chunk)
data = bytearray(open(path, 'rb').read())
patched = 0
for sig, name_at, size_at in ((b'PK\x03\x04', 30, 22), (b'PK\x01\x02', 46, 24)):
    i = data.find(sig)
    while i >= 0:
        if data[i + name_at:i + name_at + len(raw)] == raw:
            data[i + size_at:i + size_at + 4] = declared.to_bytes(4, 'little')
            patched += 1
        i = data.find(sig, i + 4)
assert patched == 2, patched
open(path, 'wb').write(bytes(data))
)PY";
    return RunTool(QStringLiteral("python3"),
                   {QStringLiteral("-c"), QString::fromUtf8(kScript), path, name, QString::number(declared),
                    QString::number(actual)});
}

// Writes at path an archive of deflated entries of zeros, in the order
// given as "name=size". Zeros pack some 1000:1, so an entry of hundreds of
// MiB keeps an import writing for a while from an archive of a few hundred
// KiB; Python streams it.
inline bool WriteZipOfZeros(const QString &path, const QStringList &entries)
{
    static const char kScript[] = R"PY(
import sys, zipfile
chunk = bytes(1 << 20)
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for entry in sys.argv[2:]:
        name, size = entry.rsplit('=', 1)
        left = int(size)
        with z.open(name, 'w') as f:
            while left > 0:
                f.write(chunk[:min(left, len(chunk))])
                left -= len(chunk)
)PY";
    return RunTool(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), QString::fromUtf8(kScript), path} + entries);
}

// Compression methods no libzip unpacks, however it was built: what 7-Zip
// writes when asked for them, and a number no archiver uses. LZMA, XZ,
// BZIP2 and Zstandard depend on the libraries libzip was built with, so a
// test that needs a refusal whatever the build takes one of these.
constexpr quint16 kZipDeflate64 = 9;
constexpr quint16 kZipPpmd = 98;
constexpr quint16 kZipUnassigned = 77;

// Sets the compression method of the archive's entries, each named by its
// name in the archive, in both their headers (the local header and the
// central directory's), leaving the data as it is: how an archive of a
// method no archiver here writes is made. False, with a test failure, when
// an entry has not exactly two headers to set.
inline bool SetZipMethods(const QString &path, const QList<std::pair<QString, quint16>> &methods)
{
    static const char kScript[] = R"PY(
import sys
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
for entry in sys.argv[2:]:
    name, method = entry.rsplit('=', 1)
    raw = name.encode()
    patched = 0
    # Offsets of the name's length, the name and the method in each header.
    for sig, length_at, name_at, method_at in ((b'PK\x03\x04', 26, 30, 8), (b'PK\x01\x02', 28, 46, 10)):
        i = data.find(sig)
        while i >= 0:
            length = int.from_bytes(data[i + length_at:i + length_at + 2], 'little')
            if length == len(raw) and data[i + name_at:i + name_at + length] == raw:
                data[i + method_at:i + method_at + 2] = int(method).to_bytes(2, 'little')
                patched += 1
            i = data.find(sig, i + 4)
    if patched != 2:
        sys.exit('%s: %d headers' % (name, patched))
open(path, 'wb').write(bytes(data))
)PY";
    QStringList args{QStringLiteral("-c"), QString::fromUtf8(kScript), path};
    for (const auto &[name, method] : methods)
        args << name + QLatin1Char('=') + QString::number(method);
    return RunTool(QStringLiteral("python3"), args);
}

// A folder path below base (which has no "/" at its end) that takes bytes
// bytes on disk with the "/" that ends it, of names no longer than a file
// system holds: what an import writes into when the path in front of its
// entries is long. Not made here.
inline QString FolderOfBytes(const QString &base, qsizetype bytes)
{
    const auto size = [](const QString &path) { return QFile::encodeName(path).size(); };
    QString path = base;
    while (bytes - size(path) - 2 > 255)
        path += QLatin1Char('/') + QString(200, QLatin1Char('p'));
    return path + QLatin1Char('/') + QString(bytes - size(path) - 2, QLatin1Char('s')) + QLatin1Char('/');
}

} // namespace kortest
