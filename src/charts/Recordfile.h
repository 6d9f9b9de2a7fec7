#pragma once

#include "charts/Chartstore.h"
#include "shell/Colors.h"
#include "shell/Tdatetime.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

class QFile;
class TSeriesBuffer;

// The record file: what a chart window recorded between its start and stop
// commands, as the record viewer and records made by other installations
// read it. Byte-exact; all numbers little-endian, no padding, texts in code
// page 1251 in fixed fields, cut to the field size - 1 and zero-filled, so
// the last byte of a text field is always 0. No version and no checksum: the
// three magics are the only marks.
//
// Header, 25 bytes:
//   0  12  "CHART_RECORD"
//  12   8  double   start of the recording (TDateTime, local time)
//  20   1  uint8    X-label format: 0 "ss", 1 "nn:ss", 2 "hh:nn:ss"
//  21   4  int32    frame count F
// then F frame blocks, each followed by its line blocks.
//
// Frame block, 138 bytes:
//   0  12  "CHART_FRAME " (the twelfth character a blank)
//  12  64  caption
//  76  32  value format of the left axis
// 108   1  uint8    left axis automatic 1 / manual 0
// 109   8  double   left axis minimum, as the axis had it at the stop
// 117   8  double   left axis maximum
// 125   4  int32    background colour (0x00BBGGRR)
// 129   1  uint8    gradient shown 1 / 0
// 130   4  int32    height in pixels
// 134   4  int32    line count L
//
// Line block, 285 bytes, then 16 bytes per point:
//   0  10  "CHART_LINE"
//  10 128  display name
// 138 128  source: the controller's title, "Сетевая переменная: " + key,
//          or empty
// 266   1  uint8    kind code (parameter kind - 1)
// 267   4  int32    colour
// 271   1  uint8    pen width
// 272   1  uint8    point markers shown 1 / 0
// 273   8  double   multiplier (for information: the values include it)
// 281   4  uint32   point count N
// 285 16N  N x (double time, double value), oldest first
//
// A file is 25 + sum over frames (138 + sum over lines (285 + 16 N)) bytes.

constexpr int kRecordHeaderSize = 25;
constexpr int kRecordFrameSize = 138;
constexpr int kRecordLineSize = 285;
constexpr int kRecordPointSize = 16;
constexpr int kRecordFrameCaptionSize = 64;
constexpr int kRecordFrameFormatSize = 32;
constexpr int kRecordLineTextSize = 128;

struct TRecordFrameHead
{
    QString Caption;
    QString ValueFormat;
    quint8 AutoAxis = 1;
    double Minimum = 0;
    double Maximum = 0;
    TColor Color = clWhite;
    quint8 Gradient = 0;
    qint32 Height = 0;
};

struct TRecordLineHead
{
    QString Name;
    QString Source;
    quint8 Kind = 0;
    TColor Color = clBlack;
    quint8 PenWidth = 1;
    quint8 Pointer = 1;
    double Mul = 1.0;
};

// Buffered output of one record, into memory or into an open file. The first
// failure is kept (Failed(), Error()) and everything after it is ignored, so
// a writer checks once at the end.
class TRecordOut
{
public:
    // Into memory (Memory()).
    TRecordOut() = default;
    // Into file, which is open for writing; the caller closes it.
    explicit TRecordOut(QFile *file) : m_file(file) {}
    TRecordOut(const TRecordOut &) = delete;
    TRecordOut &operator=(const TRecordOut &) = delete;

    void Write(const void *data, qint64 count);
    void U8(quint8 value) { Write(&value, 1); }
    void I32(qint32 value);
    void U32(quint32 value);
    void F64(double value);
    // A fixed text field: the text in code page 1251, at most size - 1 bytes,
    // zero-filled to size.
    void Text(const QString &text, int size);

    // Writes what is buffered to the file. False, with Error(), when any
    // write failed.
    bool Flush();
    bool Failed() const { return !m_error.isEmpty(); }
    const QString &Error() const { return m_error; }
    qint64 Written() const { return m_written; }
    const QByteArray &Memory() const { return m_buffer; }

private:
    void Spill(const char *data, qint64 count);

    QFile *m_file = nullptr;
    QByteArray m_buffer;
    qint64 m_written = 0;
    QString m_error;
};

void WriteRecordHeader(TRecordOut &out, TDateTime start, quint8 xLabel, qint32 frames);
void WriteRecordFrame(TRecordOut &out, const TRecordFrameHead &head, qint32 lines);
// The line's block with the recorder's points; N is the recorder's count.
void WriteRecordLine(TRecordOut &out, const TRecordLineHead &head, const TSeriesBuffer &points);

// What a reader takes from a record. Counts are as stored, read as unsigned
// (a chart window never writes a negative one; 0xFFFFFFFF is a count like
// any other, believed only as far as blocks follow); Points/Lines/Frames hold
// what was actually there.
struct TRecordLine
{
    TRecordLineHead Head;
    quint32 Count = 0;
    std::vector<TChartPoint> Points;
};

struct TRecordFrame
{
    TRecordFrameHead Head;
    quint32 LineCount = 0;
    std::vector<TRecordLine> Lines;
};

struct TRecord
{
    TDateTime Start = 0;
    quint8 XLabel = 0;
    quint32 FrameCount = 0;
    std::vector<TRecordFrame> Frames;
};

enum class TRecordStatus {
    Whole,      // every block the counts announce was read (or walked over)
    Cut,        // the bytes ended inside a field
    BadMagic,   // a block's magic differs
};

struct TRecordReadResult
{
    TRecordStatus Status = TRecordStatus::Whole;
    // Whole: the bytes used (anything after them is not part of the record);
    // otherwise where the field or block that stopped the reader starts.
    qint64 Offset = 0;
    QString Why;
    // Points left out because their time is none a chart can show (no
    // number, or outside years 1 to 9999, IsChartTime).
    qint64 DroppedPoints = 0;
    // Blocks past what a chart window shows, walked over and not kept:
    // frames after the kMaxChartFrames-th and the lines in them, and lines
    // after the kMaxChartLines-th of a frame that was kept.
    qint64 LeftFrames = 0;
    qint64 LeftFrameLines = 0;
    qint64 LeftLines = 0;
    bool IsWhole() const { return Status == TRecordStatus::Whole; }
    bool LeftOut() const { return LeftFrames > 0 || LeftLines > 0; }
};

// The first 12 bytes are "CHART_RECORD".
bool IsRecordFile(QByteArrayView bytes);

// Reads a record from its bytes. It stops at the first field that is not
// complete and at a magic that differs, and keeps what it read up to there:
// a frame is kept once its caption is whole and a line once its name is
// (there the viewer has made them), with the fields, lines and whole points
// read after that; a field cut short keeps its default. Texts end at their
// first zero byte. A count is believed only as far as the bytes left can
// hold it; nothing is reserved beyond that. Frames after the first
// kMaxChartFrames and lines after the first kMaxChartLines of a frame (a
// chart window shows no more; earlier versions and other tools wrote such
// records) are walked over as blocks, checked as any other and counted in
// the result, but not kept: the work stays bounded by the bytes whatever the
// counts say. Points whose time no chart can show are left out and counted;
// values pass through as stored.
TRecordReadResult ReadRecord(QByteArrayView bytes, TRecord &out);

// "dd mmm yyyy hh_nn_ss" of t with the Russian short month name ("янв" ...
// "дек", no dot), whatever the system's locale, so that a record has the same
// name on every machine. Empty when t is no date.
QString RecordBaseName(TDateTime t);

// Writes a record into folder (created when missing) through a temporary file
// there, which becomes "<RecordBaseName(stop)>.dat" only when whole and never
// replaces a file: when that name is taken, " (2)", " (3)" ... come before
// ".dat". write puts the record into the output. False with the folder or file
// and the reason in *error; the temporary file is then gone and nothing else
// changed. *path gets the name of the record written.
bool SaveRecordFile(const QString &folder, TDateTime stop, const std::function<void(TRecordOut &)> &write,
                    QString *path, QString *error);
