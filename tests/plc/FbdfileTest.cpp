/*
 * Builds fbdbin images byte by byte (a six-byte magic, then segments of little-endian type,
 * little-endian length and data) and checks what TFbdBinFile makes of them. Cases() is shared by
 * the in-memory and file-system loaders, so both must give the same error code for each image.
 * Further tests check which segment bytes and which pictures CRC a load keeps, that a failed load
 * keeps the segments read before the fault, and that each new load starts from an empty object.
 * The last test pins the error code to text mapping, including its fallback.
 */
#include "plc/Fbdfile.h"

#include "common/TestUtil.h"
#include "shell/Crc32.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Little-endian encoding, low byte first: 0x12345678 gives 78 56 34 12.
QByteArray Le32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (8 * i));
    return b;
}

// A segment whose length field says `length`, whatever data follows.
QByteArray RawSegment(quint32 type, quint32 length, const QByteArray &data)
{
    // The length is written as given, so a header can claim more or fewer bytes than follow; the
    // truncation and overrun cases depend on this.
    return Le32(type) + Le32(length) + data;
}

QByteArray Segment(quint32 type, const QByteArray &data)
{
    // The well-formed segment: the header length always equals the data size.
    return RawSegment(type, quint32(data.size()), data);
}

// Gives a repeatable pattern that differs by seed, so a loader that swapped or shifted segments
// would fail the byte comparisons; seed 1 gives 1, 8, 15, ... and each byte wraps modulo 256.
QByteArray Bytes(qsizetype n, int seed)
{
    QByteArray b(n, '\0');
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char((i * 7 + seed) & 0xFF);
    return b;
}

const QByteArray kMagic = QByteArrayLiteral("fbdbin");
// Each segment kind gets its own size and seed, so the tests can tell the kept buffers apart.
const QByteArray kProg = Bytes(300, 1);
const QByteArray kPics = Bytes(129, 2);
const QByteArray kSets = Bytes(40, 3);

struct TCase
{
    const char *name;
    QByteArray file;
    TFbdBinError want;
};

// Rebuilt on each call. The cases show the rules the loader keeps: segments may come in any order,
// unknown types are skipped whatever their size, each size limit is tested exactly at the limit
// and one byte above it, and a program segment that is missing or empty gives fbeNoProgram.
std::vector<TCase> Cases()
{
    const QByteArray prog = Segment(fbsProgram, kProg);
    const QByteArray pics = Segment(fbsPictures, kPics);
    const QByteArray sets = Segment(fbsSettings, kSets);
    return {
        {"program only", kMagic + prog, fbeNone},
        {"program and pictures", kMagic + prog + pics, fbeNone},
        {"program, pictures, settings", kMagic + prog + pics + sets, fbeNone},
        {"program last", kMagic + pics + sets + prog, fbeNone},
        {"unknown type 7 skipped", kMagic + prog + Segment(7, Bytes(50, 9)) + pics, fbeNone},
        {"empty unknown segment", kMagic + prog + Segment(0x12345678, {}), fbeNone},
        {"program at its limit", kMagic + Segment(fbsProgram, Bytes(0x3F00, 4)), fbeNone},
        {"pictures at their limit", kMagic + prog + Segment(fbsPictures, Bytes(0x5FF80, 5)), fbeNone},
        {"empty pictures", kMagic + prog + Segment(fbsPictures, {}), fbeNone},
        {"large settings", kMagic + prog + Segment(fbsSettings, Bytes(1 << 20, 6)), fbeNone},

        {"empty file", {}, fbeBadFile},
        {"magic cut short", "fbdbi", fbeBadFile},
        {"bad magic", "fbdbiN" + prog, fbeBadFile},
        {"magic in upper case", "FBDBIN" + prog, fbeBadFile},
        {"magic only", kMagic, fbeNoProgram},
        {"header cut short", kMagic + prog + Le32(fbsPictures) + "\x10", fbeBadFile},
        {"one stray byte", kMagic + prog + "x", fbeBadFile},
        {"program data cut short", kMagic + RawSegment(fbsProgram, 300, kProg.left(299)), fbeBadFile},
        {"pictures run past the end", kMagic + prog + RawSegment(fbsPictures, 200, kPics), fbeBadFile},
        {"settings run past the end", kMagic + prog + RawSegment(fbsSettings, 0xFFFFFFFFu, kSets), fbeBadFile},
        {"unknown type runs past the end", kMagic + prog + RawSegment(9, 0x80000000u, kSets), fbeBadFile},

        {"second program", kMagic + prog + pics + prog, fbeProgramTwice},
        {"program one byte too long", kMagic + Segment(fbsProgram, Bytes(0x3F01, 4)), fbeProgramTooLong},
        {"program length huge", kMagic + RawSegment(fbsProgram, 0xFFFFFFFFu, kProg), fbeProgramTooLong},
        {"second pictures", kMagic + pics + prog + pics, fbePicturesTwice},
        {"pictures one byte too long", kMagic + prog + Segment(fbsPictures, Bytes(0x5FF81, 5)), fbePicturesTooLong},
        {"pictures length huge", kMagic + prog + RawSegment(fbsPictures, 0xFFFFFFFFu, {}), fbePicturesTooLong},
        {"second settings", kMagic + prog + sets + sets, fbeSettingsTwice},
        {"no program", kMagic + pics + sets, fbeNoProgram},
        {"empty program", kMagic + Segment(fbsProgram, {}) + pics, fbeNoProgram},
    };
}

// The pictures CRC by its definition: the register over the whole flash span,
// the pictures padded with 0xFF.
quint32 SpanCrc(const QByteArray &pictures)
{
    QByteArray span = pictures;
    // Pads up to kPicturesCrcSpan; for the 129-byte kPics that is kPicturesCrcSpan - 129 bytes of
    // 0xFF. The pictures must not be longer than the span.
    span.append(TFbdBinFile::kPicturesCrcSpan - pictures.size(), char(0xFF));
    return Crc32Buffer(span);
}

} // namespace

TEST(FbdBinFile, LoadsOrRejectsEachFile)
{
    for (const auto &c : Cases()) {
        SCOPED_TRACE(c.name);
        // A fresh object for each case, so no state carries over from the previous case.
        TFbdBinFile f;
        EXPECT_EQ(f.LoadFromBytes(c.file), c.want);
    }
}

TEST(FbdBinFile, LoadsTheSameThroughTheFileSystem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("scheme.fbdbin"));
    for (const auto &c : Cases()) {
        SCOPED_TRACE(c.name);
        // The same path is overwritten for every case, so each load reads only that case's bytes.
        ASSERT_TRUE(kortest::WriteAll(path, c.file));
        TFbdBinFile f;
        EXPECT_EQ(f.LoadFromFile(path), c.want);
        // The name is recorded whatever the outcome, a failed load included.
        EXPECT_EQ(f.FileName, path);
    }
}

TEST(FbdBinFile, KeepsEachSegmentsBytes)
{
    TFbdBinFile f;
    // Segments in reverse order with an unknown type 5 in the middle: each kept buffer must still
    // hold exactly its own segment's data.
    ASSERT_EQ(f.LoadFromBytes(kMagic + Segment(fbsSettings, kSets) + Segment(5, Bytes(20, 8))
                              + Segment(fbsPictures, kPics) + Segment(fbsProgram, kProg),
                              QStringLiteral("x.fbdbin")),
              fbeNone);
    EXPECT_EQ(f.FileName, QStringLiteral("x.fbdbin"));
    ASSERT_TRUE(f.Program && f.Pictures && f.Settings);
    EXPECT_EQ(*f.Program, kProg);
    EXPECT_EQ(*f.Pictures, kPics);
    EXPECT_EQ(*f.Settings, kSets);
    EXPECT_EQ(f.PicturesCrc, SpanCrc(kPics));

    TFbdBinFile noPictures;
    ASSERT_EQ(noPictures.LoadFromBytes(kMagic + Segment(fbsProgram, kProg)), fbeNone);
    EXPECT_FALSE(noPictures.Pictures.has_value());
    EXPECT_FALSE(noPictures.Settings.has_value());
    // Without a pictures segment the CRC stays 0 and both optional buffers stay empty.
    EXPECT_EQ(noPictures.PicturesCrc, 0u);
}

TEST(FbdBinFile, PicturesCrcCoversTheFlashSpanWithoutFinalInversion)
{
    // Values of the usual CRC-32 over the padded span, complemented.
    const struct { const char *name; QByteArray pictures; quint32 want; } kCases[] = {
        {"known text", QByteArrayLiteral("123456789"), 0xED1CAF99u},
        {"empty pictures", QByteArray(), 0x006479A8u},
        {"pictures at their limit", Bytes(0x5FF80, 0), 0xA32709C2u},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        TFbdBinFile f;
        ASSERT_EQ(f.LoadFromBytes(kMagic + Segment(fbsProgram, kProg) + Segment(fbsPictures, c.pictures)), fbeNone);
        ASSERT_TRUE(f.Pictures.has_value());
        EXPECT_EQ(f.Pictures->size(), c.pictures.size());
        EXPECT_EQ(f.PicturesCrc, c.want);
        // Cross-checks the fixed values against SpanCrc, so the loader and the test's own
        // definition must agree.
        EXPECT_EQ(f.PicturesCrc, SpanCrc(c.pictures));
    }
}

TEST(FbdBinFile, FailedLoadKeepsWhatWasReadAndReloadStartsClean)
{
    TFbdBinFile f;
    // The settings header claims 1000 bytes but only 40 follow, so the load fails after the
    // program and pictures are already read.
    EXPECT_EQ(f.LoadFromBytes(kMagic + Segment(fbsProgram, kProg) + Segment(fbsPictures, kPics)
                              + RawSegment(fbsSettings, 1000, kSets)),
              fbeBadFile);
    ASSERT_TRUE(f.Program && f.Pictures);
    EXPECT_EQ(*f.Program, kProg);
    EXPECT_FALSE(f.Settings.has_value()) << "nothing is kept of a segment cut short";

    // A second load forgets the first one, its pictures CRC included.
    EXPECT_EQ(f.LoadFromBytes(kMagic + Segment(fbsSettings, kSets)), fbeNoProgram);
    EXPECT_FALSE(f.Program.has_value());
    EXPECT_FALSE(f.Pictures.has_value());
    EXPECT_EQ(f.PicturesCrc, 0u);
    ASSERT_TRUE(f.Settings.has_value());
}

TEST(FbdBinFile, MissingOrUnopenablePathIsNoFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TFbdBinFile f;
    ASSERT_EQ(f.LoadFromBytes(kMagic + Segment(fbsProgram, kProg)), fbeNone);

    const QString missing = dir.filePath(QStringLiteral("scheme.fbdbin"));
    // A failed open still resets the object and records the name, as a byte load does.
    EXPECT_EQ(f.LoadFromFile(missing), fbeNoFile);
    EXPECT_EQ(f.FileName, missing);
    EXPECT_FALSE(f.Program.has_value()) << "the earlier load is forgotten";

    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.fbdbin")));
    // A directory and an empty path count as "no file", not as a bad file.
    EXPECT_EQ(f.LoadFromFile(dir.filePath(QStringLiteral("folder.fbdbin"))), fbeNoFile);
    EXPECT_EQ(f.LoadFromFile(QString()), fbeNoFile);
}

TEST(FbdBinFile, ErrorTexts)
{
    // Codes 0 to 8 each have their own text; any other code, negative ones included, gets the same
    // fallback text.
    const struct { int code; const char *text; } kCases[] = {
        {0, "Нет ошибок"},
        {1, "Нет файла"},
        {2, "Неправильный файл"},
        {3, "Повторно сегмент программы"},
        {4, "Слишком длинный сегмент программы"},
        {5, "Повторно сегмент картиинок"},
        {6, "Слишком длинный сегмент картиинок"},
        {7, "Повторно сегмент настроек"},
        {8, "Не найден сегмент программы"},
        {9, "Неи\x70вестная ошибка"},
        {-1, "Неи\x70вестная ошибка"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(GetFbdBinErrorText(c.code), QString::fromUtf8(c.text));
    }
}
