// The one ZIP reader of the project and record imports: how entry names are
// decoded (866, UTF-8 marked or not, Info-ZIP's Unicode Path field), how
// paths are split, how entries are told apart, and the bounds: an entry
// stopped at its declared size, declared sizes summed without wrapping.

#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "common/ZipFixture.h"
#include "shell/Codepage.h"
#include "shell/Zipproject.h"
#include "shell/Zipread.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>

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
data = bytearray(open(path, 'rb').read())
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

QString BuildArchive(const QTemporaryDir &dir, const QString &kind)
{
    const QString path = dir.path() + QLatin1Char('/') + kind + QStringLiteral(".zip");
    return kortest::RunTool(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kBuildScript), kind, path})
               ? path
               : QString();
}

TEST(ZipNames, UnmarkedNamesAre866UnlessLinuxArchiversWroteUtf8)
{
    const struct
    {
        const char *what;
        QByteArray raw;
        bool marked;
        QString name;  // null: the name cannot be read
    } cases[] = {
        {"866, as we write it", StringToOem(u"Карта 1/map.ini"), false, QStringLiteral("Карта 1/map.ini")},
        {"866 that is also valid UTF-8", StringToOem(u"15 янв 2024.dat"), false, QStringLiteral("15 янв 2024.dat")},
        {"866 capitals and Ё", StringToOem(u"ЁЛКА №5"), false, QStringLiteral("ЁЛКА №5")},
        {"UTF-8 unmarked (Linux zip)", QByteArray("Карта/фон.bmp"), false, QStringLiteral("Карта/фон.bmp")},
        {"UTF-8 unmarked, Latin", QByteArray("Café.txt"), false, QStringLiteral("Café.txt")},
        {"box drawing that is no UTF-8", QByteArray("\xc9\xcd\xbb.txt"), false, QStringLiteral("╔═╗.txt")},
        {"plain ASCII", QByteArray("project.ini"), false, QStringLiteral("project.ini")},
        {"plain ASCII, marked", QByteArray("project.ini"), true, QStringLiteral("project.ini")},
        {"UTF-8, marked", QByteArray("Цена €.txt"), true, QStringLiteral("Цена €.txt")},
        {"marked but no UTF-8", StringToOem(u"Карта"), true, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QString name;
        const bool ok = DecodeEntryName(c.raw, c.marked, name);
        EXPECT_EQ(ok, !c.name.isNull());
        if (ok) {
            EXPECT_EQ(name, c.name);
        }
    }
}

TEST(ZipNames, EveryNameWeWriteReadsBackAsWritten)
{
    // Every two- and three-letter word of Russian letters (Ё and ё
    // included), and longer ones whose 866 bytes are valid UTF-8 as well
    // ("янв", "ёлка"): none may be taken for UTF-8.
    QString letters;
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
        bool utf8 = true;
        const QByteArray raw = zipproject_detail::EncodeEntryName(name, utf8);
        ASSERT_FALSE(utf8) << name.toStdString();
        QString back;
        ASSERT_TRUE(DecodeEntryName(raw, false, back));
        ASSERT_EQ(back, name);
    }
    for (const QString &name : {QStringLiteral("Цена €.txt"), QStringLiteral("日本/図.png")}) {
        bool utf8 = false;
        const QByteArray raw = zipproject_detail::EncodeEntryName(name, utf8);
        ASSERT_TRUE(utf8);
        QString back;
        ASSERT_TRUE(DecodeEntryName(raw, true, back));
        EXPECT_EQ(back, name);
    }
}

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
        EXPECT_EQ(SplitEntryPath(c.name, parts, &why), c.ok);
        if (c.ok) {
            EXPECT_EQ(parts.join(QLatin1Char('|')), c.parts);
        } else {
            EXPECT_FALSE(why.isEmpty());
        }
    }
}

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
    EXPECT_EQ(reader.Entries()[2].size, 4u);

    // Only file entries can be taken out; nothing is made for the others.
    for (const std::size_t i : {std::size_t(1), std::size_t(4), std::size_t(6), std::size_t(99)}) {
        const QString target = dir.path() + QStringLiteral("/out%1").arg(i);
        EXPECT_FALSE(reader.ExtractToNewFile(i, target, &error));
        EXPECT_FALSE(QFileInfo::exists(target));
    }
    const QString target = dir.path() + QStringLiteral("/new/f.txt");
    ASSERT_TRUE(reader.ExtractToNewFile(2, target, &error)) << error.toStdString();
    EXPECT_EQ(kortest::ReadAll(target), QByteArray("file"));
    EXPECT_FALSE(reader.ExtractToNewFile(3, target, &error)) << "never written over";
    EXPECT_EQ(kortest::ReadAll(target), QByteArray("file"));
}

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
        QFile::remove(zip);
        ASSERT_TRUE(kortest::WriteZipDeclaringSize(zip, QStringLiteral("data.bin"), c.declared, c.actual));
        TZipReader reader;
        QString error;
        ASSERT_TRUE(reader.Open(zip, &error)) << error.toStdString();
        ASSERT_EQ(reader.Entries().size(), 1u);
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
        EXPECT_LE(quint64(out.size()), c.declared) << "nothing past the declared size is written";
        if (ok) {
            EXPECT_EQ(kortest::ReadAll(out.fileName()), QByteArray(int(c.actual), '\0'));
        } else {
            EXPECT_EQ(error, QStringLiteral("Повреждён элемент архива \"data.bin\":\nразмер не совпадает"))
                << error.toStdString();
            const QString target = dir.path() + QStringLiteral("/new.bin");
            EXPECT_FALSE(reader.ExtractToNewFile(0, target, &error));
            EXPECT_FALSE(QFileInfo::exists(target)) << "a failed entry leaves no file";
        }
    }
}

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
    EXPECT_EQ(reader.DeclaredSize({2}), 3u);
    // 2 * (2^63 - 1) + 3 would wrap to 1 and fit anywhere.
    EXPECT_EQ(reader.DeclaredSize({0, 1, 2}), std::numeric_limits<quint64>::max());

    struct TProbeReset
    {
        ~TProbeReset() { SetFreeSpaceProbe({}); }
    } reset;
    SetFreeSpaceProbe([](const QString &) { return qint64(1) << 40; });
    EXPECT_FALSE(ZipFitsFreeSpace(reader.DeclaredSize({0, 1, 2}), dir.path(), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Архив распаковывается в "))) << error.toStdString();
    EXPECT_TRUE(ZipFitsFreeSpace(reader.DeclaredSize({2}), dir.path(), &error));
}

} // namespace
