#include <gtest/gtest.h>

#include "common/CpuTime.h"
#include "common/ImportChild.h"
#include "common/PeakMemory.h"
#include "common/TestUtil.h"
#include "common/ZipFixture.h"
#include "shell/Codepage.h"
#include "shell/Dirs.h"
#include "shell/Zipproject.h"
#include "shell/Zipread.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <unistd.h>

namespace {

using kortest::ReadAll;
using kortest::WriteAll;
using namespace zipproject_detail;

// Python's zipfile is an archiver written apart from libzip: what it reads
// back from our archives is what other programs see, and the hostile
// archives it builds are ones libzip would never write.
const char kInspectScript[] = R"PY(
import hashlib, json, struct, sys, zipfile
path = sys.argv[1]
data = open(path, 'rb').read()
out = {'zip64_end': b'PK\x06\x06' in data or b'PK\x06\x07' in data, 'entries': []}
with zipfile.ZipFile(path) as zf:
    out['testzip'] = zf.testzip()
    for info in zf.infolist():
        raw = info.filename.encode('utf-8' if info.flag_bits & 0x800 else 'cp437')
        lh = data[info.header_offset:info.header_offset + 30]
        nlen, xlen = struct.unpack('<HH', lh[26:30])
        local_extra = data[info.header_offset + 30 + nlen:info.header_offset + 30 + nlen + xlen]
        def ids(extra):
            found, i = [], 0
            while i + 4 <= len(extra):
                hid, size = struct.unpack('<HH', extra[i:i + 4])
                found.append(hid)
                i += 4 + size
            return found
        name = raw.decode('utf-8') if info.flag_bits & 0x800 else raw.decode('cp866')
        out['entries'].append({
            'name': name, 'raw': raw.hex(), 'utf8': bool(info.flag_bits & 0x800),
            'method': info.compress_type, 'size': info.file_size, 'crc': info.CRC,
            'dir': info.is_dir(), 'host': info.create_system,
            'md5': '' if info.is_dir() else hashlib.md5(zf.read(info)).hexdigest(),
            'extra_ids': ids(info.extra) + ids(local_extra)})
print(json.dumps(out))
)PY";

// Builds one hostile or special archive: argv[1] the case, argv[2] the path.
const char kBuildScript[] = R"PY(
import sys, zipfile
case, path = sys.argv[1], sys.argv[2]
def plain(zf, name, text=b'x'):
    zf.writestr(zipfile.ZipInfo(name), text)
def special(zf, name, mode, text=b'target'):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = mode << 16
    zf.writestr(info, text)
def patch_names(placeholder, raw):
    # zipfile marks every non-ASCII name as UTF-8: an unmarked 866 name is
    # written as an ASCII placeholder of its length and patched in place.
    data = open(path, 'rb').read()
    assert len(placeholder) == len(raw)
    open(path, 'wb').write(data.replace(placeholder, raw))
with zipfile.ZipFile(path, 'w') as zf:
    plain(zf, 'project.ini', b'[PROJECT]\r\n')
    if case == 'absolute': plain(zf, '/tmp/kor-zip-absolute.txt')
    elif case == 'drive': plain(zf, 'C:\\kor-zip-drive.txt')
    elif case == 'climb': plain(zf, '../kor-zip-climb.txt')
    elif case == 'climb-inside': plain(zf, 'a/../../kor-zip-climb.txt')
    elif case == 'backslash': plain(zf, 'a\\..\\..\\kor-zip-back.txt')
    elif case == 'symlink': special(zf, 'link', 0o120777, b'/etc/passwd')
    elif case == 'fifo': special(zf, 'pipe', 0o010644, b'')
    elif case == 'duplicate':
        plain(zf, 'twice.txt', b'first')
        plain(zf, 'twice.txt', b'second')
    elif case == 'duplicate-dot': 
        plain(zf, 'd/twice.txt', b'first')
        plain(zf, 'd/./twice.txt', b'second')
    elif case == 'file-and-folder':
        plain(zf, 'both', b'file')
        plain(zf, 'both/inner.txt', b'inner')
    elif case == 'badcrc':
        info = zipfile.ZipInfo('stored.txt')
        info.compress_type = zipfile.ZIP_STORED
        zf.writestr(info, b'SOME-STORED-CONTENT-0123456789')
    elif case == 'names':
        plain(zf, 'AAAAAAAAA/BBBBB.txt', b'oem')
        plain(zf, 'Юникод €/файл.txt', b'utf8')
        plain(zf, 'dos\\nested\\file.txt', b'dos')
if case == 'badcrc':
    data = open(path, 'rb').read()
    open(path, 'wb').write(data.replace(b'SOME-STORED-CONTENT', b'SOME-STORED-CONTENX'))
if case == 'names':
    patch_names(b'AAAAAAAAA/BBBBB.txt', 'Документы/Отчёт.txt'.encode('cp866'))
if case == 'truncated':
    data = open(path, 'rb').read()
    open(path, 'wb').write(data[:len(data) // 2])
)PY";

QString Python()
{
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

QByteArray RunPython(const char *script, const QStringList &args, bool *ok)
{
    QProcess process;
    process.start(Python(), QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + args);
    *ok = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    const QByteArray err = process.readAllStandardError();
    if (!*ok)
        ADD_FAILURE() << "python3 failed: " << err.toStdString();
    return process.readAllStandardOutput();
}

QJsonObject Inspect(const QString &zip)
{
    bool ok = false;
    const QByteArray out = RunPython(kInspectScript, {zip}, &ok);
    return ok ? QJsonDocument::fromJson(out).object() : QJsonObject();
}

QString Md5(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Every entry below folder with "/" after folders, links as "->target",
// files with the MD5 of their content.
QStringList Tree(const QString &folder)
{
    return kortest::TreeListing(folder, Md5);
}

class ZipProject : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_FALSE(Python().isEmpty()) << "python3 is needed (scripts/install-deps.sh installs it)";
        m_project = m_dir.path() + QStringLiteral("/Projects/Станция/");
        m_projects = m_dir.path() + QStringLiteral("/Projects/");
    }

    // A project with Cyrillic names, nesting, a hidden file, an empty
    // folder, a link, a name that 866 cannot hold, and content that does
    // and does not compress.
    void MakeFixture()
    {
        ASSERT_TRUE(QDir().mkpath(m_project + "Карта 1/Контроллер 7"));
        ASSERT_TRUE(QDir().mkpath(m_project + "Пустая папка"));
        ASSERT_TRUE(WriteAll(m_project + "project.ini", "[PROJECT]\r\nDisplayName=\xd1\xf2\xe0\xed\xf6\xe8\xff\r\n"));
        ASSERT_TRUE(WriteAll(m_project + "Карта 1/map.ini", QByteArray("[MAP]\r\nName=1\r\n").repeated(500)));
        QByteArray noise;
        for (int i = 0; i < 70000; ++i)
            noise.append(char((i * 7919u + (i >> 3) * 104729u) >> 5));
        ASSERT_TRUE(WriteAll(m_project + "Карта 1/Контроллер 7/scheme.fbdbin", noise));
        ASSERT_TRUE(WriteAll(m_project + ".hidden", "hidden"));
        ASSERT_TRUE(WriteAll(m_project + "Цена €.txt", "euro"));
        ASSERT_TRUE(WriteAll(m_project + "empty.dat", QByteArray()));
        ASSERT_TRUE(WriteAll(m_dir.path() + "/outside.txt", "outside the project"));
        ASSERT_EQ(symlink((m_dir.path() + "/outside.txt").toLocal8Bit().constData(),
                          (m_project + "link.txt").toLocal8Bit().constData()),
                  0);
        ASSERT_EQ(symlink(m_dir.path().toLocal8Bit().constData(), (m_project + "linkdir").toLocal8Bit().constData()),
                  0);
    }

    QString BuildFixture(const QString &kind)
    {
        const QString path = m_dir.path() + QStringLiteral("/") + kind + QStringLiteral(".zip");
        // A project.ini that declares 10 bytes and unpacks to 300 MiB.
        if (kind == QLatin1String("liar"))
            return kortest::WriteZipDeclaringSize(path, QStringLiteral("project.ini"), 10, 300ull << 20) ? path
                                                                                                         : QString();
        bool ok = false;
        RunPython(kBuildScript, {kind, path}, &ok);
        return ok ? path : QString();
    }

    // The projects the program offers to open, m_projects being its
    // projects folder, sorted and joined by ", ".
    std::string Listed() const
    {
        SetProjectsDirSetting({});
        SetDataRootDir(m_dir.path());
        QStringList list;
        ListProjects(list);
        SetDataRootDir(QString());
        list.sort();
        return list.join(QStringLiteral(", ")).toStdString();
    }

    // An archive of a project with one large entry that keeps an import
    // busy long enough to be caught writing it, project.ini first.
    QString BuildLarge()
    {
        const QString path = m_dir.path() + QStringLiteral("/large.zip");
        return kortest::WriteZipOfZeros(path, {QStringLiteral("project.ini=16"),
                                               QStringLiteral("Карта/фон.bmp=%1").arg(kortest::kChildEntryBytes)})
                   ? path
                   : QString();
    }

    QTemporaryDir m_dir;
    QString m_project;
    QString m_projects;
};

// Run only as the child of the tests that stop or kill an import: imports
// the archive job[0] into the folder job[1] as job[2].
TEST(ImportChild, DISABLED_Project)
{
    const QStringList job = kortest::ImportChildJob();
    ASSERT_EQ(job.size(), 3);
    QString error;
    EXPECT_TRUE(ImportZipAsFolder(job[0], job[1], job[2], &error)) << error.toStdString();
}

TEST(ZipNames, EncodedIn866WhenItCanHoldThemElseUtf8)
{
    struct TCase
    {
        QString name;
        bool utf8;
    } cases[] = {
        {QStringLiteral("project.ini"), false},
        {QStringLiteral("Карта 1/map.ini"), false},
        {QStringLiteral("Ёлка ё №"), false},
        {QStringLiteral("Цена €"), true},
        {QStringLiteral("日本"), true},
    };
    for (const TCase &c : cases) {
        bool utf8 = !c.utf8;
        const QByteArray bytes = EncodeEntryName(c.name, utf8);
        EXPECT_EQ(utf8, c.utf8) << c.name.toStdString();
        EXPECT_EQ(utf8 ? QString::fromUtf8(bytes) : OemToString(bytes), c.name) << c.name.toStdString();
    }
}

TEST_F(ZipProject, PythonReadsTheExportedProject)
{
    MakeFixture();
    const QString zip = m_dir.path() + "/out.zip";
    QString error;
    ASSERT_TRUE(ExportFolderToZip(m_project, zip, &error)) << error.toStdString();

    const QJsonObject result = Inspect(zip);
    EXPECT_TRUE(result.value("testzip").isNull()) << "a CRC that zipfile does not accept";
    EXPECT_FALSE(result.value("zip64_end").toBool());
    QStringList names;
    for (const QJsonValue &value : result.value("entries").toArray()) {
        const QJsonObject entry = value.toObject();
        const QString name = entry.value("name").toString();
        names << name;
        SCOPED_TRACE(name.toStdString());
        for (const QJsonValue &id : entry.value("extra_ids").toArray())
            EXPECT_NE(id.toInt(), 1) << "a ZIP64 extra field";
        const bool plain866 = name != QStringLiteral("Цена €.txt");
        EXPECT_EQ(entry.value("utf8").toBool(), !plain866);
        if (plain866) {
            EXPECT_EQ(entry.value("host").toInt(), 0) << "unmarked 866 says it was made on MS-DOS";
        }
        if (plain866) {
            EXPECT_EQ(QByteArray::fromHex(entry.value("raw").toString().toLatin1()), StringToOem(name));
        }
        if (entry.value("dir").toBool())
            continue;
        EXPECT_EQ(entry.value("method").toInt(), 8) << "deflated";
        EXPECT_EQ(entry.value("md5").toString(), Md5(ReadAll(m_project + name)));
    }
    names.sort();
    const QStringList expected{QStringLiteral(".hidden"),
                               QStringLiteral("empty.dat"),
                               QStringLiteral("project.ini"),
                               QStringLiteral("Карта 1/"),
                               QStringLiteral("Карта 1/map.ini"),
                               QStringLiteral("Карта 1/Контроллер 7/"),
                               QStringLiteral("Карта 1/Контроллер 7/scheme.fbdbin"),
                               QStringLiteral("Пустая папка/"),
                               QStringLiteral("Цена €.txt")};
    QStringList sortedExpected = expected;
    sortedExpected.sort();
    EXPECT_EQ(names, sortedExpected) << "links are neither packed nor followed";
}

TEST_F(ZipProject, ExportThenImportIsByteExact)
{
    MakeFixture();
    const QString zip = m_dir.path() + "/out.zip";
    QString error;
    ASSERT_TRUE(ExportFolderToZip(m_project, zip, &error)) << error.toStdString();
    ASSERT_TRUE(ImportZipAsFolder(zip, m_projects, QStringLiteral("Копия"), &error)) << error.toStdString();

    QStringList original = Tree(m_project);
    original.removeIf([](const QString &entry) { return entry.contains(QStringLiteral("->")); });
    EXPECT_EQ(Tree(m_projects + "Копия"), original);
    EXPECT_EQ(QFileInfo(m_projects + "Копия/project.ini").lastModified().toSecsSinceEpoch() / 2,
              QFileInfo(m_project + "project.ini").lastModified().toSecsSinceEpoch() / 2)
        << "file times come back (to the two seconds the format keeps)";
    EXPECT_EQ(QFileInfo(m_projects + "Копия").permissions() & QFileDevice::ReadOther, QFileDevice::ReadOther);
    EXPECT_EQ(QDir(m_projects).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("Копия"), QStringLiteral("Станция")}));
}

TEST_F(ZipProject, ArchiveSavedInsideTheProjectLeavesItselfOut)
{
    MakeFixture();
    const QString zip = m_project + "Станция_05_03_2025.zip";
    ASSERT_TRUE(WriteAll(zip, "an older export"));
    QString error;
    ASSERT_TRUE(ExportFolderToZip(m_project, zip, &error)) << error.toStdString();
    ASSERT_TRUE(ExportFolderToZip(m_project, zip, &error)) << error.toStdString();
    const QJsonArray entries = Inspect(zip).value("entries").toArray();
    ASSERT_FALSE(entries.isEmpty());
    for (const QJsonValue &entry : entries)
        EXPECT_FALSE(entry.toObject().value("name").toString().endsWith(".zip"));
    EXPECT_EQ(QDir(m_project).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("zip")),
              QStringList{QStringLiteral("Станция_05_03_2025.zip")})
        << "no temporary file left";
}

TEST_F(ZipProject, FailedExportKeepsTheOldArchive)
{
    MakeFixture();
    QByteArray noise(3 * 1024 * 1024, '\0');
    quint32 x = 12345;
    for (char &c : noise) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    ASSERT_TRUE(WriteAll(m_project + "big.bin", noise));
    const QString zip = m_dir.path() + "/keep.zip";
    ASSERT_TRUE(WriteAll(zip, "the archive of yesterday"));
    QString error;
    {
        const kortest::TFileSizeLimit limit(1024 * 1024);
        EXPECT_FALSE(ExportFolderToZip(m_project, zip, &error));
    }
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadAll(zip), QByteArray("the archive of yesterday"));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).filter(QStringLiteral("keep")),
              QStringList{QStringLiteral("keep.zip")});

    error.clear();
    EXPECT_FALSE(ExportFolderToZip(m_project + "missing", zip, &error));
    EXPECT_FALSE(ExportFolderToZip(m_project, m_dir.path() + "/no/such/folder/x.zip", &error));
    EXPECT_EQ(ReadAll(zip), QByteArray("the archive of yesterday"));
}

TEST_F(ZipProject, EmptyFolderGivesAnEmptyArchiveNotNone)
{
    ASSERT_TRUE(QDir().mkpath(m_project));
    const QString zip = m_dir.path() + "/empty.zip";
    ASSERT_TRUE(WriteAll(zip, "old"));
    QString error;
    ASSERT_TRUE(ExportFolderToZip(m_project, zip, &error)) << error.toStdString();
    EXPECT_TRUE(Inspect(zip).value("entries").toArray().isEmpty());
}

TEST_F(ZipProject, HostileArchivesAreRefusedLeavingNothing)
{
    struct TCase
    {
        const char *kind;
        QString named;  // what the message must name
    } cases[] = {
        {"absolute", QStringLiteral("/tmp/kor-zip-absolute.txt")},
        {"drive", QStringLiteral("C:\\kor-zip-drive.txt")},
        {"climb", QStringLiteral("../kor-zip-climb.txt")},
        {"climb-inside", QStringLiteral("a/../../kor-zip-climb.txt")},
        {"backslash", QStringLiteral("a\\..\\..\\kor-zip-back.txt")},
        {"symlink", QStringLiteral("link")},
        {"fifo", QStringLiteral("pipe")},
        {"duplicate", QStringLiteral("twice.txt")},
        {"duplicate-dot", QStringLiteral("d/./twice.txt")},
        {"file-and-folder", QStringLiteral("both/inner.txt")},
        {"badcrc", QStringLiteral("stored.txt")},
        {"liar", QStringLiteral("project.ini\":\nразмер не совпадает")},
        {"truncated", QString()},
    };
    ASSERT_TRUE(QDir().mkpath(m_projects + "Существующий"));
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.kind);
        const QString zip = BuildFixture(QString::fromLatin1(c.kind));
        ASSERT_FALSE(zip.isEmpty());
        const QStringList before = Tree(m_dir.path());
        QString error;
        {
            // Should a bound fail, the test fails on this limit rather than
            // fill the disk.
            const kortest::TFileSizeLimit limit(16 << 20);
            EXPECT_FALSE(ImportZipAsFolder(zip, m_projects, QStringLiteral("Новый"), &error));
        }
        EXPECT_TRUE(error.contains(c.named)) << error.toStdString();
        EXPECT_EQ(Tree(m_dir.path()), before) << "nothing left behind";
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/kor-zip-absolute.txt")));
        EXPECT_FALSE(QFileInfo::exists(m_dir.path() + "/kor-zip-climb.txt"));
        EXPECT_FALSE(QFileInfo::exists(m_dir.path() + "/kor-zip-back.txt"));
    }
}

TEST_F(ZipProject, ImportNeverOverwritesAProject)
{
    const QString zip = BuildFixture(QStringLiteral("plain"));
    ASSERT_TRUE(QDir().mkpath(m_projects + "Есть"));
    ASSERT_TRUE(WriteAll(m_projects + "Есть/project.ini", "mine"));
    QString error;
    EXPECT_FALSE(ImportZipAsFolder(zip, m_projects, QStringLiteral("Есть"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Есть")));
    EXPECT_EQ(ReadAll(m_projects + "Есть/project.ini"), QByteArray("mine"));
    EXPECT_FALSE(ImportZipAsFolder(zip, m_projects, QStringLiteral(".."), &error));
}

TEST_F(ZipProject, UnmarkedNamesAre866AndMarkedOnesUtf8)
{
    const QString zip = BuildFixture(QStringLiteral("names"));
    ASSERT_FALSE(zip.isEmpty());
    QString error;
    ASSERT_TRUE(ImportZipAsFolder(zip, m_projects, QStringLiteral("Имена"), &error)) << error.toStdString();
    const QString root = m_projects + "Имена/";
    EXPECT_EQ(ReadAll(root + "Документы/Отчёт.txt"), QByteArray("oem"));
    EXPECT_EQ(ReadAll(root + "Юникод €/файл.txt"), QByteArray("utf8"));
    EXPECT_EQ(ReadAll(root + "dos/nested/file.txt"), QByteArray("dos"));
    EXPECT_EQ(ReadAll(root + "project.ini"), QByteArray("[PROJECT]\r\n"));
}

// Packs the current folder with Python's zipfile, folders too: non-ASCII
// names marked UTF-8, deflated at zipfile's default level.
const char kPackScript[] = R"PY(
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for root, dirs, files in os.walk('.'):
        for name in sorted(dirs) + sorted(files):
            z.write(os.path.join(root, name))
)PY";

TEST_F(ZipProject, ArchivesOfOtherArchiversImportWhole)
{
    // What people pack projects with: Info-ZIP's zip stores UTF-8 names
    // unmarked; libarchive (bsdtar, desktop archive managers) writes data
    // descriptors, a "./" entry and "./" before every name, its names marked
    // UTF-8 or not by the locale; zipfile marks them. A one-colour picture
    // packs about 1000:1 and a constant log some 300:1, and both are
    // ordinary project files.
    ASSERT_TRUE(QDir().mkpath(m_project + "Карта/Контроллер 7"));
    ASSERT_TRUE(QDir().mkpath(m_project + "Пустая папка"));
    ASSERT_TRUE(WriteAll(m_project + "project.ini", "[PROJECT]\r\nDisplayName=\xd1\xf2\xe0\xed\xf6\xe8\xff\r\n"));
    ASSERT_TRUE(WriteAll(m_project + ".hidden", "hidden"));
    QImage background(1920, 1080, QImage::Format_RGB888);
    background.fill(QColor(0, 96, 160));
    ASSERT_TRUE(background.save(m_project + "Карта/фон.bmp", "BMP"));
    ASSERT_GT(QFileInfo(m_project + "Карта/фон.bmp").size(), 6000000);
    ASSERT_TRUE(WriteAll(m_project + "Карта/журнал.log", QByteArray("10:00:00 Насос 1: включён\r\n").repeated(80000)));
    QByteArray noise;
    for (int i = 0; i < 70000; ++i)
        noise.append(char((i * 7919u + (i >> 3) * 104729u) >> 5));
    ASSERT_TRUE(WriteAll(m_project + "Карта/Контроллер 7/scheme.fbdbin", noise));
    const QStringList original = Tree(m_project);

    const QStringList zipArgs{QStringLiteral("-r"), QStringLiteral("-q")};
    const QStringList tarArgs{QStringLiteral("--format"), QStringLiteral("zip"), QStringLiteral("-cf")};
    const QStringList pyArgs{QStringLiteral("-c"), QString::fromUtf8(kPackScript)};
    const struct
    {
        const char *what;
        QString program;
        QStringList args;  // the archive's path and "." follow
        QString locale;
        bool dot;
    } archivers[] = {
        {"zip, C locale", QStringLiteral("zip"), zipArgs, QStringLiteral("C"), true},
        {"zip, UTF-8 locale", QStringLiteral("zip"), zipArgs, QStringLiteral("C.UTF-8"), true},
        {"bsdtar, C locale", QStringLiteral("bsdtar"), tarArgs, QStringLiteral("C"), true},
        {"bsdtar, UTF-8 locale", QStringLiteral("bsdtar"), tarArgs, QStringLiteral("C.UTF-8"), true},
        {"Python zipfile", QStringLiteral("python3"), pyArgs, QStringLiteral("C.UTF-8"), false},
    };
    int n = 0;
    for (const auto &a : archivers) {
        SCOPED_TRACE(a.what);
        const QString zip = m_dir.path() + QStringLiteral("/packed%1.zip").arg(++n);
        QStringList args = a.args;
        args << zip;
        if (a.dot)
            args << QStringLiteral(".");
        ASSERT_TRUE(kortest::RunTool(a.program, args, m_project, {QStringLiteral("LC_ALL=") + a.locale}));
        const QString name = QStringLiteral("Импорт %1").arg(n);
        QString error;
        ASSERT_TRUE(ImportZipAsFolder(zip, m_projects, name, &error)) << error.toStdString();
        EXPECT_EQ(Tree(m_projects + name), original);
    }
}

TEST_F(ZipProject, EveryNameKeepsItsBytesThroughExportAndImport)
{
    // The months are those of record names: several of them ("янв", "фев",
    // "сен") are 866 bytes that also read as UTF-8, which libzip would refuse
    // or mark as UTF-8 unless we keep the bytes ourselves.
    const char *const months[] = {"янв", "фев", "мар", "апр", "май", "июн",
                                  "июл", "авг", "сен", "окт", "ноя", "дек"};
    QStringList names;
    for (const char *month : months)
        names << QStringLiteral("15 %1 2024 10_00_00.dat").arg(QString::fromUtf8(month));
    names << QStringLiteral("ток.ini") << QStringLiteral("сок/ток.ini") << QStringLiteral("Насосная/ТОК.INI")
          << QStringLiteral("абвгдежзийклмнопрстуфхцчшщъыьэюяё") << QStringLiteral("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯЁ")
          << QStringLiteral("0123 456 789 .txt") << QStringLiteral("Цена €.txt") << QStringLiteral("project.ini");
    ASSERT_TRUE(QDir().mkpath(m_project));
    for (const QString &name : names) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(m_project + name).path()));
        ASSERT_TRUE(WriteAll(m_project + name, name.toUtf8()));
    }
    const QString zip = m_dir.path() + "/names.zip";
    QString error;
    ASSERT_TRUE(ExportFolderToZip(m_project, zip, &error)) << error.toStdString();

    QStringList read;
    for (const QJsonValue &value : Inspect(zip).value("entries").toArray()) {
        const QJsonObject entry = value.toObject();
        const QString name = entry.value("name").toString();
        SCOPED_TRACE(name.toStdString());
        read << name;
        const bool outside866 = name == QStringLiteral("Цена €.txt");
        EXPECT_EQ(entry.value("utf8").toBool(), outside866);
        const QByteArray raw = QByteArray::fromHex(entry.value("raw").toString().toLatin1());
        EXPECT_EQ(raw, outside866 ? name.toUtf8() : StringToOem(name)) << "stored byte for byte";
    }
    for (const QString &name : names)
        EXPECT_TRUE(read.contains(name)) << name.toStdString();

    ASSERT_TRUE(ImportZipAsFolder(zip, m_projects, QStringLiteral("Назад"), &error)) << error.toStdString();
    EXPECT_EQ(Tree(m_projects + "Назад"), Tree(m_project));
}

TEST_F(ZipProject, NamesImportWouldReadOtherwiseAreLeftOutAndNamed)
{
    ASSERT_TRUE(QDir().mkpath(m_project + "c:папка"));
    ASSERT_TRUE(WriteAll(m_project + "project.ini", "[PROJECT]\r\n"));
    ASSERT_TRUE(WriteAll(m_project + "x\\x", "backslash"));
    ASSERT_TRUE(WriteAll(m_project + "c:x", "drive"));
    ASSERT_TRUE(WriteAll(m_project + "c:папка/inner.txt", "below a drive"));
    ASSERT_TRUE(WriteAll(m_project + "a:b.txt", "drive-like"));
    const QString zip = m_dir.path() + "/odd.zip";
    QString error;
    QStringList leftOut;
    ASSERT_TRUE(ExportFolderToZip(m_project, zip, &error, &leftOut)) << error.toStdString();
    leftOut.sort();
    EXPECT_EQ(leftOut, (QStringList{QStringLiteral("a:b.txt"), QStringLiteral("c:x"), QStringLiteral("c:папка"),
                                    QStringLiteral("x\\x")}));
    ASSERT_TRUE(ImportZipAsFolder(zip, m_projects, QStringLiteral("Назад"), &error)) << error.toStdString();
    EXPECT_EQ(Tree(m_projects + "Назад"), QStringList{QStringLiteral("project.ini:") + Md5("[PROJECT]\r\n")});
}

TEST_F(ZipProject, ArchiveLargerThanTheFreeSpaceIsRefusedBeforeWriting)
{
    MakeFixture();
    const QString zip = m_dir.path() + "/out.zip";
    QString error;
    ASSERT_TRUE(ExportFolderToZip(m_project, zip, &error)) << error.toStdString();
    struct TProbeReset
    {
        ~TProbeReset() { zipread_detail::SetFreeSpaceProbe({}); }
    } reset;
    const QStringList before = Tree(m_dir.path());
    for (const qint64 free : {qint64(-1), qint64(0), qint64(64 * 1024 * 1024)}) {
        SCOPED_TRACE(free);
        zipread_detail::SetFreeSpaceProbe([free](const QString &) -> std::optional<zipread_detail::TFreeSpace> {
            if (free < 0)
                return std::nullopt;
            return zipread_detail::TFreeSpace::Bytes(quint64(free));
        });
        EXPECT_FALSE(ImportZipAsFolder(zip, m_projects, QStringLiteral("Новый"), &error));
        EXPECT_TRUE(error.contains(m_projects)) << error.toStdString();
        EXPECT_EQ(Tree(m_dir.path()), before) << "nothing written";
    }
    zipread_detail::SetFreeSpaceProbe(
        [](const QString &) { return zipread_detail::TFreeSpace::Bytes(65 * 1024 * 1024); });
    EXPECT_TRUE(ImportZipAsFolder(zip, m_projects, QStringLiteral("Новый"), &error)) << error.toStdString();
}

TEST_F(ZipProject, ArchiveOfFoldersIsHeldAgainstTheFreeBlocksAndInodes)
{
    // 20,022 folders and no file bytes: an archive of some 80 KB that
    // declares nothing and still takes a block and an inode for each.
    const QString zip = m_dir.path() + "/folders.zip";
    bool ok = false;
    RunPython(R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as zf:
    zf.writestr('project.ini', b'')
    for i in range(20021):
        zf.writestr(zipfile.ZipInfo('%d/' % i), b'')
)PY",
              {zip}, &ok);
    ASSERT_TRUE(ok);
    struct TProbeReset
    {
        ~TProbeReset() { zipread_detail::SetFreeSpaceProbe({}); }
    } reset;
    constexpr quint64 kMarginBlocks = 64 * 1024 * 1024 / 4096;
    constexpr quint64 kUnlimited = std::numeric_limits<quint64>::max();
    // 20,021 folders, project.ini and the project folder itself.
    constexpr quint64 kEntries = 20023;
    const struct
    {
        const char *what;
        zipread_detail::TFreeSpace free;
        const char *says;  // empty: it fits
    } cases[] = {
        {"blocks short by one", {4096, kMarginBlocks + kEntries - 1, kUnlimited}, "Архив распаковывается в 78.2 МБ"},
        {"inodes short by one", {4096, 1 << 30, kEntries + 1024 - 1}, "Архив распаковывается в 20023 файлов и папок"},
        {"room for all", {4096, kMarginBlocks + kEntries, kEntries + 1024}, ""},
    };
    ASSERT_TRUE(QDir().mkpath(m_projects));
    const QStringList before = Tree(m_dir.path());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        zipread_detail::SetFreeSpaceProbe([free = c.free](const QString &) { return free; });
        QString error;
        const bool fits = *c.says == '\0';
        if (!fits) {
            EXPECT_FALSE(ImportZipAsFolder(zip, m_projects, QStringLiteral("Папки"), &error));
            EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.says))) << error.toStdString();
            EXPECT_EQ(Tree(m_dir.path()), before) << "nothing written";
        } else {
            EXPECT_TRUE(ImportZipAsFolder(zip, m_projects, QStringLiteral("Папки"), &error)) << error.toStdString();
            EXPECT_TRUE(QFileInfo(m_projects + QStringLiteral("Папки/20020")).isDir());
        }
    }
}

// Packs the project folder the way people do on Linux: from the projects
// folder, with the folder's name (or "." holding only it).
TEST_F(ZipProject, ProjectPackedWithItsFolderImportsAsTheProject)
{
    MakeFixture();
    QFile::remove(m_project + "link.txt");
    QFile::remove(m_project + "linkdir");
    const QStringList original = Tree(m_project);
    const QString folderName = QStringLiteral("Станция");
    const QStringList tarArgs{QStringLiteral("--format"), QStringLiteral("zip"), QStringLiteral("-cf")};
    const struct
    {
        const char *what;
        QString program;
        QStringList args;  // the archive's path and what to pack follow
        QString packed;
        QString locale;
    } archivers[] = {
        {"zip -r, C locale", QStringLiteral("zip"), {QStringLiteral("-r"), QStringLiteral("-q")}, folderName,
         QStringLiteral("C")},
        {"zip -r, UTF-8 locale", QStringLiteral("zip"), {QStringLiteral("-r"), QStringLiteral("-q")}, folderName,
         QStringLiteral("C.UTF-8")},
        {"bsdtar", QStringLiteral("bsdtar"), tarArgs, folderName, QStringLiteral("C.UTF-8")},
        {"bsdtar, C locale", QStringLiteral("bsdtar"), tarArgs, folderName, QStringLiteral("C")},
        {"bsdtar of \".\" holding the folder", QStringLiteral("bsdtar"), tarArgs, QStringLiteral("."),
         QStringLiteral("C.UTF-8")},
    };
    int n = 0;
    for (const auto &a : archivers) {
        SCOPED_TRACE(a.what);
        const QString zip = m_dir.path() + QStringLiteral("/folder%1.zip").arg(++n);
        ASSERT_TRUE(kortest::RunTool(a.program, a.args + QStringList{zip, a.packed}, m_projects,
                                     {QStringLiteral("LC_ALL=") + a.locale}));
        // Into a folder of its own: the projects folder must hold just the
        // one project for "." to pack it alone.
        const QString imported = m_dir.path() + QStringLiteral("/Imported/");
        const QString name = QStringLiteral("Котельная %1").arg(n);
        QString error;
        ASSERT_TRUE(ImportZipAsFolder(zip, imported, name, &error)) << error.toStdString();
        EXPECT_EQ(Tree(imported + name), original);
        EXPECT_TRUE(QFileInfo(imported + name + QStringLiteral("/project.ini")).isFile());
    }
}

TEST_F(ZipProject, ArchiveHoldingNoProjectIsRefusedLeavingNothing)
{
    const char kScript[] = R"PY(
import sys, zipfile
case, path = sys.argv[1], sys.argv[2]
entries = {
    'no project.ini': ['map.ini', 'Карта/map.ini'],
    'project.ini one level too deep': ['a/b/project.ini'],
    'project.ini is a folder': ['project.ini/x'],
    'the top folder\'s project.ini is a folder': ['a/project.ini/x'],
    'empty': [],
}[case]
with zipfile.ZipFile(path, 'w') as zf:
    for name in entries:
        zf.writestr(name, b'x')
)PY";
    const char *const cases[] = {
        "no project.ini", "project.ini one level too deep", "project.ini is a folder",
        "the top folder's project.ini is a folder", "empty",
    };
    const QStringList before = Tree(m_dir.path());
    for (const char *c : cases) {
        SCOPED_TRACE(c);
        const QString zip = m_dir.path() + QStringLiteral("/none.zip");
        bool ok = false;
        RunPython(kScript, {QString::fromUtf8(c), zip}, &ok);
        ASSERT_TRUE(ok);
        QString error;
        EXPECT_FALSE(ImportZipAsFolder(zip, m_projects, QStringLiteral("Пусто"), &error));
        EXPECT_EQ(error, QStringLiteral("В архиве нет проекта: файла project.ini нет ни в корне архива, "
                                        "ни в его единственной папке"));
        QFile::remove(zip);
        EXPECT_EQ(Tree(m_dir.path()), before) << "nothing left behind";
    }
}

// A project folder packed with something beside it is refused as before, but
// the message names what lies beside the folder: the folder itself plainly
// holds project.ini, and a message saying it does not sent users hunting.
TEST_F(ZipProject, ProjectFolderWithEntriesBesideItIsRefusedNamingThem)
{
    const char kScript[] = R"PY(
import sys, zipfile
case, path = sys.argv[1], sys.argv[2]
entries = {
    'macOS': ['Котельная/', 'Котельная/project.ini', '__MACOSX/', '__MACOSX/Котельная/',
              '__MACOSX/Котельная/._project.ini'],
    'Finder': ['Котельная/project.ini', '.DS_Store'],
    'readme': ['README.txt', 'Котельная/project.ini', 'Котельная/map.ini'],
    'jar': ['META-INF/', 'META-INF/MANIFEST.MF', 'Котельная/project.ini'],
    'many': ['Котельная/project.ini', 'a', 'b/', 'b/x', 'c', 'd', 'e'],
    'long name': ['Котельная/project.ini', 'ж' * 120],
    'two projects': ['a/project.ini', 'b/project.ini', 'c/project.ini', 'd/project.ini', 'readme.txt'],
}[case]
with zipfile.ZipFile(path, 'w') as zf:
    for name in entries:
        zf.writestr(name, b'' if name.endswith('/') else b'x')
)PY";
    const QString beside = QStringLiteral("В корне архива кроме папки проекта \"Котельная/\" есть ещё: %1. "
                                          "Папка проекта должна лежать в корне архива одна");
    const QString cut = QString(50, QChar(u'ж')) + QChar(0x2026) + QString(49, QChar(u'ж'));
    const struct
    {
        const char *what;
        QString says;
    } cases[] = {
        {"macOS", beside.arg(QStringLiteral("\"__MACOSX/\""))},
        {"Finder", beside.arg(QStringLiteral("\".DS_Store\""))},
        {"readme", beside.arg(QStringLiteral("\"README.txt\""))},
        {"jar", beside.arg(QStringLiteral("\"META-INF/\""))},
        {"many", beside.arg(QStringLiteral("\"a\", \"b/\", \"c\" и ещё 2"))},
        {"long name", beside.arg(QLatin1Char('"') + cut + QLatin1Char('"'))},
        {"two projects", QStringLiteral("В корне архива несколько папок проектов: \"a/\", \"b/\", \"c/\" и ещё 1. "
                                        "Архив должен содержать один проект")},
    };
    ASSERT_TRUE(QDir().mkpath(m_projects));
    const QStringList before = Tree(m_dir.path());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString zip = m_dir.path() + QStringLiteral("/beside.zip");
        bool ok = false;
        RunPython(kScript, {QString::fromUtf8(c.what), zip}, &ok);
        ASSERT_TRUE(ok);
        QString error;
        EXPECT_FALSE(ImportZipAsFolder(zip, m_projects, QStringLiteral("Рядом"), &error));
        EXPECT_EQ(error, c.says) << error.toStdString();
        QFile::remove(zip);
        EXPECT_EQ(Tree(m_dir.path()), before) << "nothing left behind";
    }
}

// Bytes this process has written through write() and its kin so far.
quint64 BytesWritten()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("wchar: "))
            return line.mid(7).toULongLong();
    return 0;
}

// An entry packed by a method libzip cannot unpack (7-Zip's Deflate64 or
// PPMd, LZMA where libzip is built without liblzma) refuses the archive when
// it is listed: it was found only when its turn came, after everything
// before it was written (1.5 GB of Deflate before an LZMA entry: written,
// and removed again, for a refusal as damage). The methods taken here are
// ones no libzip unpacks, so the refusal does not hang on how it was built.
TEST_F(ZipProject, EntryOfAnUnknownMethodIsRefusedBeforeAnythingIsWritten)
{
    const char kScript[] = R"PY(
import sys, zipfile
path = sys.argv[1]
chunk = bytes(1 << 20)
with zipfile.ZipFile(path, 'w') as zf:
    big = zipfile.ZipInfo('big.bin')
    big.compress_type = zipfile.ZIP_DEFLATED
    with zf.open(big, 'w') as f:
        for _ in range(64):
            f.write(chunk)
    zf.writestr('project.ini', b'[PROJECT]\r\n')
    zf.writestr('Карта/last.bin', b'last entry' * 10)
)PY";
    ASSERT_TRUE(QDir().mkpath(m_projects));
    const QStringList before = Tree(m_dir.path());
    const struct
    {
        const char *method;
        quint16 number;
    } cases[] = {
        {"Deflate64", kortest::kZipDeflate64},
        {"PPMd", kortest::kZipPpmd},
        {"номер 77", kortest::kZipUnassigned},
    };
    for (const auto &[method, number] : cases) {
        SCOPED_TRACE(method);
        const QString zip = m_dir.path() + QStringLiteral("/method.zip");
        bool ok = false;
        RunPython(kScript, {zip}, &ok);
        ASSERT_TRUE(ok);
        ASSERT_TRUE(kortest::SetZipMethods(zip, {{QStringLiteral("Карта/last.bin"), number}}));
        QString error;
        const quint64 written = BytesWritten();
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(ImportZipAsFolder(zip, m_projects, QStringLiteral("Метод"), &error));
        const qint64 ms = clock.elapsed();
        const quint64 bytes = BytesWritten() - written;
        EXPECT_EQ(error, QStringLiteral("Архив содержит недопустимый элемент \"Карта/last.bin\":\n"
                                        "метод сжатия %1 не поддерживается")
                             .arg(QString::fromUtf8(method)));
        EXPECT_LT(bytes, 1024u * 1024u) << "the 64 MiB before it are not written";
        std::printf("[          ] %s last: refused after %lld ms, %llu bytes written\n", method, (long long)ms,
                    (unsigned long long)bytes);
        QFile::remove(zip);
        EXPECT_EQ(Tree(m_dir.path()), before) << "nothing left behind";
    }
}

// Paths the file system cannot hold are refused when the archive is listed,
// and checking the paths of an archive costs time and memory in proportion
// to its directory, however deep the paths go.
TEST_F(ZipProject, DeepPathsAreDecidedInTimeAndMemoryOfTheDirectory)
{
    const char kScript[] = R"PY(
import sys, zipfile
case, path = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(path, 'w') as zf:
    zf.writestr('project.ini', b'')
    if case == 'one entry of 32,766 components':
        zf.writestr('a/' * 32765 + 'a', b'')
    elif case == 'three entries of 16,000 components':
        for top in 'abc':
            zf.writestr(top + '/a' * 15999, b'')
    elif case == 'many entries as deep as allowed':
        # 2,047 components, 4,094 bytes: each path fits, and a clash ends it.
        for i in range(30):
            zf.writestr('%02d' % i + '/a' * 2046, b'')
        zf.writestr('00', b'')
    elif case == 'as many components in shallow paths':
        for i in range(2047):
            zf.writestr('%04d' % i + '/a' * 29, b'')
        zf.writestr('0000', b'')
)PY";
    // The paths too long are refused within a second. The legal deep paths
    // take a few hundred milliseconds when the machine is idle and several
    // times that under a full parallel run, so they are held to the time of
    // an archive with as many path components in shallow paths, measured
    // beside them: a check that costs the square of the depth takes ten
    // times as long for the deep ones, and one that builds every prefix of a
    // path held some 260 MB.
    enum class TBound
    {
        Second,
        Deep,
        Shallow,
    };
    const struct
    {
        const char *what;
        QString says;
        TBound bound;
    } cases[] = {
        {"one entry of 32,766 components", QStringLiteral("путь длиннее 4095 байт"), TBound::Second},
        {"three entries of 16,000 components", QStringLiteral("путь длиннее 4095 байт"), TBound::Second},
        {"many entries as deep as allowed", QStringLiteral("\"00\":\nпуть повторяется в архиве"), TBound::Deep},
        {"as many components in shallow paths", QStringLiteral("\"0000\":\nпуть повторяется в архиве"),
         TBound::Shallow},
    };
    // The best of three runs each, so that a busy moment decides neither.
    qint64 deepMs = std::numeric_limits<qint64>::max();
    qint64 shallowMs = std::numeric_limits<qint64>::max();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString zip = m_dir.path() + QStringLiteral("/deep.zip");
        bool ok = false;
        RunPython(kScript, {QString::fromUtf8(c.what), zip}, &ok);
        ASSERT_TRUE(ok);
        const int runs = c.bound == TBound::Second ? 1 : 3;
        for (int run = 0; run < runs; ++run) {
            QString error;
            kortest::TPeakMemory memory(true);
            const qint64 start = kortest::ThreadCpuMs();
            EXPECT_FALSE(ImportZipAsFolder(zip, m_projects, QStringLiteral("Глубоко"), &error));
            const qint64 ms = kortest::ThreadCpuMs() - start;
            const qint64 growth = memory.Growth();
            EXPECT_TRUE(error.contains(c.says)) << error.toStdString();
            EXPECT_LT(error.size(), 200) << "the entry's name is cut for the message";
            EXPECT_LT(growth, 50 * 1024 * 1024);
            if (c.bound == TBound::Second) {
                EXPECT_LT(ms, 1000);
            } else if (c.bound == TBound::Deep) {
                deepMs = std::min(deepMs, ms);
            } else {
                shallowMs = std::min(shallowMs, ms);
            }
            std::printf("[          ] %s: %lld ms of processor time, %.1f MB\n", c.what, (long long)ms,
                        double(growth) / 1048576.0);
        }
        QFile::remove(zip);
    }
    EXPECT_LT(deepMs, 3 * shallowMs + 50) << "deep " << deepMs << " ms, shallow " << shallowMs << " ms";
}

// A relative path of exactly bytes bytes (at least ten): "b/" over and over
// and a last name of ten or eleven "f".
QString PathOfBytes(qsizetype bytes)
{
    const qsizetype folders = (bytes - 10) / 2;
    return QStringLiteral("b/").repeated(folders) + QString(bytes - 2 * folders, QLatin1Char('f'));
}

// What an entry takes on disk is the projects folder's path, the import's
// temporary folder or the project's own name below it (whichever is
// longer), and the entry's path below that. An entry that fits the archive
// but not the disk was unpacked until it failed half-way, with a message
// that named the temporary folder and no reason; it is refused before
// anything is written, named as it stands in the archive. So is a project
// name longer than a file system holds, which failed at the last rename.
TEST_F(ZipProject, PathTooLongForTheDiskIsRefusedBeforeAnythingIsWritten)
{
    const qsizetype projectsBytes = QFile::encodeName(m_projects).size();
    const QString longName = QStringLiteral("Котельная номер двенадцать");
    const QString shortName = QStringLiteral("К");
    ASSERT_GT(QFile::encodeName(longName).size(), kImportTempNameBytes);
    // The longest paths below the project folder that fit.
    const qsizetype belowLong = 4095 - (projectsBytes + QFile::encodeName(longName).size() + 1);
    const qsizetype belowTemp = 4095 - (projectsBytes + kImportTempNameBytes + 1);
    // project.ini is "project.ini.importing" until the import is whole.
    const qsizetype pendingBytes = QFile::encodeName(QStringLiteral("project.ini.importing")).size();
    const QString deep = m_dir.path() + QStringLiteral("/deep");
    const QString lastByte = kortest::FolderOfBytes(deep, 4095 - kImportTempNameBytes - 1 - pendingBytes);
    const QString byteTooLong = kortest::FolderOfBytes(deep, 4095 - kImportTempNameBytes - pendingBytes);
    const QString tooLong = QStringLiteral("путь длиннее 4095 байт");
    const struct
    {
        const char *what;
        QString projects;
        QString name;
        qsizetype below;  // the bytes of the deep entry's path in the project; none when 0
        QString says;     // empty: it imports
    } cases[] = {
        {"the project's name the longer, to the last byte", m_projects, longName, belowLong, {}},
        {"the project's name the longer, one byte more", m_projects, longName, belowLong + 1, tooLong},
        {"the temporary's name the longer, to the last byte", m_projects, shortName, belowTemp, {}},
        {"the temporary's name the longer, one byte more", m_projects, shortName, belowTemp + 1, tooLong},
        {"project.ini while the import runs, to the last byte", lastByte, shortName, 0, {}},
        {"project.ini while the import runs, one byte more", byteTooLong, shortName, 0, tooLong},
        {"a project name of 256 bytes", m_projects, QString(128, QChar(u'ж')), 20,
         QStringLiteral("имя длиннее 255 байт")},
    };
    // The archives, one a case, each by its path and its entries' names, a
    // line each; written by one run of Python, whose start takes a second.
    const char kScript[] = R"PY(
import sys, zipfile
for job in sys.argv[1:]:
    path, *names = job.split('\n')
    with zipfile.ZipFile(path, 'w') as zf:
        for name in names:
            zf.writestr(name, b'' if name.endswith('project.ini') else b'abc')
)PY";
    QStringList jobs;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        QStringList job{m_dir.path() + QStringLiteral("/long%1.zip").arg(i), QStringLiteral("Котельная/project.ini")};
        if (cases[i].below > 0)
            job << QStringLiteral("Котельная/") + PathOfBytes(cases[i].below);
        jobs << job.join(QLatin1Char('\n'));
    }
    bool written = false;
    RunPython(kScript, jobs, &written);
    ASSERT_TRUE(written);

    int made = 0;
    importtemp_detail::SetCreatedHook([&](const QString &) { ++made; });
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir().mkpath(c.projects));
        const QStringList job = jobs[qsizetype(i)].split(QLatin1Char('\n'));
        const QString zip = job.first();
        const QStringList before = Tree(m_dir.path());
        made = 0;
        QString error;
        const bool imported = ImportZipAsFolder(zip, c.projects, c.name, &error);
        if (c.says.isEmpty()) {
            EXPECT_TRUE(imported) << error.toStdString();
            const QString project = c.projects + c.name + QLatin1Char('/');
            EXPECT_TRUE(QFileInfo(project + QStringLiteral("project.ini")).isFile());
            if (c.below > 0) {
                EXPECT_EQ(QFileInfo(project + PathOfBytes(c.below)).size(), 3);
            }
            EXPECT_TRUE(QDir(project).removeRecursively());
            continue;
        }
        EXPECT_FALSE(imported);
        EXPECT_TRUE(error.endsWith(c.says)) << error.toStdString();
        if (c.says == tooLong) {
            EXPECT_TRUE(error.contains(QLatin1Char('"') + ShortEntryName(job.last()) + QStringLiteral("\":\n")))
                << error.toStdString();
        }
        EXPECT_EQ(made, 0) << "a temporary folder was made";
        EXPECT_EQ(Tree(m_dir.path()), before) << "nothing left behind";
    }
    importtemp_detail::SetCreatedHook({});
}

// A failure while the archive is unpacked names the entry and the system's
// reason, not the import's temporary folder, which the user never made; a
// long name is cut as every refusal cuts it.
TEST_F(ZipProject, WriteFailureNamesTheEntryAndWhy)
{
    const struct
    {
        const char *what;
        QString entry;
        QString shown;
    } cases[] = {
        {"a short name", QStringLiteral("Журналы/2024.log"), QStringLiteral("Журналы/2024.log")},
        {"a name of 129 characters",
         QStringLiteral("Журналы/") + QStringLiteral("Журнал котельной за отопительный сезон ").repeated(3)
             + QStringLiteral(".log"),
         QStringLiteral("Журналы/Журнал котельной за отопительный сезон Жур") + QChar(0x2026)
             + QStringLiteral("сезон Журнал котельной за отопительный сезон .log")},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString zip = m_dir.path() + QStringLiteral("/log%1.zip").arg(++n);
        ASSERT_TRUE(kortest::WriteZipOfZeros(zip, {QStringLiteral("project.ini=0"),
                                                   c.entry + QStringLiteral("=%1").arg(2 << 20)}));
        const QStringList before = Tree(m_dir.path());
        QString error;
        {
            const kortest::TFileSizeLimit limit(1 << 20);
            EXPECT_FALSE(ImportZipAsFolder(zip, m_projects, QStringLiteral("Журналы"), &error));
        }
        EXPECT_EQ(error, QStringLiteral("Не удаётся записать файл элемента архива \"") + c.shown
                             + QStringLiteral("\":\nфайл слишком велик"));
        EXPECT_EQ(Tree(m_dir.path()), before) << "nothing left behind";
    }
}

// An import killed while it writes (the program force-quit over a large
// project, or ended by SIGTERM) leaves its temporary folder: without
// project.ini, so that it is never offered as a project, and removed by the
// next import into the projects folder. A user's hidden project stays
// listed.
TEST_F(ZipProject, KilledImportLeavesNoProjectAndTheNextImportClearsItAway)
{
    for (const char *name : {"Станция", ".Скрытый"}) {
        ASSERT_TRUE(QDir().mkpath(m_projects + QString::fromUtf8(name)));
        ASSERT_TRUE(WriteAll(m_projects + QString::fromUtf8(name) + "/project.ini", "[PROJECT]\r\n"));
    }
    const std::string projects = ".Скрытый, Станция";
    ASSERT_EQ(Listed(), projects);
    const QString large = BuildLarge();
    const QString small = BuildFixture(QStringLiteral("plain"));
    ASSERT_FALSE(large.isEmpty());
    ASSERT_FALSE(small.isEmpty());
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        kortest::TImportChild child;
        ASSERT_TRUE(child.Start("ImportChild.DISABLED_Project", {large, m_projects, QStringLiteral("Большой")}));
        const QString temp = child.WaitForTemp(m_projects, kortest::kCaughtBytes);
        ASSERT_FALSE(temp.isEmpty());
        child.Kill(signal);
        ASSERT_TRUE(child.EndedBy(signal));
        const bool holdsIni = QFileInfo::exists(temp + "/project.ini");
        const std::string listed = Listed();
        const qint64 left = kortest::TreeBytes(temp);
        EXPECT_TRUE(QFileInfo(temp).isDir());
        EXPECT_FALSE(holdsIni) << "a folder cut short looks like a project";
        EXPECT_EQ(listed, projects);
        EXPECT_FALSE(QFileInfo::exists(m_projects + "Большой"));

        QString error;
        ASSERT_TRUE(ImportZipAsFolder(small, m_projects, QStringLiteral("Малый"), &error)) << error.toStdString();
        EXPECT_EQ(kortest::ImportTemps(m_projects).join(QStringLiteral(", ")).toStdString(), "")
            << "what the killed import left is gone";
        EXPECT_EQ(Listed(), ".Скрытый, Малый, Станция");
        std::printf("[          ] SIG%s mid-import left %.0f MB (%s, %s); after the next import %.0f MB\n",
                    sigabbrev_np(signal), double(left) / 1e6, holdsIni ? "with project.ini" : "no project.ini",
                    listed == projects ? "not listed" : "listed", double(kortest::TreeBytes(temp)) / 1e6);
        ASSERT_TRUE(QDir(m_projects + "Малый").removeRecursively());
    }
}

// A project folder that bears a temporary's name, made by hand or by an
// earlier version of the program, holds project.ini: an import's sweep
// leaves it whole.
TEST_F(ZipProject, ProjectNamedLikeATemporaryIsNotSwept)
{
    const QString mine = m_projects + QStringLiteral(".import-Ab12Cd/");
    ASSERT_TRUE(QDir().mkpath(mine + QStringLiteral("Карта 1")));
    ASSERT_TRUE(WriteAll(mine + "project.ini", "[PROJECT]\r\n"));
    ASSERT_TRUE(WriteAll(mine + QStringLiteral("Карта 1/map.ini"), "[MAP]\r\n"));
    const QStringList before = Tree(mine);
    const QString small = BuildFixture(QStringLiteral("plain"));
    ASSERT_FALSE(small.isEmpty());
    QString error;
    ASSERT_TRUE(ImportZipAsFolder(small, m_projects, QStringLiteral("Новый"), &error)) << error.toStdString();
    EXPECT_EQ(Tree(mine), before);
}

// The sweep takes only what no import holds: an import running in another
// copy of the program (stopped here in the middle of writing) keeps its
// temporary folder while this one imports beside it; once it is killed, the
// next import removes what it left.
TEST_F(ZipProject, ImportRunningElsewhereIsNotSweptButWhatItLeftIs)
{
    const QString large = BuildLarge();
    const QString small = BuildFixture(QStringLiteral("plain"));
    ASSERT_FALSE(large.isEmpty());
    ASSERT_FALSE(small.isEmpty());
    kortest::TImportChild child;
    ASSERT_TRUE(child.Start("ImportChild.DISABLED_Project", {large, m_projects, QStringLiteral("Большой")}));
    const QString temp = child.WaitForTemp(m_projects, kortest::kCaughtBytes);
    ASSERT_FALSE(temp.isEmpty());
    ASSERT_TRUE(child.Pause());
    const qint64 written = kortest::TreeBytes(temp);

    QString error;
    ASSERT_TRUE(ImportZipAsFolder(small, m_projects, QStringLiteral("Первый"), &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(temp).isDir()) << "an import running now was swept away";
    EXPECT_EQ(kortest::TreeBytes(temp), written);

    child.Kill(SIGKILL);
    ASSERT_TRUE(child.EndedBy(SIGKILL));
    ASSERT_TRUE(ImportZipAsFolder(small, m_projects, QStringLiteral("Второй"), &error)) << error.toStdString();
    EXPECT_EQ(kortest::ImportTemps(m_projects).join(QStringLiteral(", ")).toStdString(), "");
    EXPECT_TRUE(QFileInfo(m_projects + "Второй/project.ini").isFile());
}

// A refused or failed import leaves no folder that it made on the way to
// the folder it imports into; a successful one keeps them.
TEST_F(ZipProject, FailedImportLeavesNoFolderItMade)
{
    struct TProbeReset
    {
        ~TProbeReset() { zipread_detail::SetFreeSpaceProbe({}); }
    } reset;
    const struct
    {
        const char *what;
        const char *fixture;
        bool room;
    } cases[] = {
        {"refused for the free space", "plain", false},
        {"failed on a bad checksum", "badcrc", true},
    };
    const QString parent = m_dir.path() + "/Новые/Проекты/";
    const QStringList before = Tree(m_dir.path());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString zip = BuildFixture(QString::fromLatin1(c.fixture));
        ASSERT_FALSE(zip.isEmpty());
        const QStringList withZip = Tree(m_dir.path());
        zipread_detail::SetFreeSpaceProbe([room = c.room](const QString &) {
            return zipread_detail::TFreeSpace::Bytes(room ? 1ull << 40 : 0);
        });
        QString error;
        EXPECT_FALSE(ImportZipAsFolder(zip, parent, QStringLiteral("Проект"), &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(Tree(m_dir.path()), withZip) << "nothing made is left";
        QFile::remove(zip);
    }
    EXPECT_EQ(Tree(m_dir.path()), before);
    zipread_detail::SetFreeSpaceProbe({});
    const QString zip = BuildFixture(QStringLiteral("plain"));
    QString error;
    ASSERT_TRUE(ImportZipAsFolder(zip, parent, QStringLiteral("Проект"), &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(parent + "Проект/project.ini").isFile());
}

// project.ini is unpacked under another name until everything else is in;
// entries that bear such names themselves still come in as they are, in a
// project packed bare or with its folder.
TEST_F(ZipProject, EntriesNamedLikeTheUnfinishedProjectFileComeInWhole)
{
    const char kScript[] = R"PY(
import sys, zipfile
top, path = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(path, 'w') as zf:
    for name in ('project.ini.importing', 'project.ini', 'project.ini.importing_', 'project.ini.importing__/x'):
        zf.writestr(top + name, name.encode())
)PY";
    int n = 0;
    for (const char *top : {"", "Котельная/"}) {
        SCOPED_TRACE(top);
        const QString zip = m_dir.path() + QStringLiteral("/pending%1.zip").arg(++n);
        bool ok = false;
        RunPython(kScript, {QString::fromUtf8(top), zip}, &ok);
        ASSERT_TRUE(ok);
        const QString name = QStringLiteral("Имена %1").arg(n);
        QString error;
        ASSERT_TRUE(ImportZipAsFolder(zip, m_projects, name, &error)) << error.toStdString();
        QStringList expected{QStringLiteral("project.ini.importing__/")};
        for (const char *file : {"project.ini", "project.ini.importing", "project.ini.importing_",
                                 "project.ini.importing__/x"})
            expected << QString::fromLatin1(file) + QLatin1Char(':') + Md5(file);
        expected.sort();
        EXPECT_EQ(Tree(m_projects + name), expected);
    }
}

} // namespace
