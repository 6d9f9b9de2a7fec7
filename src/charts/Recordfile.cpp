/*
 * Writes and reads the chart record file. TRecordOut collects bytes in memory and, when it has a
 * file, spills them in chunks; it keeps the first failure so later writes do nothing.
 * WriteRecordHeader, WriteRecordFrame and WriteRecordLine emit the fixed little-endian blocks, and
 * a writer must call them in file order: the header, then each frame followed by its lines.
 * ReadRecord walks the bytes through TRecordIn, which stops at the first short field or wrong
 * magic and puts status, offset and reason into the result. SaveRecordFile writes through a synced
 * temporary file and then renames it to a dated name without replacing any existing file.
 */
#include "charts/Recordfile.h"
#include "shell/Syserror.h"

#include "charts/Chartline.h"
#include "charts/Recorder.h"
#include "shell/Codepage.h"
#include "shell/FileUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace {

// Only the first 12 bytes of this literal are written, not its terminating zero; the size
// constants below are what the code uses.
constexpr char kHeaderMagic[] = "CHART_RECORD";
constexpr char kFrameMagic[] = "CHART_FRAME ";
constexpr char kLineMagic[] = "CHART_LINE";
constexpr int kHeaderMagicSize = 12;
constexpr int kFrameMagicSize = 12;
constexpr int kLineMagicSize = 10;

// Above this much buffered output a file gets the bytes in one write.
constexpr qint64 kChunk = 1 << 20;

} // namespace

// QFile::write may write fewer bytes than asked, so the loop advances until all are out. On the
// first failed write m_error is set, the rest of data is not written, and Failed() turns every
// later call into a no-op.
void TRecordOut::Spill(const char *data, qint64 count)
{
    while (count > 0) {
        const qint64 done = m_file->write(data, count);
        if (done <= 0) {
            // errno is saved at once, before the string building below can change it.
            const int code = errno;
            m_error = m_file->fileName() + QStringLiteral(": ")
                      + (m_file->error() != QFileDevice::NoError ? FileErrorText(*m_file) : SystemErrorText(code));
            return;
        }
        data += done;
        count -= done;
    }
}

// m_written counts every byte accepted, whether it goes to memory or to the file. Without a file,
// bytes always go into the buffer, which is then Memory().
void TRecordOut::Write(const void *data, qint64 count)
{
    if (Failed() || count <= 0)
        return;
    m_written += count;
    // Example: 900 KiB buffered and a 200 KiB write flushes the 900 KiB and then buffers the 200
    // KiB, so the buffer stays near 1 MiB at most.
    if (m_file && m_buffer.size() + count > kChunk) {
        Flush();
        if (Failed())
            return;
        // A block of at least 1 MiB, such as a long line's point array, goes straight to the file
        // without being copied into the buffer.
        if (count >= kChunk) {
            Spill(static_cast<const char *>(data), count);
            return;
        }
    }
    m_buffer.append(static_cast<const char *>(data), qsizetype(count));
}

void TRecordOut::I32(qint32 value)
{
    char b[4];
    // The bytes come out in file order whatever the host's byte order.
    qToLittleEndian(value, b);
    Write(b, 4);
}

void TRecordOut::U32(quint32 value)
{
    char b[4];
    qToLittleEndian(value, b);
    Write(b, 4);
}

void TRecordOut::F64(double value)
{
    // memcpy takes the double's bit pattern without breaking aliasing rules; those 64 bits are
    // then stored little-endian.
    quint64 bits;
    std::memcpy(&bits, &value, 8);
    char b[8];
    qToLittleEndian(bits, b);
    Write(b, 8);
}

void TRecordOut::Text(const QString &text, int size)
{
    // left(size - 1) keeps room for at least one zero. With size 64, a 70-byte text keeps 63 bytes
    // and gets 1 zero; a 10-byte text gets 54 zeros.
    QByteArray field = StringToAnsi(text).left(size - 1);
    field.append(QByteArray(size - field.size(), '\0'));
    Write(field.constData(), size);
}

bool TRecordOut::Flush()
{
    // In memory mode this does nothing and the buffer stays as Memory(). The buffer is emptied
    // even when the spill fails.
    if (m_file && !Failed() && !m_buffer.isEmpty()) {
        Spill(m_buffer.constData(), m_buffer.size());
        m_buffer.clear();
    }
    return !Failed();
}

// 12 + 8 + 1 + 4 = 25 bytes, the header size.
void WriteRecordHeader(TRecordOut &out, TDateTime start, quint8 xLabel, qint32 frames)
{
    out.Write(kHeaderMagic, kHeaderMagicSize);
    out.F64(start);
    out.U8(xLabel);
    out.I32(frames);
}

// 12 + 64 + 32 + 1 + 8 + 8 + 4 + 1 + 4 + 4 = 138 bytes, the frame block size.
void WriteRecordFrame(TRecordOut &out, const TRecordFrameHead &head, qint32 lines)
{
    out.Write(kFrameMagic, kFrameMagicSize);
    out.Text(head.Caption, kRecordFrameCaptionSize);
    out.Text(head.ValueFormat, kRecordFrameFormatSize);
    out.U8(head.AutoAxis);
    out.F64(head.Minimum);
    out.F64(head.Maximum);
    out.I32(head.Color);
    out.U8(head.Gradient);
    out.I32(head.Height);
    out.I32(lines);
}

// The fields add up to 285 bytes. The stored count is the buffer's Count(), and WriteToFile then
// writes exactly that many points, so count and points agree.
void WriteRecordLine(TRecordOut &out, const TRecordLineHead &head, const TSeriesBuffer &points)
{
    out.Write(kLineMagic, kLineMagicSize);
    out.Text(head.Name, kRecordLineTextSize);
    out.Text(head.Source, kRecordLineTextSize);
    out.U8(head.Kind);
    out.I32(head.Color);
    out.U8(head.PenWidth);
    out.U8(head.Pointer);
    out.F64(head.Mul);
    out.U32(quint32(points.Count()));
    points.WriteToFile(out);
}

bool IsRecordFile(QByteArrayView bytes)
{
    // Only the first magic is checked here; the rest is validated by ReadRecord.
    return bytes.size() >= kHeaderMagicSize && std::memcmp(bytes.data(), kHeaderMagic, kHeaderMagicSize) == 0;
}

namespace {

// Reads fields one after the other; the first that is not whole stops it.
class TRecordIn
{
public:
    // The reader writes its stop status straight into the caller's result, which must outlive it.
    TRecordIn(QByteArrayView bytes, TRecordReadResult &result) : m_bytes(bytes), m_result(result) {}

    qint64 Pos() const { return m_pos; }
    qint64 Left() const { return m_bytes.size() - m_pos; }
    bool Stopped() const { return m_stopped; }

    // Returns a pointer into the bytes and advances past count of them. Once the reader has
    // stopped, every Take returns null, so each later Get leaves its field at its default.
    const char *Take(qint64 count, const char *what)
    {
        if (m_stopped)
            return nullptr;
        if (Left() < count) {
            Stop(TRecordStatus::Cut, m_pos,
                 QStringLiteral("%1 cut short at offset %2: %3 of %4 bytes")
                     .arg(QLatin1String(what)).arg(m_pos).arg(Left()).arg(count));
            return nullptr;
        }
        const char *p = m_bytes.data() + m_pos;
        m_pos += count;
        return p;
    }
    bool Magic(const char *magic, int size, const char *what)
    {
        // The offset is saved before Take advances, so a wrong magic is reported at the block's
        // start.
        const qint64 at = m_pos;
        const char *p = Take(size, what);
        if (!p)
            return false;
        if (std::memcmp(p, magic, std::size_t(size)) != 0) {
            Stop(TRecordStatus::BadMagic, at,
                 QStringLiteral("%1 at offset %2: no \"%3\"").arg(QLatin1String(what)).arg(at).arg(QLatin1String(magic)));
            return false;
        }
        return true;
    }
    // Each reads one field into value, which keeps what it held when the
    // field is not whole.
    void Get(quint8 &value, const char *what)
    {
        if (const char *p = Take(1, what))
            value = quint8(*p);
    }
    void Get(qint32 &value, const char *what)
    {
        if (const char *p = Take(4, what))
            value = qFromLittleEndian<qint32>(p);
    }
    void Get(quint32 &value, const char *what)
    {
        if (const char *p = Take(4, what))
            value = qFromLittleEndian<quint32>(p);
    }
    void Get(double &value, const char *what)
    {
        if (const char *p = Take(8, what))
            value = F64At(p);
    }
    void GetText(QString &value, int size, const char *what)
    {
        const char *p = Take(size, what);
        if (!p)
            return;
        // The text ends at the first zero; a field with no zero is used whole, all size bytes.
        const void *nul = std::memchr(p, 0, std::size_t(size));
        const qsizetype length = nul ? static_cast<const char *>(nul) - p : size;
        value = AnsiToString(QByteArrayView(p, length));
    }
    static double F64At(const char *p)
    {
        const quint64 bits = qFromLittleEndian<quint64>(p);
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    // A later Stop overwrites the earlier status and message; ReadPoints uses this to name the
    // point that was cut.
    void Stop(TRecordStatus status, qint64 at, QString why)
    {
        m_stopped = true;
        m_result.Status = status;
        m_result.Offset = at;
        m_result.Why = std::move(why);
    }

private:
    QByteArrayView m_bytes;
    TRecordReadResult &m_result;
    qint64 m_pos = 0;
    bool m_stopped = false;
};

// A line block's fixed part into line: false when no line was read. The
// line exists once its name is whole, as the viewer makes its series then;
// a cut after that keeps it with the fields read so far.
bool ReadLineHead(TRecordIn &in, TRecordLine &line)
{
    // False only when the magic or the name failed. A cut in a later field still returns true with
    // the reader stopped, so callers check Stopped() after this.
    if (!in.Magic(kLineMagic, kLineMagicSize, "line block"))
        return false;
    TRecordLineHead &h = line.Head;
    in.GetText(h.Name, kRecordLineTextSize, "line name");
    if (in.Stopped())
        return false;
    in.GetText(h.Source, kRecordLineTextSize, "line source");
    in.Get(h.Kind, "line kind");
    in.Get(h.Color, "line colour");
    in.Get(h.PenWidth, "line width");
    in.Get(h.Pointer, "line markers");
    in.Get(h.Mul, "line multiplier");
    in.Get(line.Count, "point count");
    return true;
}

// A frame block's fixed part into frame: false when no frame was read. The
// frame exists once its caption is whole, as the viewer makes its chart then.
bool ReadFrameHead(TRecordIn &in, TRecordFrame &frame)
{
    if (!in.Magic(kFrameMagic, kFrameMagicSize, "frame block"))
        return false;
    TRecordFrameHead &h = frame.Head;
    in.GetText(h.Caption, kRecordFrameCaptionSize, "frame caption");
    if (in.Stopped())
        return false;
    in.GetText(h.ValueFormat, kRecordFrameFormatSize, "frame value format");
    in.Get(h.AutoAxis, "frame axis mode");
    in.Get(h.Minimum, "frame axis minimum");
    in.Get(h.Maximum, "frame axis maximum");
    in.Get(h.Color, "frame colour");
    in.Get(h.Gradient, "frame gradient");
    in.Get(h.Height, "frame height");
    in.Get(frame.LineCount, "line count");
    return true;
}

// The line's points; those whose time no chart can show are left out and
// counted in dropped.
void ReadPoints(TRecordIn &in, TRecordLine &line, qint64 &dropped)
{
    // Never more room than the bytes left can fill.
    const qint64 fit = in.Left() / kRecordPointSize;
    // A count of 0xFFFFFFFF with 160 bytes left reserves room for 10 points, not four billion.
    line.Points.reserve(std::size_t(qMin<qint64>(line.Count, fit)));
    for (quint32 i = 0; i < line.Count; ++i) {
        const qint64 at = in.Pos();
        // Take fails here only by a cut, so the replacing Stop keeps the same offset and adds the
        // point's number to the message.
        const char *p = in.Take(kRecordPointSize, "point");
        if (!p) {
            in.Stop(TRecordStatus::Cut, at,
                    QStringLiteral("point %1 of %2 cut short at offset %3").arg(i + 1).arg(line.Count).arg(at));
            return;
        }
        const TChartPoint point{TRecordIn::F64At(p), TRecordIn::F64At(p + 8)};
        // A point left out still uses its 16 bytes, so the following points stay aligned.
        if (!IsChartTime(point.X)) {
            ++dropped;
            continue;
        }
        line.Points.push_back(point);
    }
}

// A line block past what a chart shows: walked over, points and all, and
// counted in left once its name is whole (as a kept line); false when it was
// not whole.
bool SkipLine(TRecordIn &in, qint64 &left)
{
    TRecordLine line;
    if (!ReadLineHead(in, line))
        return false;
    ++left;
    // The points are taken in one step. The product is done in 64 bits: 0xFFFFFFFF × 16 would
    // overflow 32.
    return !in.Stopped() && in.Take(qint64(line.Count) * kRecordPointSize, "points") != nullptr;
}

} // namespace

TRecordReadResult ReadRecord(QByteArrayView bytes, TRecord &out)
{
    // Resetting out means a reused TRecord keeps nothing from an earlier read.
    out = TRecord();
    TRecordReadResult result;
    TRecordIn in(bytes, result);
    if (!in.Magic(kHeaderMagic, kHeaderMagicSize, "record header"))
        return result;
    in.Get(out.Start, "record start");
    in.Get(out.XLabel, "X-label format");
    in.Get(out.FrameCount, "frame count");
    // A header cut inside its fields returns with out holding the fields read so far and no
    // frames.
    if (in.Stopped())
        return result;
    // The reserve is bounded by the whole frame blocks the bytes left could hold and by
    // kMaxChartFrames.
    out.Frames.reserve(std::size_t(
        std::min<qint64>({qint64(out.FrameCount), in.Left() / kRecordFrameSize, qint64(kMaxChartFrames)})));
    // Every iteration takes a whole block or stops the reader: the counts
    // bound nothing here, the bytes do.
    for (quint32 f = 0; f < out.FrameCount; ++f) {
        TRecordFrame frame;
        if (!ReadFrameHead(in, frame))
            return result;
        // Frames past the limit are counted as soon as their caption is whole, even if the rest of
        // the frame is cut.
        if (f >= quint32(kMaxChartFrames)) {
            ++result.LeftFrames;
            if (in.Stopped())
                return result;
            for (quint32 l = 0; l < frame.LineCount; ++l)
                if (!SkipLine(in, result.LeftFrameLines))
                    return result;
            continue;
        }
        // The frame is stored before Stopped() is checked, so a frame cut after its caption is
        // still kept.
        out.Frames.push_back(std::move(frame));
        TRecordFrame &kept = out.Frames.back();
        if (in.Stopped())
            return result;
        kept.Lines.reserve(std::size_t(
            std::min<qint64>({qint64(kept.LineCount), in.Left() / kRecordLineSize, qint64(kMaxChartLines)})));
        for (quint32 l = 0; l < kept.LineCount; ++l) {
            // Lines past kMaxChartLines of a kept frame are walked over and counted in LeftLines.
            if (l >= quint32(kMaxChartLines)) {
                if (!SkipLine(in, result.LeftLines))
                    return result;
                continue;
            }
            TRecordLine line;
            if (!ReadLineHead(in, line))
                return result;
            // As with frames, the line is kept before Stopped() is checked.
            kept.Lines.push_back(std::move(line));
            if (in.Stopped())
                return result;
            ReadPoints(in, kept.Lines.back(), result.DroppedPoints);
            if (in.Stopped())
                return result;
        }
    }
    // Offset is set here only when the read is whole; bytes after this point are ignored.
    result.Offset = in.Pos();
    return result;
}

QString RecordBaseName(TDateTime t)
{
    // Fixed Russian month names, independent of the system locale.
    static const char *const kMonths[12] = {"янв", "фев", "мар", "апр", "май", "июн",
                                            "июл", "авг", "сен", "окт", "ноя", "дек"};
    TDateTimeParts p;
    // An empty name tells SaveRecordFile that stop is no date.
    if (!DecodeDateTime(t, p))
        return {};
    // The year is zero-padded to four digits and the other fields to two; the time parts are
    // joined by underscores.
    return QStringLiteral("%1 %2 %3 %4_%5_%6")
        .arg(p.Day, 2, 10, QLatin1Char('0'))
        .arg(QString::fromUtf8(kMonths[p.Month - 1]))
        .arg(p.Year, 4, 10, QLatin1Char('0'))
        .arg(p.Hour, 2, 10, QLatin1Char('0'))
        .arg(p.Minute, 2, 10, QLatin1Char('0'))
        .arg(p.Second, 2, 10, QLatin1Char('0'));
}

namespace {

// Stores the reason only when the caller asked for one, and always returns false, so callers can
// return Fail(...) directly.
bool Fail(QString *error, QString why)
{
    if (error)
        *error = std::move(why);
    return false;
}

} // namespace

bool SaveRecordFile(const QString &folder, TDateTime stop, const std::function<void(TRecordOut &)> &write,
                    QString *path, QString *error)
{
    // The name is checked first, so a stop time that is no date fails before any folder is
    // created.
    const QString base = RecordBaseName(stop);
    if (base.isEmpty())
        return Fail(error, QStringLiteral("%1: время остановки записи %2 не является датой").arg(folder).arg(stop));
    std::error_code ec;
    // The error_code overload does not throw, and a folder that already exists is not an error.
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), ec);
    if (ec)
        return Fail(error, folder + QStringLiteral(": ") + QString::fromLocal8Bit(ec.message().c_str()));
    const QString dir = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');

    // The record is whole on disk before it gets its name; a failure leaves
    // nothing but the removed temporary file.
    QTemporaryFile temp(dir + QStringLiteral(".record-XXXXXX.tmp"));
    // The temporary file is created with a unique name and is removed on every return before its
    // rename succeeds.
    if (!temp.open())
        return Fail(error, dir + QStringLiteral(": ") + FileErrorText(temp));
    {
        QFile file(temp.fileName());
        // A second handle on the same path is opened unbuffered, so every byte written reaches the
        // descriptor before fdatasync.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return Fail(error, temp.fileName() + QStringLiteral(": ") + FileErrorText(file));
        TRecordOut out(&file);
        write(out);
        // Errors from the write callback surface only here, through the kept first failure.
        if (!out.Flush())
            return Fail(error, out.Error());
        // On disk before the name appears: a crash after the rename must not
        // leave an empty record under a real name.
        if (::fdatasync(file.handle()) != 0) {
            const int code = errno;
            return Fail(error, temp.fileName() + QStringLiteral(": ") + SystemErrorText(code));
        }
        file.close();
        // A failure reported by close also fails the save.
        if (file.error() != QFileDevice::NoError)
            return Fail(error, temp.fileName() + QStringLiteral(": ") + FileErrorText(file));
    }
    // The name stays, and auto-removal is still on until the rename succeeds.
    temp.close();
    // Readable as any other file of the project, not only by its maker.
    QFile::setPermissions(temp.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                               | QFileDevice::ReadOther);

    // The first try has no suffix; n = 2 gives " (2)", up to " (9999)".
    for (int n = 1; n < 10000; ++n) {
        const QString name = dir + base + (n == 1 ? QString() : QStringLiteral(" (%1)").arg(n)) + QStringLiteral(".dat");
        QString why;
        if (RenameNoReplace(temp.fileName(), name, &why)) {
            // The file now has its final name, so QTemporaryFile must not delete it.
            temp.setAutoRemove(false);
            if (path)
                *path = name;
            return true;
        }
        // Taken: the next number. Anything else is the reason to give.
        const QFileInfo taken(name);
        // An existing name, or a symlink even if dangling, counts as taken; any other rename
        // failure is returned with its reason.
        if (!taken.exists() && !taken.isSymLink())
            return Fail(error, why);
    }
    // Reached only when every name from the bare one to " (9999)" was taken.
    return Fail(error, dir + base + QStringLiteral(".dat: заняты все имена до (9999) включительно"));
}
