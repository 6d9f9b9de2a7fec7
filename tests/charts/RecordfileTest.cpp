// The record file: its layout byte by byte, Python's struct reading what we
// write and writing what we read, the reader on cut, foreign and lying
// files, the file name in every month, and the save that never replaces a
// record and leaves nothing behind when it fails.

#include <gtest/gtest.h>

#include "charts/Chartline.h"
#include "charts/Recorder.h"
#include "charts/Recordfile.h"
#include "common/TestUtil.h"
#include "shell/Codepage.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Reads a record field by field with the struct formats of the format and
// prints it as JSON; or writes a record of its own and prints what it wrote.
const char *const kRecordScript = R"PY(
import json, struct, sys

HEAD, FRAME, LINE, POINT = '<12sdBi', '<12s64s32sBddiBii', '<10s128s128sBiBBdI', '<dd'
assert [struct.calcsize(f) for f in (HEAD, FRAME, LINE, POINT)] == [25, 138, 285, 16]

def text(b):
    assert b[-1] == 0, 'last byte of a text field is not 0'
    return b.split(b'\0', 1)[0].decode('cp1251')

def read(path):
    data = open(path, 'rb').read()
    pos = 0
    def take(fmt):
        nonlocal pos
        v = struct.unpack_from(fmt, data, pos)
        pos += struct.calcsize(fmt)
        return v
    magic, start, xlabel, nframes = take(HEAD)
    assert magic == b'CHART_RECORD'
    rec = {'start': start, 'xlabel': xlabel, 'frames': []}
    for _ in range(nframes):
        (magic, caption, fmt, auto, mn, mx, color, grad, height, nlines) = take(FRAME)
        assert magic == b'CHART_FRAME '
        fr = {'caption': text(caption), 'format': text(fmt), 'auto': auto, 'min': mn, 'max': mx,
              'color': color, 'gradient': grad, 'height': height, 'lines': []}
        for _ in range(nlines):
            (magic, name, source, kind, color, width, pointer, mul, n) = take(LINE)
            assert magic == b'CHART_LINE'
            pts = [list(take(POINT)) for _ in range(n)]
            fr['lines'].append({'name': text(name), 'source': text(source), 'kind': kind, 'color': color,
                                'width': width, 'pointer': pointer, 'mul': mul, 'points': pts})
        rec['frames'].append(fr)
    assert pos == len(data), 'bytes after the last block'
    return rec

def field(s, size):
    b = s.encode('cp1251')[:size - 1]
    return b + b'\0' * (size - len(b))

def write(path):
    rec = {'start': 46001.75, 'xlabel': 1, 'frames': [
        {'caption': 'Котёл №2', 'format': '0.00', 'auto': 0, 'min': -5.5, 'max': 120.0,
         'color': 0x00F0E0D0, 'gradient': 1, 'height': 211, 'lines': [
            {'name': 'Температура подачи', 'source': 'Сетевая переменная: 7.65535', 'kind': 2,
             'color': 0x000000FF, 'width': 3, 'pointer': 0, 'mul': 0.1,
             'points': [[46001.5, 20.25], [46001.6, -1e-3], [46001.7, 1.5e300]]},
            {'name': 'Пустая', 'source': '', 'kind': 5, 'color': -16777201, 'width': 1, 'pointer': 1,
             'mul': 1.0, 'points': []}]},
        {'caption': '', 'format': '', 'auto': 1, 'min': 0.0, 'max': 1.0, 'color': 0x00FFFFFF,
         'gradient': 0, 'height': 100, 'lines': []}]}
    out = struct.pack(HEAD, b'CHART_RECORD', rec['start'], rec['xlabel'], len(rec['frames']))
    for fr in rec['frames']:
        out += struct.pack(FRAME, b'CHART_FRAME ', field(fr['caption'], 64), field(fr['format'], 32), fr['auto'],
                           fr['min'], fr['max'], fr['color'], fr['gradient'], fr['height'], len(fr['lines']))
        for ln in fr['lines']:
            out += struct.pack(LINE, b'CHART_LINE', field(ln['name'], 128), field(ln['source'], 128), ln['kind'],
                               ln['color'], ln['width'], ln['pointer'], ln['mul'], len(ln['points']))
            for p in ln['points']:
                out += struct.pack(POINT, *p)
    open(path, 'wb').write(out)
    return rec

rec = read(sys.argv[2]) if sys.argv[1] == 'read' else write(sys.argv[2])
print(json.dumps(rec, ensure_ascii=False))
)PY";

// Looks up python3 on the PATH; QStandardPaths::findExecutable gives an empty string when none is
// found, which the two script tests turn into a failed assertion before anything runs.
QString Python()
{
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

// Runs the embedded script with "-c", where Python puts "-c" in sys.argv[0], so mode lands in
// sys.argv[1] ("read" or "write") and the file path in sys.argv[2], matching how the script
// dispatches.
QJsonObject RunScript(const QString &mode, const QString &path)
{
    QProcess process;
    process.start(Python(), {QStringLiteral("-c"), QString::fromUtf8(kRecordScript), mode, path});
    // A timeout after 30 seconds, a crash or a non-zero exit (a failed assert in the script exits
    // with 1) all count as failure, so a struct layout the script rejects shows up here with its
    // message.
    const bool ok = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
                    && process.exitCode() == 0;
    if (!ok) {
        ADD_FAILURE() << "python3 failed: " << process.readAllStandardError().toStdString();
        // On failure the caller gets an empty object, which then fails its own equality or
        // emptiness checks rather than comparing against garbage.
        return {};
    }
    // The script prints exactly one JSON object; output that does not parse as an object also
    // yields an empty QJsonObject.
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

// What a record holds, as the script prints it.
QJsonObject ToJson(const TRecord &r)
{
    // Builds the same keys and nesting as the script's rec dictionary, so a single QJsonObject
    // equality compares the C++ reader with Python's struct reader field by field.
    QJsonArray frames;
    for (const TRecordFrame &f : r.Frames) {
        QJsonArray lines;
        for (const TRecordLine &l : f.Lines) {
            QJsonArray points;
            // Each point becomes a two-element array, the shape of the script's list(take(POINT)).
            for (const TChartPoint &p : l.Points)
                points.append(QJsonArray{p.X, p.Y});
            // Text fields go out as QStrings, the script's decode('cp1251') output, so a Cyrillic
            // name only matches if both sides decode the same bytes alike.
            lines.append(QJsonObject{{"name", l.Head.Name}, {"source", l.Head.Source}, {"kind", l.Head.Kind},
                                     {"color", l.Head.Color}, {"width", l.Head.PenWidth},
                                     {"pointer", l.Head.Pointer}, {"mul", l.Head.Mul}, {"points", points}});
        }
        frames.append(QJsonObject{{"caption", f.Head.Caption}, {"format", f.Head.ValueFormat},
                                  {"auto", f.Head.AutoAxis}, {"min", f.Head.Minimum}, {"max", f.Head.Maximum},
                                  {"color", f.Head.Color}, {"gradient", f.Head.Gradient},
                                  {"height", f.Head.Height}, {"lines", lines}});
    }
    // The top level carries only start, xlabel and frames, as the script's rec does; counts are
    // implied by array sizes.
    return QJsonObject{{"start", r.Start}, {"xlabel", r.XLabel}, {"frames", frames}};
}

// A record described in memory, written through the record writer.
struct TSampleLine
{
    // Head is written as is; Points go through a recorder buffer in Write.
    TRecordLineHead Head;
    std::vector<TChartPoint> Points;
};
struct TSampleFrame
{
    TRecordFrameHead Head;
    std::vector<TSampleLine> Lines;
};

// Writes a whole record through the same writer functions the application uses: header, then each
// frame head followed by its line blocks.
QByteArray Write(TDateTime start, quint8 xLabel, const std::vector<TSampleFrame> &frames)
{
    TRecordOut out;
    // The frame count is written from the vector size; callers that need a count differing from
    // the blocks present use EmptyFrames or EmptyLines instead.
    WriteRecordHeader(out, start, xLabel, qint32(frames.size()));
    for (const TSampleFrame &f : frames) {
        WriteRecordFrame(out, f.Head, qint32(f.Lines.size()));
        for (const TSampleLine &l : f.Lines) {
            TSeriesBuffer b;
            // The buffer must be switched on first, since an inactive buffer takes no points and
            // the line would be written with a count of 0.
            b.SetActive(true);
            // Points pass through Add, which keeps time order; every sample here is already
            // ascending, so the file holds them as listed.
            for (const TChartPoint &p : l.Points)
                b.Add(p.X, p.Y);
            WriteRecordLine(out, l.Head, b);
        }
    }
    // Flush reports whether the buffered bytes reached the in-memory output; Memory is read only
    // after that.
    EXPECT_TRUE(out.Flush());
    return out.Memory();
}

// Two charts, three lines: every field set to something its neighbours are
// not.
std::vector<TSampleFrame> Sample()
{
    // Frame head fields in order: caption, value format, auto axis, minimum, maximum, colour,
    // gradient, height; height 257 does not fit one byte, so a field written too narrow would
    // show.
    TSampleFrame a;
    a.Head = {QStringLiteral("Насосная «Север»"), QStringLiteral("0.0# °С"), 0, -12.5, 80.0,
              RgbToColor(1, 2, 3), 1, 257};
    TSampleLine l1;
    // Line head fields in order: name, source, kind, colour, pen width, pointer, multiplier;
    // LayoutByteByByte finds these values at offsets 266, 267, 271, 272 and 273 of the line block.
    l1.Head = {QStringLiteral("Давление"), QStringLiteral("КОР-100 127.0.30.1"), 0, clBlue, 2, 1, 10.0};
    // The second time differs from the first only in the fifth decimal and the last value is a
    // denormal, so any rounding on the way through would change them.
    l1.Points = {{46000.5, 25.0}, {46000.50001, -0.125}, {46000.6, 3.0e-310}};
    TSampleLine l2;
    // An empty name and a negative number in the source text; this line gets no points, giving a
    // zero point count between two non-empty lines.
    l2.Head = {QString(), QStringLiteral("Сетевая переменная: -3.65535"), 2, clRed, 1, 0, 1.0};
    TSampleFrame b;
    // A second frame with empty caption and format, so zero-filled text fields are covered too.
    b.Head = {QString(), QString(), 1, 0.0, 100.0, clWhite, 0, 120};
    TSampleLine l3;
    l3.Head = {QStringLiteral("Выход 1"), QStringLiteral("FBD"), 3, SystemColor(5), 7, 1, -2.0};
    // Fifty points one second apart (1/86400 of a day) with values alternating 0 and 1.
    for (int i = 0; i < 50; ++i)
        l3.Points.push_back({46000.7 + i / 86400.0, double(i % 2)});
    // Lines are copied in after l3 is filled: frame a holds two lines (3 and 0 points), frame b
    // one (50), giving 25 + 2*138 + 3*285 + 53*16 bytes.
    a.Lines = {l1, l2};
    b.Lines = {l3};
    return {a, b};
}

// Fields are read at any offset in little-endian order, as the file stores them, independent of
// host byte order.
qint32 I32At(const QByteArray &b, int offset) { return qFromLittleEndian<qint32>(b.constData() + offset); }
double F64At(const QByteArray &b, int offset)
{
    // The double is rebuilt from its 64 bits with memcpy, keeping NaN payloads and denormals
    // exactly.
    const quint64 bits = qFromLittleEndian<quint64>(b.constData() + offset);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

TEST(RecordFile, LayoutByteByByte)
{
    // Seventy characters overflow the 64-byte caption field, so the writer must cut to 63 and keep
    // the final zero byte.
    const QString long70(70, QLatin1Char('c'));
    // 127 characters exactly fill the 128-byte name with its terminator; the last character
    // differs so losing it would show.
    const QString name127 = QString(126, QLatin1Char('n')) + QLatin1Char('Z');
    TSampleFrame empty;
    TSampleFrame captioned;
    captioned.Head.Caption = long70;
    captioned.Head.ValueFormat = QString(40, QLatin1Char('#'));
    TSampleFrame withLine;
    withLine.Lines.push_back({});
    withLine.Lines[0].Head.Name = name127;
    withLine.Lines[0].Head.Source = QString(200, QLatin1Char('s'));
    TSampleFrame cyrillic;
    cyrillic.Lines.push_back({});
    cyrillic.Lines[0].Head.Name = QStringLiteral("Ёмкость я");

    // Each case names the whole file size and the offset of the bytes to compare: 21 is the frame
    // count (12 + 8 + 1), 37 and 101 are caption and format (25 + 12, 25 + 76), 159 the line count
    // (25 + 134), 173, 301 and 444 the line's name, source and point count (163 + 10, 163 + 138,
    // 163 + 281).
    const struct
    {
        const char *name;
        std::vector<TSampleFrame> frames;
        int size;
        int offset;            // where the bytes below start
        QByteArray bytes;
    } kCases[] = {
        {"no chart", {}, 25, 0, QByteArray("CHART_RECORD", 12)},
        {"frame count 0", {}, 25, 21, QByteArray(4, '\0')},
        {"empty chart", {empty}, 25 + 138, 25, QByteArray("CHART_FRAME ", 12)},
        {"empty chart: line count 0", {empty}, 163, 159, QByteArray(4, '\0')},
        {"two empty charts", {empty, empty}, 25 + 2 * 138, 163, QByteArray("CHART_FRAME ", 12)},
        {"70-character caption: 63 and a zero", {captioned}, 163, 37, QByteArray(63, 'c') + '\0'},
        {"40-character format: 31 and a zero", {captioned}, 163, 101, QByteArray(31, '#') + '\0'},
        {"line without points", {withLine}, 25 + 138 + 285, 163, QByteArray("CHART_LINE", 10)},
        {"127-character name whole", {withLine}, 448, 173, QByteArray(126, 'n') + "Z" + '\0'},
        {"200-character source: 127 and a zero", {withLine}, 448, 301, QByteArray(127, 's') + '\0'},
        {"point count 0", {withLine}, 448, 444, QByteArray(4, '\0')},
        {"Cyrillic name in 1251", {cyrillic}, 448, 173, QByteArray("\xA8\xEC\xEA\xEE\xF1\xF2\xFC \xFF\0", 10)},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Every case is written with start 46000.0 and x label 2; comparing hex strings prints
        // readable bytes on a mismatch.
        const QByteArray bytes = Write(46000.0, 2, c.frames);
        ASSERT_EQ(bytes.size(), c.size);
        EXPECT_EQ(bytes.mid(c.offset, c.bytes.size()).toHex(), c.bytes.toHex());
    }

    // Numbers of the sample at their offsets.
    const QByteArray b = Write(46000.25, 2, Sample());
    // The record's size is the sum of its blocks: two frames, three lines and 3 + 0 + 50 points.
    EXPECT_EQ(b.size(), 25 + 2 * 138 + 3 * 285 + (3 + 0 + 50) * 16);
    // Header: start double right after the 12-byte magic, x label byte at 20, frame count at 21.
    EXPECT_EQ(F64At(b, 12), 46000.25);
    EXPECT_EQ(quint8(b[20]), 2);
    EXPECT_EQ(I32At(b, 21), 2);
    // First frame fields follow caption (64) and format (32) after the magic: auto byte at 108,
    // minimum 109, maximum 117, colour 125, gradient 129, height 130, line count 134.
    EXPECT_EQ(quint8(b[25 + 108]), 0);
    EXPECT_EQ(F64At(b, 25 + 109), -12.5);
    EXPECT_EQ(F64At(b, 25 + 117), 80.0);
    EXPECT_EQ(I32At(b, 25 + 125), RgbToColor(1, 2, 3));
    EXPECT_EQ(quint8(b[25 + 129]), 1);
    EXPECT_EQ(I32At(b, 25 + 130), 257);
    EXPECT_EQ(I32At(b, 25 + 134), 2);
    // The first line block starts right after the first frame, 25 + 138.
    const int line = 25 + 138;
    EXPECT_EQ(quint8(b[line + 266]), 0);
    EXPECT_EQ(I32At(b, line + 267), clBlue);
    EXPECT_EQ(quint8(b[line + 271]), 2);
    EXPECT_EQ(quint8(b[line + 272]), 1);
    EXPECT_EQ(F64At(b, line + 273), 10.0);
    // Line point count at 281, then the points begin at 285, time before value.
    EXPECT_EQ(I32At(b, line + 281), 3);
    EXPECT_EQ(F64At(b, line + 285), 46000.5);
    EXPECT_EQ(F64At(b, line + 285 + 8), 25.0);
}

// Round trip in one direction: our writer's bytes are read both by ReadRecord and by the script's
// struct formats and the results must match.
TEST(RecordFile, PythonReadsWhatWeWrite)
{
    ASSERT_FALSE(Python().isEmpty()) << "python3 is needed (scripts/install-deps.sh installs it)";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sample.dat"));
    const QByteArray bytes = Write(46000.25, 1, Sample());
    ASSERT_TRUE(kortest::WriteAll(path, bytes));
    const QJsonObject py = RunScript(QStringLiteral("read"), path);
    TRecord ours;
    // The record must read as whole before its JSON is compared.
    ASSERT_TRUE(ReadRecord(bytes, ours).IsWhole());
    // This equality alone would pass if writer and both readers shared one mistake, hence the
    // direct checks below.
    EXPECT_EQ(py, ToJson(ours));
    // And it is what was written, not only what both readers agree on.
    ASSERT_EQ(py[QStringLiteral("frames")].toArray().size(), 2);
    // Checks against the literal sample values, including Cyrillic and the degree sign through
    // code page 1251.
    const QJsonObject frame = py[QStringLiteral("frames")].toArray()[0].toObject();
    EXPECT_EQ(frame[QStringLiteral("caption")].toString(), QStringLiteral("Насосная «Север»"));
    EXPECT_EQ(frame[QStringLiteral("format")].toString(), QStringLiteral("0.0# °С"));
    const QJsonObject line2 = frame[QStringLiteral("lines")].toArray()[1].toObject();
    EXPECT_EQ(line2[QStringLiteral("source")].toString(), QStringLiteral("Сетевая переменная: -3.65535"));
    EXPECT_EQ(line2[QStringLiteral("kind")].toInt(), 2);
    const QJsonArray points = py[QStringLiteral("frames")].toArray()[1].toObject()[QStringLiteral("lines")]
                                  .toArray()[0].toObject()[QStringLiteral("points")].toArray();
    EXPECT_EQ(points.size(), 50);
    // The 50th time is compared exactly, as the double was stored bit for bit.
    EXPECT_EQ(points[49].toArray()[0].toDouble(), 46000.7 + 49 / 86400.0);
}

// The other direction: the script packs its own record, including a negative colour, kind 5, an
// empty line and a huge value, and our reader must produce the same JSON.
TEST(RecordFile, WeReadWhatPythonWrites)
{
    ASSERT_FALSE(Python().isEmpty()) << "python3 is needed (scripts/install-deps.sh installs it)";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("python.dat"));
    const QJsonObject written = RunScript(QStringLiteral("write"), path);
    // An empty object means the script failed; RunScript has already reported why.
    ASSERT_FALSE(written.isEmpty());
    const QByteArray bytes = kortest::ReadAll(path);
    TRecord r;
    const TRecordReadResult res = ReadRecord(bytes, r);
    EXPECT_TRUE(res.IsWhole()) << res.Why.toStdString();
    // Offset equal to the size shows every byte was consumed, with nothing left unread.
    EXPECT_EQ(res.Offset, bytes.size());
    EXPECT_EQ(ToJson(r), written);
    // The file written by Python also passes the magic check.
    EXPECT_TRUE(IsRecordFile(bytes));
}

// A cut anywhere keeps a prefix of the whole record and says where it
// stopped; never a byte past the cut is believed.
TEST(RecordFile, ReaderKeepsWhatItReadBeforeACut)
{
    // The uncut read is the reference every prefix is compared with below.
    const QByteArray whole = Write(46000.25, 1, Sample());
    TRecord full;
    ASSERT_TRUE(ReadRecord(whole, full).IsWhole());

    const int line1 = 25 + 138, line2 = line1 + 285 + 3 * 16, frame2 = line2 + 285, line3 = frame2 + 138;
    const struct
    {
        const char *name;
        int cut;
        qint64 offset;
        // Offset is where the unfinished field starts: a cut at 15 falls inside the start double
        // at 12..19 and reports 12; a cut at line1 + 28 past the points keeps one point and
        // reports the start of the second.
        int frames, lines, points;   // kept: frames, lines of the last, points of its last line
    } kCases[] = {
        {"empty", 0, 0, 0, 0, 0},
        {"inside the magic", 5, 0, 0, 0, 0},
        {"inside the start", 15, 12, 0, 0, 0},
        {"inside the frame count", 23, 21, 0, 0, 0},
        {"before the first frame", 25, 25, 0, 0, 0},
        {"inside a frame caption", 25 + 40, 37, 0, 0, 0},
        // A frame whose caption is whole is there, as a line whose name is.
        {"just after a frame caption", 25 + 76, 25 + 76, 1, 0, 0},
        {"inside the line count", line1 - 1, line1 - 4, 1, 0, 0},
        {"before the first line", line1, line1, 1, 0, 0},
        {"inside a line name", line1 + 20, line1 + 10, 1, 0, 0},
        {"just after a line name", line1 + 138, line1 + 138, 1, 1, 0},
        {"inside the point count", line1 + 283, line1 + 281, 1, 1, 0},
        {"before the first point", line1 + 285, line1 + 285, 1, 1, 0},
        {"inside a point's value", line1 + 285 + 16 + 12, line1 + 285 + 16, 1, 1, 1},
        {"inside the second line's magic", line2 + 3, line2, 1, 1, 3},
        {"inside the second frame", frame2 + 100, frame2 + 76, 2, 0, 0},
        {"inside the third line's points", line3 + 285 + 49 * 16 + 8, line3 + 285 + 49 * 16, 2, 1, 49},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        TRecord r;
        // A view of the first cut bytes, so the reader sees a shorter input without a copy.
        const TRecordReadResult res = ReadRecord(QByteArrayView(whole).first(c.cut), r);
        // Every cut before the end must be reported as Cut with a reason, never as whole.
        EXPECT_EQ(res.Status, TRecordStatus::Cut);
        EXPECT_EQ(res.Offset, c.offset);
        EXPECT_FALSE(res.Why.isEmpty());
        ASSERT_EQ(int(r.Frames.size()), c.frames);
        if (c.frames > 0) {
            ASSERT_EQ(int(r.Frames.back().Lines.size()), c.lines);
            if (c.lines > 0) {
                EXPECT_EQ(int(r.Frames.back().Lines.back().Points.size()), c.points);
            }
        }
    }

    // Every cut: a prefix of the whole, stopped at or before the cut.
    for (int cut = 0; cut < whole.size(); ++cut) {
        TRecord r;
        const TRecordReadResult res = ReadRecord(QByteArrayView(whole).first(cut), r);
        ASSERT_EQ(res.Status, TRecordStatus::Cut) << cut;
        ASSERT_LE(res.Offset, cut) << cut;
        ASSERT_LE(r.Frames.size(), full.Frames.size()) << cut;
        for (std::size_t f = 0; f < r.Frames.size(); ++f) {
            ASSERT_EQ(r.Frames[f].Head.Caption, full.Frames[f].Head.Caption) << cut;
            for (std::size_t l = 0; l < r.Frames[f].Lines.size(); ++l) {
                const auto &got = r.Frames[f].Lines[l].Points;
                const auto &want = full.Frames[f].Lines[l].Points;
                ASSERT_LE(got.size(), want.size()) << cut;
                for (std::size_t p = 0; p < got.size(); ++p)
                    ASSERT_EQ(got[p].Y, want[p].Y) << cut;
            }
        }
    }
}

TEST(RecordFile, ReaderStopsAtForeignMagicsAndBelievesNoCount)
{
    // Each case below damages a copy of this record in one place.
    const QByteArray whole = Write(46000.25, 1, Sample());
    const int line1 = 25 + 138, line2 = line1 + 285 + 3 * 16, frame2 = line2 + 285;
    // Overwrites bytes in a copy at the offset, keeping the size, so all other offsets stay valid.
    auto patched = [&](int offset, const QByteArray &bytes) {
        QByteArray b = whole;
        b.replace(offset, bytes.size(), bytes);
        return b;
    };
    // Encodes a 32-bit count little-endian, as the header, frame and line counts are stored.
    auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    const struct
    {
        const char *name;
        QByteArray bytes;
        TRecordStatus status;
        qint64 offset;
        int frames, lines, points;
    } kCases[] = {
        {"foreign header", patched(0, "CHART_RECORX"), TRecordStatus::BadMagic, 0, 0, 0, 0},
        {"frame magic without its blank", patched(25 + 11, "_"), TRecordStatus::BadMagic, 25, 0, 0, 0},
        {"second frame's magic", patched(frame2, "chart_frame "), TRecordStatus::BadMagic, frame2, 1, 2, 0},
        {"second line's magic", patched(line2, "CHART_LINX"), TRecordStatus::BadMagic, line2, 1, 1, 3},
        {"no frames", Write(1.0, 0, {}), TRecordStatus::Whole, 25, 0, 0, 0},
        {"trailing bytes are not read", whole + "junk", TRecordStatus::Whole, whole.size(), 2, 1, 50},
        {"frame count past the end, then no frame", patched(21, le32(1000000)) + QByteArray(20, 'x'),
         TRecordStatus::BadMagic, whole.size(), 2, 1, 50},
        {"frame count past the end of file", patched(21, le32(0x7FFFFFFF)), TRecordStatus::Cut, whole.size(), 2, 1,
         50},
        // Counts are unsigned: -1 is a count the blocks present do not fill.
        {"frame count -1", patched(21, le32(0xFFFFFFFF)), TRecordStatus::Cut, whole.size(), 2, 1, 50},
        {"line count 0x80000000", patched(25 + 134, le32(0x80000000)), TRecordStatus::BadMagic, frame2, 1, 2, 0},
        {"last line count -1", patched(frame2 + 134, le32(0xFFFFFFFF)), TRecordStatus::Cut, whole.size(), 2, 1, 50},
        {"line count past the end", patched(frame2 + 134, le32(0x7FFFFFFF)), TRecordStatus::Cut, whole.size(), 2, 1,
         50},
        {"point count past the end", patched(line1 + 281, le32(0xFFFFFFFF)), TRecordStatus::Cut,
         line1 + 285 + 16 * ((whole.size() - line1 - 285) / 16), 1, 1, int(whole.size() - line1 - 285) / 16},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        TRecord r;
        const TRecordReadResult res = ReadRecord(c.bytes, r);
        EXPECT_EQ(res.Status, c.status) << res.Why.toStdString();
        EXPECT_EQ(res.Offset, c.offset);
        ASSERT_EQ(int(r.Frames.size()), c.frames);
        if (c.frames > 0) {
            ASSERT_EQ(int(r.Frames.back().Lines.size()), c.lines);
            if (c.lines > 0) {
                // Points read: those kept and those whose "time" (here the
                // bytes of the blocks after them) no chart can show.
                EXPECT_EQ(qint64(r.Frames.back().Lines.back().Points.size()) + res.DroppedPoints, c.points);
            }
        }
    }
    // The header's fields come through whatever follows.
    TRecord r;
    // Frame 2's magic is broken, yet start, x label and the header's count come through.
    ReadRecord(patched(frame2, "xxxx"), r);
    EXPECT_EQ(r.Start, 46000.25);
    EXPECT_EQ(r.XLabel, 1);
    // FrameCount is the header's announced count, unsigned, not the number of frames kept.
    EXPECT_EQ(r.FrameCount, 2u);
    // The check needs all 12 magic bytes: 11 are not enough.
    EXPECT_FALSE(IsRecordFile(QByteArray("CHART_RECOR")));
    EXPECT_TRUE(IsRecordFile(QByteArray("CHART_RECORD")));
}

// A frame is there from its whole caption on and a line from its whole name
// on; what follows them up to the cut is read, the rest keeps its default.
TEST(RecordFile, ACutFrameOrLineKeepsTheFieldsReadAndDefaultsTheRest)
{
    const QByteArray whole = Write(46000.25, 1, Sample());
    const int line1 = 25 + 138;
    // Default-constructed heads give the values that fields not yet reached must keep.
    const TRecordFrameHead frameDefaults;
    const TRecordLineHead lineDefaults;

    TRecord r;
    // Inside the frame's axis maximum (offset 117).
    EXPECT_EQ(ReadRecord(QByteArrayView(whole).first(25 + 120), r).Offset, 25 + 117);
    ASSERT_EQ(r.Frames.size(), 1u);
    const TRecordFrameHead &f = r.Frames[0].Head;
    EXPECT_EQ(f.Caption, QStringLiteral("Насосная «Север»"));
    EXPECT_EQ(f.ValueFormat, QStringLiteral("0.0# °С"));
    EXPECT_EQ(f.AutoAxis, 0);
    EXPECT_EQ(f.Minimum, -12.5);
    EXPECT_EQ(f.Maximum, frameDefaults.Maximum);
    EXPECT_EQ(f.Color, frameDefaults.Color);
    EXPECT_EQ(f.Height, frameDefaults.Height);
    // The line count field was never reached, so it stays 0 and no lines exist.
    EXPECT_EQ(r.Frames[0].LineCount, 0u);
    EXPECT_TRUE(r.Frames[0].Lines.empty());

    // Inside the first line's colour (offset 267).
    EXPECT_EQ(ReadRecord(QByteArrayView(whole).first(line1 + 269), r).Offset, line1 + 267);
    ASSERT_EQ(r.Frames.size(), 1u);
    EXPECT_EQ(r.Frames[0].Head.Height, 257);
    // LineCount is the frame's announced 2, though only the cut line was kept.
    EXPECT_EQ(r.Frames[0].LineCount, 2u);
    ASSERT_EQ(r.Frames[0].Lines.size(), 1u);
    const TRecordLine &l = r.Frames[0].Lines[0];
    EXPECT_EQ(l.Head.Name, QStringLiteral("Давление"));
    EXPECT_EQ(l.Head.Source, QStringLiteral("КОР-100 127.0.30.1"));
    EXPECT_EQ(l.Head.Color, lineDefaults.Color);
    EXPECT_EQ(l.Head.PenWidth, lineDefaults.PenWidth);
    EXPECT_EQ(l.Head.Mul, lineDefaults.Mul);
    // The line's point count field was not reached, so Count stays 0.
    EXPECT_EQ(l.Count, 0u);
    EXPECT_TRUE(l.Points.empty());
}

namespace {

// present empty frames under a header that announces count.
QByteArray EmptyFrames(int present, quint32 count)
{
    // The header may announce more or fewer frames than follow; a count of 0xFFFFFFFF passes
    // through qint32 as -1 with the same bits.
    TRecordOut out;
    WriteRecordHeader(out, 46000.0, 1, qint32(count));
    for (int f = 0; f < present; ++f)
        WriteRecordFrame(out, TRecordFrameHead(), 0);
    return out.Memory();
}

// One frame announcing count lines, present empty lines after it.
QByteArray EmptyLines(int present, quint32 count)
{
    // One frame whose announced line count can differ from the empty lines that follow.
    TRecordOut out;
    WriteRecordHeader(out, 46000.0, 1, 1);
    WriteRecordFrame(out, TRecordFrameHead(), qint32(count));
    for (int l = 0; l < present; ++l)
        WriteRecordLine(out, TRecordLineHead(), TSeriesBuffer());
    return out.Memory();
}

// Frames of lines[f] lines each, every line with points points.
QByteArray FramesOfLines(const std::vector<int> &lines, int points)
{
    // Each line holds points at times 46000, 46001, ... with its own index as value, so whole line
    // blocks of a known size follow each frame.
    TRecordOut out;
    WriteRecordHeader(out, 46000.0, 1, qint32(lines.size()));
    for (const int count : lines) {
        WriteRecordFrame(out, TRecordFrameHead(), count);
        for (int l = 0; l < count; ++l) {
            TSeriesBuffer b;
            b.SetActive(true);
            for (int i = 0; i < points; ++i)
                b.Add(46000.0 + i, l);
            WriteRecordLine(out, TRecordLineHead(), b);
        }
    }
    return out.Memory();
}

} // namespace

// Frames and lines past what a chart window shows are walked over, counted
// and not kept, as checked as any other block; a count above the blocks
// present (-1 too) only keeps what is there.
TEST(RecordFile, ReaderWalksOverFramesAndLinesPastWhatAChartWindowShows)
{
    // Limits on what a chart window shows: frames and lines past them are read but only counted.
    constexpr int kF = kMaxChartFrames;
    constexpr int kL = kMaxChartLines;
    // Offsets after n empty frames, and after n empty lines under one frame.
    const auto afterFrames = [](int n) { return 25 + qint64(n) * 138; };
    const auto afterLines = [](int n) { return 25 + 138 + qint64(n) * 285; };
    constexpr qint64 kLine3 = 285 + 3 * 16;  // a line block with three points
    // One frame more than the window takes, whose magic is then broken.
    QByteArray foreignFrame = EmptyFrames(kF + 1, kF + 1);
    foreignFrame.replace(afterFrames(kF), 12, "CHART_FRAMX ");
    // Chopping 10 bytes cuts inside the last point of the extra line; the expected offset is the
    // start of that line's points, so points of a walked-over line are taken as one block.
    const QByteArray cutPoints = FramesOfLines({kL + 1}, 3).chopped(10);
    // Two frames past the window, two lines each: expected as 2 left frames and 4 lines in them.
    std::vector<int> manyFrames(kF + 2, 2);
    const struct
    {
        const char *name;
        QByteArray bytes;
        TRecordStatus status;
        // A walked-over frame counts once its caption is whole, as a kept frame would: a cut at
        // afterFrames(kF) + 86 counts it, one at + 40 does not.
        qint64 offset;  // < 0: the end of the bytes
        int frames, lines;   // kept: frames, lines of the last
        qint64 leftFrames, leftFrameLines, leftLines;
    } kCases[] = {
        {"as many frames as a window makes", EmptyFrames(kF, kF), TRecordStatus::Whole, -1, kF, 0, 0, 0, 0},
        {"one frame more", EmptyFrames(kF + 1, kF + 1), TRecordStatus::Whole, -1, kF, 0, 1, 0, 0},
        {"one frame more behind a count of -1", EmptyFrames(kF + 1, 0xFFFFFFFF), TRecordStatus::Cut, -1, kF, 0, 1,
         0, 0},
        {"a count of -1 over the frames a window makes", EmptyFrames(kF, 0xFFFFFFFF), TRecordStatus::Cut, -1, kF, 0,
         0, 0, 0},
        {"a frame more than the count says is not read", EmptyFrames(kF + 1, kF), TRecordStatus::Whole,
         afterFrames(kF), kF, 0, 0, 0, 0},
        {"a frame past the window's with a foreign magic", foreignFrame, TRecordStatus::BadMagic, afterFrames(kF), kF,
         0, 0, 0, 0},
        {"a frame past the window's cut after its caption", EmptyFrames(kF + 1, kF + 1).first(afterFrames(kF) + 86),
         TRecordStatus::Cut, afterFrames(kF) + 76, kF, 0, 1, 0, 0},
        {"a frame past the window's cut inside its caption", EmptyFrames(kF + 1, kF + 1).first(afterFrames(kF) + 40),
         TRecordStatus::Cut, afterFrames(kF) + 12, kF, 0, 0, 0, 0},
        {"frames past the window's, their lines and points", FramesOfLines(manyFrames, 3), TRecordStatus::Whole, -1,
         kF, 2, 2, 4, 0},
        {"as many lines as a chart makes", EmptyLines(kL, kL), TRecordStatus::Whole, -1, 1, kL, 0, 0, 0},
        {"one line more", EmptyLines(kL + 1, kL + 1), TRecordStatus::Whole, -1, 1, kL, 0, 0, 1},
        {"a line count of -1 over the lines a chart makes", EmptyLines(kL, 0xFFFFFFFF), TRecordStatus::Cut, -1, 1,
         kL, 0, 0, 0},
        {"a line count of -1 past them", EmptyLines(kL + 3, 0xFFFFFFFF), TRecordStatus::Cut, afterLines(kL + 3), 1,
         kL, 0, 0, 3},
        {"lines past the chart's with their points, then a chart", FramesOfLines({kL + 2, 1}, 3),
         TRecordStatus::Whole, -1, 2, 1, 0, 0, 2},
        {"a line past the chart's cut inside its points", cutPoints, TRecordStatus::Cut,
         25 + 138 + kL * kLine3 + 285, 1, kL, 0, 0, 1},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        TRecord r;
        const TRecordReadResult res = ReadRecord(c.bytes, r);
        EXPECT_EQ(res.Status, c.status) << res.Why.toStdString();
        // -1 stands for the end of the bytes.
        EXPECT_EQ(res.Offset, c.offset < 0 ? c.bytes.size() : c.offset);
        ASSERT_EQ(int(r.Frames.size()), c.frames);
        // Every case keeps at least one frame, so back() is always valid here.
        EXPECT_EQ(int(r.Frames.back().Lines.size()), c.lines);
        EXPECT_EQ(res.LeftFrames, c.leftFrames);
        EXPECT_EQ(res.LeftFrameLines, c.leftFrameLines);
        EXPECT_EQ(res.LeftLines, c.leftLines);
        // LeftOut is true when a frame or a line was left out; every case with lines inside left
        // frames also has those frames counted.
        EXPECT_EQ(res.LeftOut(), c.leftFrames > 0 || c.leftLines > 0);
        for (const TRecordFrame &frame : r.Frames)
            EXPECT_LE(frame.Lines.size(), std::size_t(kL));
    }

    // A file of many thousand frames: read to its end, with room for no
    // more than a window's frames.
    const QByteArray many = EmptyFrames(20000, 20000);
    TRecord r;
    const TRecordReadResult res = ReadRecord(many, r);
    EXPECT_EQ(res.Status, TRecordStatus::Whole);
    EXPECT_EQ(res.LeftFrames, 20000 - kF);
    EXPECT_EQ(int(r.Frames.size()), kF);
    EXPECT_LE(r.Frames.capacity(), std::size_t(kF));
}

// A point's time that no chart can show is left out when read and counted;
// a value passes through whatever it is.
TEST(RecordFile, PointsAtNoChartTimeAreLeftOutAndCounted)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double time;
        double value;
        bool kept;
    } kPoints[] = {
        {46000.5, 1, true},
        {nan, 2, false},
        {inf, 3, false},
        {-inf, 4, false},
        {1.7e19, 5, false},
        {-3.5e272, 6, false},
        {kChartTimeEnd, 7, false},                 // the day after 9999-12-31
        {kChartTimeFirst - 1e-6, 8, false},        // before 0001-01-01
        {kChartTimeFirst, 9, true},
        {kChartTimeEnd - 1.0 / 86400, 10, true},
        {5e-324, 11, true},                        // 1899-12-30, a denormal
        {46000.6, nan, true},
    };
    // The points in this order, as no recorder would store them.
    TRecordOut out;
    WriteRecordHeader(out, 46000.0, 1, 1);
    WriteRecordFrame(out, TRecordFrameHead(), 1);
    WriteRecordLine(out, TRecordLineHead(), TSeriesBuffer());
    for (const auto &p : kPoints) {
        out.F64(p.time);
        out.F64(p.value);
    }
    QByteArray bytes = out.Memory();
    // The line's point count at 25 + 138 + 281 is patched to the twelve points written after it.
    qToLittleEndian(quint32(std::size(kPoints)), bytes.data() + 25 + 138 + 281);

    TRecord r;
    const TRecordReadResult res = ReadRecord(bytes, r);
    EXPECT_TRUE(res.IsWhole()) << res.Why.toStdString();
    EXPECT_EQ(res.Offset, bytes.size());
    // Seven times fall outside the chart range: NaN, both infinities, 1.7e19, -3.5e272, the end
    // bound and just below the first.
    EXPECT_EQ(res.DroppedPoints, 7);
    ASSERT_EQ(r.Frames.size(), 1u);
    ASSERT_EQ(r.Frames[0].Lines.size(), 1u);
    const TRecordLine &line = r.Frames[0].Lines[0];
    // Count keeps the file's twelve, while Points holds only the five kept.
    EXPECT_EQ(line.Count, std::size(kPoints));
    std::vector<TChartPoint> want;
    for (const auto &p : kPoints)
        if (p.kept)
            want.push_back({p.time, p.value});
    ASSERT_EQ(line.Points.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(line.Points[i].X, want[i].X);
        // A NaN value is kept; NaN never equals itself, so both sides are checked with isnan.
        EXPECT_TRUE(line.Points[i].Y == want[i].Y || (std::isnan(line.Points[i].Y) && std::isnan(want[i].Y)));
    }
}

TEST(RecordFile, NamesUseRussianMonthsWhateverTheLocale)
{
    // The default locale is set to US English so month names must come from the code, not from the
    // locale; it is restored at the end.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const char *const kMonths[] = {"янв", "фев", "мар", "апр", "май", "июн",
                                   "июл", "авг", "сен", "окт", "ноя", "дек"};
    for (int m = 1; m <= 12; ++m) {
        TDateTime t = 0;
        ASSERT_TRUE(TryEncodeDateTime({2024, m, 5, 14, 3, 59, 600}, t));
        // Format "dd MMM yyyy hh_mm_ss"; 600 milliseconds do not round 59 seconds up.
        EXPECT_EQ(RecordBaseName(t), QStringLiteral("05 %1 2024 14_03_59").arg(QString::fromUtf8(kMonths[m - 1])));
    }
    TDateTime t = 0;
    ASSERT_TRUE(TryEncodeDateTime({987, 1, 1, 0, 0, 0, 0}, t));
    // A year below 1000 is padded to four digits.
    EXPECT_EQ(RecordBaseName(t), QStringLiteral("01 янв 0987 00_00_00"));
    // A NaN time gives an empty name.
    EXPECT_TRUE(RecordBaseName(std::numeric_limits<double>::quiet_NaN()).isEmpty());
    QLocale::setDefault(before);
}

void WriteSample(TRecordOut &out)
{
    const auto frames = Sample();
    WriteRecordHeader(out, 46000.25, 1, 1);
    WriteRecordFrame(out, frames[1].Head, 1);
    TSeriesBuffer b;
    b.SetActive(true);
    for (int i = 0; i < 100000; ++i)
        b.Add(46000 + i, i);
    WriteRecordLine(out, frames[1].Lines[0].Head, b);
}

QStringList Entries(const QString &dir)
{
    // Hidden and system files are listed too, so a leftover temporary file would show; names are
    // sorted.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Three saves in one second get " (2)" and " (3)"; a blank sorts before '.', so the suffixed names
// come before the plain one.
TEST(RecordFile, StopsInOneSecondNeverReplaceARecord)
{
    QTemporaryDir dir;
    const QString records = dir.filePath(QStringLiteral("proj/Records"));
    TDateTime stop = 0;
    ASSERT_TRUE(TryEncodeDateTime({2024, 8, 5, 14, 3, 59, 100}, stop));
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        QString path, error;
        // Each writer puts only a header with its own start, so the files can be told apart
        // afterwards.
        ASSERT_TRUE(SaveRecordFile(records, stop + i * 0.1 / 86400.0,
                                   [i](TRecordOut &out) { WriteRecordHeader(out, 1.0 + i, 0, 0); }, &path, &error))
            << error.toStdString();
        paths << path;
    }
    EXPECT_EQ(Entries(records), (QStringList{QStringLiteral("05 авг 2024 14_03_59 (2).dat"),
                                             QStringLiteral("05 авг 2024 14_03_59 (3).dat"),
                                             QStringLiteral("05 авг 2024 14_03_59.dat")}));
    // Each returned path still holds its own start, so no save replaced an earlier one.
    for (int i = 0; i < 3; ++i) {
        TRecord r;
        ASSERT_TRUE(ReadRecord(kortest::ReadAll(paths[i]), r).IsWhole());
        EXPECT_EQ(r.Start, 1.0 + i);
    }
    // A large record arrives whole.
    QString path, error;
    // stop + 1.0 is a day later, giving a fresh name.
    ASSERT_TRUE(SaveRecordFile(records, stop + 1.0, WriteSample, &path, &error)) << error.toStdString();
    TRecord r;
    const QByteArray bytes = kortest::ReadAll(path);
    // The full size shows the large write was not cut.
    EXPECT_EQ(bytes.size(), 25 + 138 + 285 + 16 * 100000);
    ASSERT_TRUE(ReadRecord(bytes, r).IsWhole());
    EXPECT_EQ(r.Frames[0].Lines[0].Points[99999].Y, 99999.0);
}

TEST(RecordFile, AFailedSaveLeavesNothingAndSaysWhere)
{
    QTemporaryDir dir;
    TDateTime stop = 46000.5;
    // A file where the folder should be.
    const QString blocked = dir.filePath(QStringLiteral("Records"));
    // A file named Records blocks creating any folder beneath it.
    ASSERT_TRUE(kortest::WriteAll(blocked, "x"));
    QString path, error;
    EXPECT_FALSE(SaveRecordFile(blocked + QStringLiteral("/sub"), stop, WriteSample, &path, &error));
    // The error text names the path that could not be made.
    EXPECT_TRUE(error.contains(blocked)) << error.toStdString();

    // A write that fails (file size limit, which holds for root too).
    const QString records = dir.filePath(QStringLiteral("proj/Records"));
    ASSERT_TRUE(QDir().mkpath(records));
    {
        // The 4096-byte limit stops the 1.6-million-byte write partway.
        kortest::TFileSizeLimit limit(4096);
        error.clear();
        EXPECT_FALSE(SaveRecordFile(records, stop, WriteSample, &path, &error));
        EXPECT_TRUE(error.contains(records)) << error.toStdString();
    }
    // After the failed write the folder holds no file, hidden ones included.
    EXPECT_TRUE(Entries(records).isEmpty()) << Entries(records).join(QLatin1Char(',')).toStdString();
    // The retry works.
    error.clear();
    // The same stop time now succeeds, and its file is the only entry.
    ASSERT_TRUE(SaveRecordFile(records, stop, WriteSample, &path, &error)) << error.toStdString();
    EXPECT_EQ(Entries(records), QStringList{QFileInfo(path).fileName()});
    EXPECT_EQ(QFileInfo(path).size(), 25 + 138 + 285 + 16 * 100000);
}

} // namespace
