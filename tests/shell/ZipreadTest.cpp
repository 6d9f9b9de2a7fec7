// The one ZIP reader of the project and record imports: how entry names are
// decoded (866, UTF-8 marked or not, Info-ZIP's Unicode Path field), how
// paths are split, how entries are told apart, the bounds (an entry
// stopped at its declared size, declared sizes summed without wrapping), and
// what a write that fails says.

#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "common/ZipFixture.h"
#include "shell/Codepage.h"
#include "shell/Zipproject.h"
#include "shell/Zipread.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>

namespace {

using namespace zipread_detail;

// Builds one special archive: argv[1] the case, argv[2] the path. zipfile
// marks every non-ASCII name as UTF-8, so unmarked non-ASCII names are
// written as ASCII placeholders of their length and patched in place.
const char kBuildScript[] = R"PY(
import struct, sys, zipfile, zlib
case, path = sys.argv[1], sys.argv[2]
patches = []
def unmarked(placeholder, raw):
    assert len(placeholder) == len(raw)
    patches.append((placeholder.encode(), raw))
    return placeholder
def with_unicode_path(info, raw, utf8_name, crc_matches):
    crc = zlib.crc32(raw) if crc_matches else zlib.crc32(raw) ^ 1
    data = utf8_name.encode('utf-8')
    info.extra = struct.pack('<HHBI', 0x7075, 5 + len(data), 1, crc) + data
    return info
def special(name, mode):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = mode << 16
    return info
if case == 'zip64-sizes':
    # Sizes that wrap a 64-bit sum to almost nothing, in ZIP64 fields.
    body = bytes(1000)
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    comp = c.compress(body) + c.flush()
    crc = zlib.crc32(body)
    out, central = bytearray(), bytearray()
    entries = [('a.bin', 2**63 - 1), ('b.bin', 2**63 - 1), ('c.bin', 3)]
    for name, size in entries:
        raw = name.encode()
        z64 = struct.pack('<HHQQ', 1, 16, size, len(comp))
        offset = len(out)
        out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 45, 0, 8, 0, 0x21, crc, 0xFFFFFFFF, 0xFFFFFFFF,
                           len(raw), len(z64)) + raw + z64 + comp
        central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 45, 45, 0, 8, 0, 0x21, crc, 0xFFFFFFFF,
                               0xFFFFFFFF, len(raw), len(z64), 0, 0, 0, 0, offset) + raw + z64
    start = len(out)
    out += central + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(entries), len(entries), len(central),
                                 start, 0)
    open(path, 'wb').write(bytes(out))
    sys.exit(0)
with zipfile.ZipFile(path, 'w') as zf:
    if case == 'unicode-path':
        raw = 'Документ.txt'.encode('cp866')
        zf.writestr(with_unicode_path(zipfile.ZipInfo(unmarked('AAAAAAAA.txt', raw)), raw, 'Юникод €.txt', True),
                    b'match')
        raw = 'Отчёт.txt'.encode('cp866')
        zf.writestr(with_unicode_path(zipfile.ZipInfo(unmarked('BBBBB.txt', raw)), raw, 'Чужое.txt', False),
                    b'no match')
        zf.writestr(zipfile.ZipInfo(unmarked('C' * 21, 'Карта/фон.bmp'.encode('utf-8'))), b'linux')
    elif case == 'dos-names':
        # What Windows archivers write: 866 names, unmarked, made on FAT,
        # HPFS, NTFS (both its numbers) or VFAT.
        letter = ord('A')
        for host in (0, 6, 10, 11, 14):
            for name in ('сад.txt', 'том/рад.dat'):
                raw = ('%d/' % host).encode() + name.encode('cp866')
                info = zipfile.ZipInfo(unmarked(chr(letter) * len(raw), raw))
                letter += 1
                info.create_system = host
                zf.writestr(info, b'dos')
    elif case == 'kinds':
        zf.writestr(special('./', 0o040755), b'')
        zf.writestr(special('d/', 0o040755), b'')
        zf.writestr(zipfile.ZipInfo('d/f.txt'), b'file')
        zf.writestr(zipfile.ZipInfo('dos\\g.txt'), b'file')
        zf.writestr(special('link', 0o120777), b'/etc/passwd')
        zf.writestr(special('pipe', 0o010644), b'')
        zf.writestr(zipfile.ZipInfo('secret.txt'), b'locked')
        zf.writestr(zipfile.ZipInfo('./.'), b'nameless')
        zf.writestr(zipfile.ZipInfo('../up.txt'), b'up')
        zf.writestr(zipfile.ZipInfo('/abs.txt'), b'abs')
    elif case == 'methods':
        zf.writestr(zipfile.ZipInfo('stored.txt'), b'stored')
        zf.writestr(zipfile.ZipInfo('deflated.txt'), b'deflated' * 100, zipfile.ZIP_DEFLATED)
        zf.writestr(zipfile.ZipInfo('lzma.txt'), b'lzma' * 100, zipfile.ZIP_LZMA)
        for name in ('deflate64.txt', 'ppmd.txt', 'xz.txt', 'odd.txt'):
            zf.writestr(zipfile.ZipInfo(name), b'method set by the test')
        zf.writestr(zipfile.ZipInfo('folder/'), b'')
    elif case == 'not-zip':
        pass
    elif case in ('bad-deflate', 'multi-disk'):
        zf.writestr(zipfile.ZipInfo('data.bin'), b'0123456789' * 1000, zipfile.ZIP_DEFLATED)
data = bytearray(open(path, 'rb').read())
if case == 'not-zip':
    data = bytearray(b'[PROJECT]\r\nName=not an archive\r\n')
elif case == 'bad-deflate':
    # A first block of the reserved type: inflate stops with a data error.
    data[30 + len('data.bin')] = 0xFF
elif case == 'multi-disk':
    # The end record says the directory starts on another disk.
    i = data.rfind(b'PK\x05\x06')
    data[i + 4:i + 8] = (1).to_bytes(2, 'little') + (1).to_bytes(2, 'little')
for placeholder, raw in patches:
    data = data.replace(placeholder, raw)
if case == 'kinds':
    # The "encrypted" flag in both headers of secret.txt.
    for sig, name_at, flags_at in ((b'PK\x03\x04', 30, 6), (b'PK\x01\x02', 46, 8)):
        i = data.find(sig)
        while i >= 0:
            if data[i + name_at:i + name_at + 10] == b'secret.txt':
                data[i + flags_at] |= 1
            i = data.find(sig, i + 4)
open(path, 'wb').write(bytes(data))
)PY";

// Runs python3 on the embedded script with the case name and a target path of the form
// dir/<kind>.zip, and returns that path when the tool succeeds or an empty string when it fails.
// Every caller asserts that the result is not empty before using it. Building the same kind twice
// in one directory writes over the earlier archive.
QString BuildArchive(const QTemporaryDir &dir, const QString &kind)
{
    const QString path = dir.path() + QLatin1Char('/') + kind + QStringLiteral(".zip");
    return kortest::RunTool(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kBuildScript), kind, path})
               ? path
               : QString();
}

// Checks DecodeEntryName against a table of raw bytes, UTF-8 flag, host byte and expected name.
// The table shows how the host decides an unmarked name. For the DOS-family hosts (0, 6, 10, 11,
// 14), 866 is used even when the bytes also form valid UTF-8, as with "15 янв 2024.dat". For Unix
// (3) and 19, UTF-8 is tried first, and 866 is used when the bytes are not UTF-8, as with "Карта"
// or the three box-drawing bytes. A marked name is read only as UTF-8, and the last row shows it
// failing when it isn't UTF-8.
TEST(ZipNames, UnmarkedNamesAreReadByTheHostTheyWereMadeOn)
{
    // The host numbers that the rows use. NTFS appears under both 10 and 11, and both must read as
    // 866.
    constexpr quint8 kDos = 0, kHpfs = 6, kNtfs = 10, kNtfsInfoZip = 11, kVfat = 14, kUnix = 3, kMac = 19;
    const struct
    {
        const char *what;
        QByteArray raw;
        bool marked;
        quint8 host;
        // A null QString means DecodeEntryName must return false. The check below uses isNull, so
        // an empty but non-null name would count as a success with an empty name.
        QString name;  // null: the name cannot be read
    } cases[] = {
        {"866 from MS-DOS, as we write it", StringToOem(u"Карта 1/map.ini"), false, kDos,
         QStringLiteral("Карта 1/map.ini")},
        {"866 that is also valid UTF-8, MS-DOS", StringToOem(u"15 янв 2024.dat"), false, kDos,
         QStringLiteral("15 янв 2024.dat")},
        {"866 capitals and Ё, MS-DOS", StringToOem(u"ЁЛКА №5"), false, kDos, QStringLiteral("ЁЛКА №5")},
        {"866 from NTFS", StringToOem(u"сад.txt"), false, kNtfs, QStringLiteral("сад.txt")},
        {"866 from NTFS, Info-ZIP's number", StringToOem(u"том/рад.dat"), false, kNtfsInfoZip,
         QStringLiteral("том/рад.dat")},
        {"866 from HPFS", StringToOem(u"сад.txt"), false, kHpfs, QStringLiteral("сад.txt")},
        {"866 from VFAT", StringToOem(u"том/рад.dat"), false, kVfat, QStringLiteral("том/рад.dat")},
        {"866 from Unix that is no UTF-8", StringToOem(u"Карта"), false, kUnix, QStringLiteral("Карта")},
        {"box drawing from Unix that is no UTF-8", QByteArray("\xc9\xcd\xbb.txt"), false, kUnix,
         QStringLiteral("╔═╗.txt")},
        {"UTF-8 unmarked from Unix (zip)", QByteArray("Карта/фон.bmp"), false, kUnix, QStringLiteral("Карта/фон.bmp")},
        {"numero sign from Unix", QByteArray("№5.dat"), false, kUnix, QStringLiteral("№5.dat")},
        {"en dash from Unix", QByteArray("doc – 1.txt"), false, kUnix, QStringLiteral("doc – 1.txt")},
        {"CJK from Unix", QByteArray("日本.txt"), false, kUnix, QStringLiteral("日本.txt")},
        {"UTF-8 unmarked from macOS", QByteArray("Café.txt"), false, kMac, QStringLiteral("Café.txt")},
        {"plain ASCII", QByteArray("project.ini"), false, kDos, QStringLiteral("project.ini")},
        {"plain ASCII, marked", QByteArray("project.ini"), true, kUnix, QStringLiteral("project.ini")},
        {"UTF-8, marked, from MS-DOS", QByteArray("Цена €.txt"), true, kDos, QStringLiteral("Цена €.txt")},
        {"marked but no UTF-8", StringToOem(u"Карта"), true, kUnix, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QString name;
        // The name is compared only when decoding succeeds, because its content after a failure is
        // not part of what is checked.
        const bool ok = DecodeEntryName(c.raw, c.marked, c.host, name);
        EXPECT_EQ(ok, !c.name.isNull());
        if (ok) {
            EXPECT_EQ(name, c.name);
        }
    }
}

// Needs python3, zip and bsdtar on the PATH. It reads archives made by the script's Windows-style
// hosts and by two real Linux archivers, and requires each name to come back exactly as the
// archiver's author wrote it.
TEST(ZipNames, ArchivesOfWindowsAndLinuxArchiversReadAsTheirAuthorsWroteThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Collects and sorts the entry names, so that the order an archiver writes them in does not
    // matter. EXPECT is used rather than ASSERT because gtest's ASSERT macros only work in
    // functions returning void, and this lambda returns a list.
    const auto names = [](const QString &zip) {
        TZipReader reader;
        QString error;
        EXPECT_TRUE(reader.Open(zip, &error)) << error.toStdString();
        QStringList out;
        for (const TZipEntry &entry : reader.Entries())
            out << entry.name;
        out.sort();
        return out;
    };

    // 866 names of Windows archivers: "сад" and "рад" are valid UTF-8 as
    // well, and only the host tells them apart.
    const QString dos = BuildArchive(dir, QStringLiteral("dos-names"));
    ASSERT_FALSE(dos.isEmpty());
    QStringList want;
    // The script prefixes each name with "<host>/", so five hosts times two names give ten
    // expected entries. Examples are "0/сад.txt" and "14/том/рад.dat".
    for (const char *host : {"0", "6", "10", "11", "14"})
        want << QStringLiteral("%1/сад.txt").arg(QLatin1String(host)) << QStringLiteral("%1/том/рад.dat").arg(QLatin1String(host));
    want.sort();
    EXPECT_EQ(names(dos), want);

    // Debian's zip (any locale) and bsdtar in the C locale store UTF-8
    // unmarked and without a Unicode Path field.
    const QString source = dir.path() + QStringLiteral("/src");
    // The four names mix the numero sign, an en dash, CJK and Cyrillic. None of them can be
    // written in 866 alone, except "сад.txt".
    const QStringList files{QStringLiteral("№5.dat"), QStringLiteral("doc – 1.txt"), QStringLiteral("日本.txt"),
                            QStringLiteral("сад.txt")};
    ASSERT_TRUE(QDir().mkpath(source));
    for (const QString &file : files)
        ASSERT_TRUE(kortest::WriteAll(source + QLatin1Char('/') + file, "x"));
    QStringList sorted = files;
    sorted.sort();
    // Each archiver gets its leading arguments, then the archive path, then the file names. LC_ALL
    // is set to the given locale so the C-locale and UTF-8-locale behaviours are both covered.
    const struct
    {
        const char *what;
        QString program;
        QStringList args;
        QString locale;
    } archivers[] = {
        {"zip, C locale", QStringLiteral("zip"), {QStringLiteral("-q")}, QStringLiteral("C")},
        {"zip, UTF-8 locale", QStringLiteral("zip"), {QStringLiteral("-q")}, QStringLiteral("C.UTF-8")},
        {"bsdtar, C locale", QStringLiteral("bsdtar"), {QStringLiteral("--format"), QStringLiteral("zip"),
                                                        QStringLiteral("-cf")}, QStringLiteral("C")},
    };
    int n = 0;
    for (const auto &a : archivers) {
        SCOPED_TRACE(a.what);
        // The archives are numbered linux1.zip to linux3.zip, so each archiver writes a fresh file
        // instead of adding to an earlier one.
        const QString zip = dir.path() + QStringLiteral("/linux%1.zip").arg(++n);
        // The tool runs with the source folder as its working directory and gets relative names,
        // so the stored entries carry no folder prefix and compare equal to the bare file names.
        ASSERT_TRUE(kortest::RunTool(a.program, a.args + QStringList{zip} + files, source,
                                     {QStringLiteral("LC_ALL=") + a.locale}));
        EXPECT_EQ(names(zip), sorted);
    }
}

// Round-trips names through the project's own encoder and this reader. There are 64 letters from А
// to я plus Ё and ё, so 66 letters in all. That gives 66² = 4,356 two-letter and 66³ = 287,496
// three-letter names, plus 5 fixed ones. ASSERT stops at the first failure instead of reporting
// thousands.
TEST(ZipNames, EveryNameWeWriteReadsBackAsWritten)
{
    // Every two- and three-letter word of Russian letters (Ё and ё
    // included), and longer ones whose 866 bytes are valid UTF-8 as well
    // ("янв", "ёлка"): none may be taken for UTF-8.
    QString letters;
    // U+0410 to U+044F is one unbroken run of 64 letters. Ё and ё lie outside it, which is why
    // they are appended separately.
    for (char16_t c = u'А'; c <= u'я'; ++c)
        letters += QChar(c);
    letters += QStringLiteral("Ёё");
    QStringList names{QStringLiteral("15 янв 2024 10_00_00.dat"), QStringLiteral("сен"), QStringLiteral("ёлка"),
                      QStringLiteral("ёабв/ток.ini"), QStringLiteral("Карта 1/Контроллер 7/scheme.fbdbin")};
    for (const QChar a : letters) {
        for (const QChar b : letters) {
            names << QString(a) + b;
            for (const QChar c : letters)
                names << QString(a) + b + c;
        }
    }
    for (const QString &name : names) {
        // The flag starts at the opposite of the expected outcome, so an encoder that never sets
        // it would fail the assertion.
        bool utf8 = true;
        const QByteArray raw = zipproject_detail::EncodeEntryName(name, utf8);
        ASSERT_FALSE(utf8) << name.toStdString();
        QString back;
        // As our export stores them: unmarked, made on MS-DOS.
        ASSERT_TRUE(DecodeEntryName(raw, false, 0, back));
        ASSERT_EQ(back, name);
    }
    // "€" and the CJK characters have no 866 byte, so the encoder must choose UTF-8. The name is
    // then read back as marked from host 3.
    for (const QString &name : {QStringLiteral("Цена €.txt"), QStringLiteral("日本/図.png")}) {
        bool utf8 = false;
        const QByteArray raw = zipproject_detail::EncodeEntryName(name, utf8);
        ASSERT_TRUE(utf8);
        QString back;
        ASSERT_TRUE(DecodeEntryName(raw, true, 3, back));
        EXPECT_EQ(back, name);
    }
}

// Entry 1's Unicode Path field carries the CRC of its raw 866 name, so the field's UTF-8 name
// replaces it. Entry 2's CRC is off by one bit, so the field is ignored and the 866 name
// "Отчёт.txt" is used. Entry 3 has no field and is unmarked UTF-8. The names are compared
// unsorted, so the archive's order is pinned as well.
TEST(ZipNames, UnicodePathFieldNamesTheEntryOnlyWhenItsCrcMatches)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString zip = BuildArchive(dir, QStringLiteral("unicode-path"));
    ASSERT_FALSE(zip.isEmpty());
    TZipReader reader;
    QString error;
    ASSERT_TRUE(reader.Open(zip, &error)) << error.toStdString();
    QStringList names;
    for (const TZipEntry &entry : reader.Entries())
        names << entry.name;
    EXPECT_EQ(names, (QStringList{QStringLiteral("Юникод €.txt"), QStringLiteral("Отчёт.txt"),
                                  QStringLiteral("Карта/фон.bmp")}));
}

// SplitEntryPath splits on both "/" and "\" and drops empty and "." components. It refuses a
// leading separator, a drive letter with or without a slash, and any component that is exactly
// "..". "..a" and "b.." are kept because only the whole component counts. "./" and the empty name
// succeed with no parts at all.
TEST(ZipPaths, SplitOnBothSeparators)
{
    const struct
    {
        QString name;
        bool ok;
        QString parts;  // joined by "|"
    } cases[] = {
        {QStringLiteral("a/b.txt"), true, QStringLiteral("a|b.txt")},
        {QStringLiteral("a\\b\\c.txt"), true, QStringLiteral("a|b|c.txt")},
        {QStringLiteral("dir/"), true, QStringLiteral("dir")},
        {QStringLiteral("a//./b"), true, QStringLiteral("a|b")},
        {QStringLiteral("./Карта/фон.bmp"), true, QStringLiteral("Карта|фон.bmp")},
        {QStringLiteral("..a/b.."), true, QStringLiteral("..a|b..")},
        {QStringLiteral("./"), true, QString()},
        {QString(), true, QString()},
        {QStringLiteral("/etc/passwd"), false, {}},
        {QStringLiteral("\\server\\x"), false, {}},
        {QStringLiteral("C:/x"), false, {}},
        {QStringLiteral("c:x"), false, {}},
        {QStringLiteral("../x"), false, {}},
        {QStringLiteral("./../x"), false, {}},
        {QStringLiteral("a/../b"), false, {}},
        {QStringLiteral("a\\..\\..\\x"), false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QStringList parts;
        QString why;
        // A refusal must still give a non-empty reason. Its wording is not pinned here.
        EXPECT_EQ(SplitEntryPath(c.name, parts, &why), c.ok);
        if (c.ok) {
            EXPECT_EQ(parts.join(QLatin1Char('|')), c.parts);
        } else {
            EXPECT_FALSE(why.isEmpty());
        }
    }
}

// CheckPathLength measures UTF-8 bytes, not characters. A component may be up to 255 bytes and the
// whole path up to 4095 bytes, which is 4096 with its terminating NUL. ж takes two bytes, so 127
// of them are 254 bytes and 128 are 256.
TEST(ZipPaths, LengthsAreCountedInTheBytesOnDisk)
{
    const QString a255(255, QLatin1Char('a'));
    const QString zh127(127, QChar(u'ж'));  // 254 bytes on disk
    // 2,048 components of one byte: a path of 4095 bytes, 4096 with the NUL
    // that ends it.
    const QStringList deep = QStringLiteral("a/").repeated(2048).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList deeper = deep;
    // Making the last component "aa" adds one byte and gives 4,096.
    deeper.last() = QStringLiteral("aa");
    // 16 components of 254 bytes and the separators: 4,079 bytes, and one
    // more of 15 or 16 bytes after a separator.
    const QStringList cyrillic = QStringList(16, zh127);
    // 16 × 254 + 15 separators = 4,079. Another separator gives 4,080, and 7 ж (14 bytes) plus "a"
    // (1 byte) add 15, which makes 4,095.
    const QStringList cyrillic4095 = cyrillic + QStringList{QString(7, QChar(u'ж')) + QLatin1Char('a')};
    // 8 ж are 16 bytes, so the path reaches 4,096 and is refused.
    const QStringList cyrillic4096 = cyrillic + QStringList{QString(8, QChar(u'ж'))};
    const struct
    {
        const char *what;
        QStringList parts;
        QString why;  // empty: it fits
    } cases[] = {
        {"a name of 255 bytes", {a255}, QString()},
        {"a name of 256 bytes", {a255 + QLatin1Char('a')}, QStringLiteral("имя длиннее 255 байт")},
        {"127 Cyrillic letters, 254 bytes", {QStringLiteral("Карта"), zh127}, QString()},
        {"128 Cyrillic letters, 256 bytes", {zh127 + QChar(u'ж')}, QStringLiteral("имя длиннее 255 байт")},
        {"a path of 4095 bytes", deep, QString()},
        {"a path of 4096 bytes", deeper, QStringLiteral("путь длиннее 4095 байт")},
        {"a Cyrillic path of 4095 bytes", cyrillic4095, QString()},
        {"a Cyrillic path of 4096 bytes", cyrillic4096, QStringLiteral("путь длиннее 4095 байт")},
        {"no components", {}, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QString why;
        // The reason is compared even when the path fits, so it must stay empty on success.
        EXPECT_EQ(CheckPathLength(c.parts, &why), c.why.isEmpty());
        EXPECT_EQ(why, c.why);
    }
}

// ShortEntryName keeps names of up to 100 UTF-16 units as they are. A longer name becomes its
// first 50 units, an ellipsis and its last 49 units. A surrogate pair that would be split by
// either cut is dropped whole rather than halved: 49 x, the emoji and 60 y give 49 x, "…", 49 y.
// 60 x, the emoji and 48 y give 50 x, "…", 48 y. So the result never exceeds 100 units.
TEST(ZipNames, LongNamesAreCutForMessagesKeepingStartAndEnd)
{
    const QString smile = QString::fromUtf8("\xf0\x9f\x98\x80");  // two UTF-16 units
    // 32,765 copies of "a/" plus a final "a" make 65,531 units. The cut has to work from the units
    // of the string, whatever number of components it holds.
    const QString deep = QStringLiteral("a/").repeated(32765) + QLatin1Char('a');
    const QString ellipsis(QChar(0x2026));
    const struct
    {
        const char *what;
        QString name;
        QString shown;
    } cases[] = {
        {"a short name", QStringLiteral("Карта 1/map.ini"), QStringLiteral("Карта 1/map.ini")},
        {"100 characters", QString(100, QChar(u'ж')), QString(100, QChar(u'ж'))},
        {"101 characters", QString(50, QLatin1Char('a')) + QLatin1Char('b') + QString(50, QLatin1Char('c')),
         QString(50, QLatin1Char('a')) + ellipsis + QString(49, QLatin1Char('c'))},
        {"32,766 components", deep, deep.left(50) + ellipsis + deep.right(49)},
        {"a pair where the start ends", QString(49, QLatin1Char('x')) + smile + QString(60, QLatin1Char('y')),
         QString(49, QLatin1Char('x')) + ellipsis + QString(49, QLatin1Char('y'))},
        {"a pair where the end starts", QString(60, QLatin1Char('x')) + smile + QString(48, QLatin1Char('y')),
         QString(50, QLatin1Char('x')) + ellipsis + QString(48, QLatin1Char('y'))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString shown = ShortEntryName(c.name);
        EXPECT_EQ(shown, c.shown);
        EXPECT_LE(shown.size(), 100);
    }
}

// Walks libzip's error codes from 0 until zip_error_strerror first answers "Unknown error". For
// each code, ZipErrorCodeText must contain no Latin word of two or more letters apart from "ZIP",
// must contain a lowercase Cyrillic letter, and must differ from every earlier code's text. The
// loop stops at 200 at most.
TEST(ZipErrors, EveryLibzipErrorIsToldInRussian)
{
    // Every code this libzip knows, up to the first it calls unknown: a
    // newer libzip's new code fails here until it has its Russian text.
    const QRegularExpression english(QStringLiteral("[A-Za-z]{2,}"));
    QSet<QString> texts;
    int code = 0;
    for (; code < 200; ++code) {
        // TZipError carries the zip_error_t as its err field. That is the field zip_error_set and
        // zip_error_strerror work on below.
        TZipError error;
        zip_error_set(&error.err, code, 0);
        const QString libzip = QString::fromUtf8(zip_error_strerror(&error.err));
        if (libzip.startsWith(QStringLiteral("Unknown error")))
            break;
        SCOPED_TRACE(libzip.toStdString());
        const QString text = ZipErrorCodeText(code);
        // "ZIP" is removed first, so the format's name alone does not count as an English word.
        EXPECT_FALSE(QString(text).remove(QStringLiteral("ZIP")).contains(english)) << text.toStdString();
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("[а-я]")))) << text.toStdString();
        EXPECT_FALSE(texts.contains(text)) << "two codes, one text: " << text.toStdString();
        texts.insert(text);
    }
    // Proves the loop ran past ZIP_ER_CANCELLED instead of stopping early on an "Unknown error"
    // answer.
    EXPECT_GT(code, ZIP_ER_CANCELLED);

    // The system's part, where libzip keeps one: an errno or a zlib code, in
    // our words too; none where libzip knew no cause.
    const struct
    {
        int code, system;
        QString text;
    } parts[] = {
        {ZIP_ER_READ, EIO, QStringLiteral("ошибка чтения: ошибка ввода-вывода")},
        {ZIP_ER_OPEN, EACCES, QStringLiteral("не удаётся открыть файл: нет прав доступа")},
        {ZIP_ER_WRITE, 0, QStringLiteral("ошибка записи")},
        {ZIP_ER_ZLIB, Z_DATA_ERROR, QStringLiteral("ошибка распаковки: данные повреждены")},
        {ZIP_ER_ZLIB, Z_MEM_ERROR, QStringLiteral("ошибка распаковки: не хватает памяти")},
        {ZIP_ER_NOZIP, 0, QStringLiteral("файл не является архивом ZIP")},
    };
    for (const auto &p : parts) {
        SCOPED_TRACE(p.text.toStdString());
        TZipError error;
        zip_error_set(&error.err, p.code, p.system);
        EXPECT_EQ(ZipErrorText(&error.err), p.text);
    }
}

// Open failures are expected in the form "Не удаётся открыть архив:", a newline, the archive path,
// a newline and the reason. The bad-deflate archive has a sound directory, so it opens and fails
// only when its one entry is inflated. The message then names the entry instead of the archive.
TEST(ZipReader, FailuresAreToldInRussian)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct
    {
        const char *what;
        QString kind;  // the archive built; empty: none
        QString says;  // after the archive's path, or whole for a damaged entry
    } cases[] = {
        {"no such file", QString(), QStringLiteral("файл не найден")},
        {"a text file", QStringLiteral("not-zip"), QStringLiteral("файл не является архивом ZIP")},
        {"an archive of several disks", QStringLiteral("multi-disk"),
         QStringLiteral("многотомные архивы ZIP не поддерживаются")},
        {"data that does not inflate", QStringLiteral("bad-deflate"),
         QStringLiteral("Повреждён элемент архива \"data.bin\":\nошибка распаковки: данные повреждены")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // "missing.zip" is never created, which gives the "file not found" case.
        const QString zip = c.kind.isEmpty() ? dir.path() + QStringLiteral("/missing.zip") : BuildArchive(dir, c.kind);
        ASSERT_FALSE(zip.isEmpty());
        TZipReader reader;
        QString error;
        // The branch follows whichever of Open or Extract fails, so each case's message is checked
        // at the step where it arises.
        if (reader.Open(zip, &error)) {
            ASSERT_EQ(reader.Entries().size(), 1u);
            QTemporaryFile out(dir.path() + QStringLiteral("/out-XXXXXX"));
            ASSERT_TRUE(out.open());
            EXPECT_FALSE(reader.Extract(0, out, &error));
            EXPECT_EQ(error, c.says) << error.toStdString();
        } else {
            EXPECT_EQ(error, QStringLiteral("Не удаётся открыть архив:\n") + zip + QLatin1Char('\n') + c.says)
                << error.toStdString();
        }
    }
}

// Deflate64, PPMd and an unassigned number no libzip unpacks; whether LZMA
// and XZ are refused is the installed libzip's to say (Debian's is built
// without liblzma, other builds unpack both).
TEST(ZipReader, MethodsItCannotUnpackAreFoundWhenListed)
{
    // The script stores four entries with placeholder data. SetZipMethods then rewrites their
    // method numbers. Open must still succeed and mark each entry it cannot unpack with a reason
    // in why, before any extraction.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString zip = BuildArchive(dir, QStringLiteral("methods"));
    ASSERT_FALSE(zip.isEmpty());
    ASSERT_TRUE(kortest::SetZipMethods(zip, {{QStringLiteral("deflate64.txt"), kortest::kZipDeflate64},
                                             {QStringLiteral("ppmd.txt"), kortest::kZipPpmd},
                                             {QStringLiteral("xz.txt"), ZIP_CM_XZ},
                                             {QStringLiteral("odd.txt"), kortest::kZipUnassigned}}));
    TZipReader reader;
    QString error;
    ASSERT_TRUE(reader.Open(zip, &error)) << error.toStdString();
    // The second argument 0 asks libzip whether it can decompress the method. When it can, no
    // reason is expected. When it can't, the expected reason uses the method's name.
    const auto refusedHere = [](zip_int32_t method, const char *name) {
        return zip_compression_method_supported(method, 0)
                   ? QString()
                   : QStringLiteral("метод сжатия %1 не поддерживается").arg(QLatin1String(name));
    };
    const struct
    {
        QString name;
        QString why;
    } want[] = {
        {QStringLiteral("stored.txt"), QString()},
        {QStringLiteral("deflated.txt"), QString()},
        {QStringLiteral("lzma.txt"), refusedHere(ZIP_CM_LZMA, "LZMA")},
        {QStringLiteral("deflate64.txt"), QStringLiteral("метод сжатия Deflate64 не поддерживается")},
        {QStringLiteral("ppmd.txt"), QStringLiteral("метод сжатия PPMd не поддерживается")},
        {QStringLiteral("xz.txt"), refusedHere(ZIP_CM_XZ, "XZ")},
        {QStringLiteral("odd.txt"), QStringLiteral("метод сжатия номер 77 не поддерживается")},
        {QStringLiteral("folder/"), QString()},
    };
    ASSERT_EQ(reader.Entries().size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const TZipEntry &entry = reader.Entries()[i];
        SCOPED_TRACE(want[i].name.toStdString());
        EXPECT_EQ(entry.name, want[i].name);
        EXPECT_EQ(entry.why, want[i].why);
        // A refused method must leave the entry's path in place. Path() has no trailing slash for
        // a folder, so one is added back to compare with the stored name "folder/".
        EXPECT_EQ(entry.Path() + (entry.kind == TZipEntryKind::Folder ? QStringLiteral("/") : QString()),
                  want[i].name)
            << "the path is sound, and kept";
    }
}

// The script's special() helper sets host 3 and puts a Unix mode in the top 16 bits of
// external_attr: 040755 for a directory, 120777 for a symlink and 010644 for a FIFO. The expected
// rows show a trailing slash making a Folder, with "./" given an empty path. Backslashes become
// "/" in Path(). Links and pipes are Special, and the encrypted flag gives Encrypted. Path errors
// keep the kind File. Every entry with a reason has an empty Path().
TEST(ZipReader, EntriesAreToldApart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString zip = BuildArchive(dir, QStringLiteral("kinds"));
    ASSERT_FALSE(zip.isEmpty());
    TZipReader reader;
    QString error;
    ASSERT_TRUE(reader.Open(zip, &error)) << error.toStdString();
    const struct
    {
        QString name;
        TZipEntryKind kind;
        QString path;
        QString why;
    } want[] = {
        {QStringLiteral("./"), TZipEntryKind::Folder, QString(), QString()},
        {QStringLiteral("d/"), TZipEntryKind::Folder, QStringLiteral("d"), QString()},
        {QStringLiteral("d/f.txt"), TZipEntryKind::File, QStringLiteral("d/f.txt"), QString()},
        {QStringLiteral("dos\\g.txt"), TZipEntryKind::File, QStringLiteral("dos/g.txt"), QString()},
        {QStringLiteral("link"), TZipEntryKind::Special, QString(), QStringLiteral("ссылка или особый файл")},
        {QStringLiteral("pipe"), TZipEntryKind::Special, QString(), QStringLiteral("ссылка или особый файл")},
        {QStringLiteral("secret.txt"), TZipEntryKind::Encrypted, QString(), QStringLiteral("элемент зашифрован")},
        {QStringLiteral("./."), TZipEntryKind::File, QString(), QStringLiteral("пустой путь")},
        {QStringLiteral("../up.txt"), TZipEntryKind::File, QString(),
         QStringLiteral("путь выходит за пределы папки проекта")},
        {QStringLiteral("/abs.txt"), TZipEntryKind::File, QString(), QStringLiteral("абсолютный путь")},
    };
    ASSERT_EQ(reader.Entries().size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const TZipEntry &entry = reader.Entries()[i];
        SCOPED_TRACE(want[i].name.toStdString());
        EXPECT_EQ(entry.name, want[i].name);
        EXPECT_EQ(entry.kind, want[i].kind);
        EXPECT_EQ(entry.Path(), want[i].path);
        EXPECT_EQ(entry.why, want[i].why);
    }
    // Entry 2 is "d/f.txt", whose declared size is the 4 bytes of "file".
    EXPECT_EQ(reader.Entries()[2].size, 4u);

    // Only file entries can be taken out; nothing is made for the others.
    for (const std::size_t i : {std::size_t(1), std::size_t(4), std::size_t(6), std::size_t(99)}) {
        const QString target = dir.path() + QStringLiteral("/out%1").arg(i);
        EXPECT_FALSE(reader.ExtractToNewFile(i, target, &error));
        EXPECT_FALSE(QFileInfo::exists(target));
    }
    const QString target = dir.path() + QStringLiteral("/new/f.txt");
    // The "new" folder does not exist yet, so ExtractToNewFile has to make the missing parent
    // itself.
    ASSERT_TRUE(reader.ExtractToNewFile(2, target, &error)) << error.toStdString();
    EXPECT_EQ(kortest::ReadAll(target), QByteArray("file"));
    // Index 3 aims at the file just written. The call must fail and leave "file" as it was,
    // because only a new file may be created.
    EXPECT_FALSE(reader.ExtractToNewFile(3, target, &error)) << "never written over";
    EXPECT_EQ(kortest::ReadAll(target), QByteArray("file"));
}

// A failure while an entry is written names the entry as it stands in the
// archive, never the path written (an import's temporary, which the user
// never made), and says the system's reason in Russian.
TEST(ZipReader, WriteFailuresNameTheEntryAndTheReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The spec strings read "name=size". 2 << 20 is 2,097,152 bytes of zeros. A name ending in "/"
    // with size 0 makes a folder entry.
    const QString zip = dir.path() + QStringLiteral("/entries.zip");
    // A name of 134 characters is shown cut to 100, as every refusal
    // shows it.
    const QString longName = QStringLiteral("Карта/") + QStringLiteral("Очень длинное имя файла данных ").repeated(4)
                             + QStringLiteral(".bin");
    ASSERT_TRUE(kortest::WriteZipOfZeros(zip, {QStringLiteral("Карта/данные.bin=%1").arg(2 << 20),
                                               QStringLiteral("Карта/пусто/=0"),
                                               longName + QStringLiteral("=%1").arg(2 << 20)}));
    TZipReader reader;
    QString error;
    ASSERT_TRUE(reader.Open(zip, &error)) << error.toStdString();
    ASSERT_EQ(reader.Entries().size(), 3u);
    ASSERT_EQ(reader.Entries()[2].name, longName);
    // The output folder is named like an import's temporary folder. The expected messages contain
    // no part of this path, only the entry's name.
    const QString out = dir.path() + QStringLiteral("/.import-Wr1te0/");
    ASSERT_TRUE(QDir().mkpath(out));
    // A regular file named "файл" blocks any path that needs a folder of that name. "есть.bin" is
    // an existing file that must survive every case below.
    ASSERT_TRUE(kortest::WriteAll(out + QStringLiteral("файл"), "a file"));
    ASSERT_TRUE(kortest::WriteAll(out + QStringLiteral("есть.bin"), "mine"));
    const QString file = QStringLiteral("элемента архива \"Карта/данные.bin\":\n");
    const QString folder = QStringLiteral("элемента архива \"Карта/пусто/\":\n");
    // The first 50 characters end at "Очень длинное" (6 + 31 + 13). The last 49 characters start
    // at " файла данных" (14 + 31 + 4).
    const QString cutName = QStringLiteral("элемента архива \"Карта/Очень длинное имя файла данных Очень длинное")
                            + QChar(0x2026) + QStringLiteral(" файла данных Очень длинное имя файла данных .bin\":\n");
    const struct
    {
        const char *what;
        std::function<bool()> write;
        QString says;
    } cases[] = {
        {"a file where the file's folder must be",
         [&] { return reader.ExtractToNewFile(0, out + QStringLiteral("файл/данные.bin"), &error); },
         QStringLiteral("Не удаётся создать папку ") + file + QStringLiteral("часть пути не является папкой")},
        {"a file where a folder entry goes",
         [&] { return reader.MakeFolder(1, out + QStringLiteral("файл/пусто"), &error); },
         QStringLiteral("Не удаётся создать папку ") + folder + QStringLiteral("часть пути не является папкой")},
        {"a file where the file goes",
         [&] { return reader.ExtractToNewFile(0, out + QStringLiteral("есть.bin"), &error); },
         QStringLiteral("Не удаётся создать файл ") + file + QStringLiteral("файл или папка уже существует")},
        {"a file size limit",
         [&] {
             // Holds a 1 MiB file size limit for this call only, below the 2 MiB entry, so the
             // write fails partway. The limit ends with the lambda, so later cases are not
             // affected.
             const kortest::TFileSizeLimit limit(1 << 20);
             return reader.ExtractToNewFile(0, out + QStringLiteral("данные.bin"), &error);
         },
         QStringLiteral("Не удаётся записать файл ") + file + QStringLiteral("файл слишком велик")},
        {"a long name, a file where the file's folder must be",
         [&] { return reader.ExtractToNewFile(2, out + QStringLiteral("файл/длинное.bin"), &error); },
         QStringLiteral("Не удаётся создать папку ") + cutName + QStringLiteral("часть пути не является папкой")},
        {"a long name, a file size limit",
         [&] {
             const kortest::TFileSizeLimit limit(1 << 20);
             return reader.ExtractToNewFile(2, out + QStringLiteral("длинное.bin"), &error);
         },
         QStringLiteral("Не удаётся записать файл ") + cutName + QStringLiteral("файл слишком велик")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared before each case, so a message left over from the previous case cannot make this
        // one pass.
        error.clear();
        EXPECT_FALSE(c.write());
        EXPECT_EQ(error, c.says) << error.toStdString();
    }
    // Neither refusal touched the existing file's content.
    EXPECT_EQ(kortest::ReadAll(out + QStringLiteral("есть.bin")), QByteArray("mine"));
    // The size-limited write left a partial "данные.bin". It must have been removed.
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("данные.bin"))) << "a failed entry leaves no file";
    // The folders on the way are made, and one that is there already is no
    // error.
    ASSERT_TRUE(reader.MakeFolder(1, out + QStringLiteral("а/б/пусто"), &error)) << error.toStdString();
    ASSERT_TRUE(reader.MakeFolder(1, out + QStringLiteral("а/б/пусто"), &error)) << error.toStdString();
    ASSERT_TRUE(reader.ExtractToNewFile(0, out + QStringLiteral("а/б/в/данные.bin"), &error)) << error.toStdString();
    // The full 2 MiB written once no limit is in force.
    EXPECT_EQ(QFileInfo(out + QStringLiteral("а/б/в/данные.bin")).size(), 2 << 20);
}

// WriteZipDeclaringSize writes one entry whose header declares one size while its data inflates to
// another. Only an exact match may succeed. An entry that overruns must be cut off at the declared
// size, and one that ends short must fail too. Both failures report "размер не совпадает" (size
// mismatch).
TEST(ZipReader, EntryIsStoppedAtItsDeclaredSize)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct
    {
        const char *what;
        quint64 declared, actual;
        bool ok;
    } cases[] = {
        {"unpacks to its declared size", 1000, 1000, true},
        {"unpacks to 300 MiB, declares 1000 bytes", 1000, 300ull << 20, false},
        {"ends short of its declared size", 5000, 1000, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString zip = dir.path() + QStringLiteral("/sized.zip");
        // Every case reuses one archive path, so the old archive is deleted before the next one is
        // written.
        QFile::remove(zip);
        ASSERT_TRUE(kortest::WriteZipDeclaringSize(zip, QStringLiteral("data.bin"), c.declared, c.actual));
        TZipReader reader;
        QString error;
        ASSERT_TRUE(reader.Open(zip, &error)) << error.toStdString();
        ASSERT_EQ(reader.Entries().size(), 1u);
        // The size an entry reports is the declared one, not what its data would inflate to.
        EXPECT_EQ(reader.Entries()[0].size, c.declared);

        QTemporaryFile out(dir.path() + QStringLiteral("/out-XXXXXX"));
        ASSERT_TRUE(out.open());
        bool ok = false;
        {
            // Should the stop fail, the test fails on this limit rather
            // than fill the disk.
            const kortest::TFileSizeLimit limit(16 << 20);
            ok = reader.Extract(0, out, &error);
        }
        EXPECT_EQ(ok, c.ok) << error.toStdString();
        // This holds for every case, including failures: the output never grows past the declared
        // size.
        EXPECT_LE(quint64(out.size()), c.declared) << "nothing past the declared size is written";
        if (ok) {
            // Only the matching case succeeds, and there actual equals declared at 1,000 zero
            // bytes.
            EXPECT_EQ(kortest::ReadAll(out.fileName()), QByteArray(int(c.actual), '\0'));
        } else {
            EXPECT_EQ(error, QStringLiteral("Повреждён элемент архива \"data.bin\":\nразмер не совпадает"))
                << error.toStdString();
            // ExtractToNewFile on the same damaged entry must also fail, and it must not leave a
            // file behind.
            const QString target = dir.path() + QStringLiteral("/new.bin");
            EXPECT_FALSE(reader.ExtractToNewFile(0, target, &error));
            EXPECT_FALSE(QFileInfo::exists(target)) << "a failed entry leaves no file";
        }
    }
}

// The destructor clears the free-space probe with an empty function. The real file-system query is
// then back for later tests, even when an ASSERT leaves the test early.
struct TProbeReset
{
    ~TProbeReset() { SetFreeSpaceProbe({}); }
};

// The script writes ZIP64 sizes of 2^63 − 1, 2^63 − 1 and 3. DeclaredSizes returns the declared
// size of each listed index in order, which is checked first for index 2 alone.
TEST(ZipReader, DeclaredSizesAddUpWithoutWrapping)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString zip = BuildArchive(dir, QStringLiteral("zip64-sizes"));
    ASSERT_FALSE(zip.isEmpty());
    TZipReader reader;
    QString error;
    ASSERT_TRUE(reader.Open(zip, &error)) << error.toStdString();
    ASSERT_EQ(reader.Entries().size(), 3u);
    EXPECT_EQ(reader.DeclaredSizes({2}), std::vector<quint64>{3u});

    // Declared before the probe is set, so the reset runs on every way out of the test.
    const TProbeReset reset;
    // The probe reports 2^40 free bytes, which is ample for 3 bytes and nowhere near enough for
    // the first two entries.
    SetFreeSpaceProbe([](const QString &) { return TFreeSpace::Bytes(quint64(1) << 40); });
    // 2 * (2^63 - 1) + 3 bytes would wrap to 1 and fit anywhere; counted in
    // blocks it does not wrap, so the block sum's own bound is held by the
    // table of ZipFreeSpace below.
    EXPECT_FALSE(ZipFitsFreeSpace({reader.DeclaredSizes({0, 1, 2}), 0}, dir.path(), &error));
    // The message starts "Архив распаковывается в" (the archive unpacks to), followed by the
    // needed size.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Архив распаковывается в "))) << error.toStdString();
    EXPECT_TRUE(ZipFitsFreeSpace({reader.DeclaredSizes({2}), 0}, dir.path(), &error));
}

// The table implies that TFreeSpace holds the block size, the free blocks and the free inodes, in
// that order. Each file costs its bytes rounded up to whole blocks, with at least one block even
// when empty. Each folder costs one block, and a 64 MiB margin is added in blocks. For example, a
// 4,097-byte file is 2 blocks of 4,096, and the margin is 16,384 blocks. So 16,386 free blocks fit
// and 16,385 do not.
TEST(ZipFreeSpace, EveryEntryCostsWholeBlocksAndAnInode)
{
    constexpr quint64 kMiB = 1024 * 1024;
    // Divided by the block size, the margin is 16,384 blocks of 4 KiB or 1,024 blocks of 64 KiB.
    constexpr quint64 kMargin = 64 * kMiB;
    constexpr quint64 kUnlimited = std::numeric_limits<quint64>::max();
    const struct
    {
        const char *what;
        TZipCost cost;
        TFreeSpace free;
        bool fits;
        const char *says;
    } cases[] = {
        {"a file in whole blocks", {{4097}, 0}, {4096, kMargin / 4096 + 2, kUnlimited}, true, ""},
        {"a file one byte into a block past the room", {{4097}, 0}, {4096, kMargin / 4096 + 1, kUnlimited}, false,
         "Архив распаковывается в "},
        {"empty files take a block each", {std::vector<quint64>(1000, 0), 0}, {4096, kMargin / 4096 + 999, kUnlimited},
         false, "Архив распаковывается в "},
        {"20,000 folders and no file bytes", {{}, 20000}, {4096, kMargin / 4096 + 19999, kUnlimited}, false,
         "Архив распаковывается в "},
        {"the same with a block to spare", {{}, 20000}, {4096, kMargin / 4096 + 20000, kUnlimited}, true, ""},
        {"larger blocks", {{1}, 0}, {65536, kMargin / 65536 + 1, kUnlimited}, true, ""},
        {"larger blocks, two files", {{1, 1}, 0}, {65536, kMargin / 65536 + 1, kUnlimited}, false,
         "Архив распаковывается в "},
        {"20,000 folders against the free inodes", {{}, 20000}, {4096, 1 << 30, 20000}, false,
         "Архив распаковывается в 20000 файлов и папок"},
        {"files and folders against the inodes, with room kept", {std::vector<quint64>(10, 1), 10},
         {4096, 1 << 30, 20 + 1024}, true, ""},
        {"one inode fewer", {std::vector<quint64>(10, 1), 10}, {4096, 1 << 30, 20 + 1023}, false,
         "файловая система может создать ещё только 1043"},
        // What a ZIP64 directory may declare: 4,096 files of 2^64 - 1 bytes
        // are 2^52 blocks each, 2^64 in all, which a plain sum wraps to none.
        {"4,096 files of 2^64 - 1 bytes", {std::vector<quint64>(4096, kUnlimited), 0},
         {4096, kUnlimited / 4096, kUnlimited}, false, "Архив распаковывается в "},
        {"blocks of one byte, a sum that would wrap to one", {{kUnlimited, 2}, 0}, {1, kUnlimited, kUnlimited},
         false, "Архив распаковывается в "},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TProbeReset reset;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own probe, which returns the table's TFreeSpace for any path.
        SetFreeSpaceProbe([free = c.free](const QString &) { return free; });
        QString error;
        EXPECT_EQ(ZipFitsFreeSpace(c.cost, dir.path(), &error), c.fits) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.says))) << error.toStdString();
        if (!c.fits) {
            // A refusal ends with the folder it was checked against.
            EXPECT_TRUE(error.endsWith(dir.path())) << error.toStdString();
        }
    }
    // A probe that returns no value stands for a failed query. Even an empty cost must then be
    // refused, with "Не удаётся узнать свободное место" (the free space cannot be found out).
    SetFreeSpaceProbe([](const QString &) { return std::optional<TFreeSpace>(); });
    QString error;
    EXPECT_FALSE(ZipFitsFreeSpace({}, dir.path(), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Не удаётся узнать свободное место"))) << error.toStdString();

    // The real file system answers too.
    SetFreeSpaceProbe({});
    EXPECT_TRUE(ZipFitsFreeSpace({{1}, 1}, dir.path(), &error)) << error.toStdString();
}

} // namespace
