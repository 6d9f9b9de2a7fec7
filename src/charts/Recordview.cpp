/*
 * Helpers the record viewer uses outside its widgets: reading and parsing a record file, clamping
 * values read from files, spanning the time axis, and listing, naming, copying and checking ".dat"
 * files. Each function stands alone, and none keeps state between calls.
 */
#include "charts/Recordview.h"

#include "shell/FileUtil.h"
#include "shell/Syserror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

bool ReadRecordFile(const QString &path, TRecord &out, TRecordReadResult &result, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = FileErrorText(file);
        return false;
    }
    // QFile::size() is 0 for a pipe or other sequential device, so such a file takes the readAll
    // branch below, as an empty file does.
    const qint64 size = file.size();
    TRecord record;
    if (size > 0) {
        // Mapped: the reader walks the bytes where they are, no copy.
        if (uchar *bytes = file.map(0, size)) {
            result = ReadRecord(QByteArrayView(reinterpret_cast<const char *>(bytes), size), record);
            file.unmap(bytes);
        } else {
            // When mapping fails, the whole file is read into memory and parsed the same way.
            const QByteArray all = file.readAll();
            result = ReadRecord(all, record);
        }
    } else {
        // A file of unknown size (a pipe) or an empty one.
        const QByteArray all = file.readAll();
        result = ReadRecord(all, record);
    }
    out = std::move(record);
    return true;
}

QString RecordTimeMask(quint8 code)
{
    if (code == 0)
        return QStringLiteral("ss");
    if (code == 2)
        return QStringLiteral("hh:nn:ss");
    return QStringLiteral("nn:ss");
}

int ClampValuesLimit(int limit)
{
    return limit <= 9 ? 10 : limit;
}

bool RecordTimeAxis(TDateTime earliest, TDateTime latest, TDateTime &minimum, TDateTime &maximum)
{
    if (!(latest > earliest))
        return false;
    // The margin is one hundredth of the span, so a span of 200 gives a margin of 2, making
    // minimum earliest - 2 and maximum latest + 2.
    const double margin = (latest - earliest) / 100;
    minimum = earliest - margin;
    maximum = latest + margin;
    return true;
}

int ClampFrameHeight(qint64 height)
{
    return int(std::clamp<qint64>(height, 50, 10000));
}

int ClampPenWidth(int width)
{
    return std::clamp(width, 1, 8);
}

QStringList ListRecordFiles(const QString &folder)
{
    QDir dir(folder);
    QStringList out;
    const QStringList names = dir.entryList({QStringLiteral("*.dat")},
                                            QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : names)
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            out << dir.absoluteFilePath(name);
    return out;
}

QString RecordDisplayName(const QString &path)
{
    QString name = QFileInfo(path).fileName();
    if (name.endsWith(QLatin1String(".dat"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

bool CopyRecordFile(const QString &from, const QString &to, QString *error)
{
    if (IsSameFile(from, to))
        return true;
    return CopyFileSafe(from, to, true, error);
}

bool FileIsRecord(const QString &path, bool *opened)
{
    QFile file(path);
    // A folder can sometimes be opened for reading, so isDir is checked as well, and both cases
    // report opened as false.
    if (!file.open(QIODevice::ReadOnly) || QFileInfo(path).isDir()) {
        if (opened)
            *opened = false;
        return false;
    }
    if (opened)
        *opened = true;
    // A file shorter than 12 bytes yields fewer bytes, and IsRecordFile gets them as they are.
    return IsRecordFile(file.read(12));
}
