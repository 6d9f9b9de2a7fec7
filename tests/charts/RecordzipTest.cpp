// The record import's files: a record comes in with the mode of one
// recorded here, and a path too long for the disk is refused before any
// record is written. Cut short, a record unpacked without a name leaves
// nothing when the import is killed; one that must have a name keeps it
// while another copy of the program imports, and what a killed import left
// is removed by the next import into the records folder.

#include <gtest/gtest.h>

#include "charts/RecordViewerFixture.h"
#include "charts/Recordfile.h"
#include "charts/Recordzip.h"
#include "common/ImportChild.h"
#include "common/TestUtil.h"
#include "common/ZipFixture.h"
#include "shell/Zipread.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QTemporaryDir>

#include <csignal>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

using kortest::TFakeDialogs;
using TKind = TFakeDialogs::TKind;

// Run only as the child of the tests below: unpacks the one record of the
// archive job[0] as the file job[1], with a name while it is written when
// job[2] is "named" (as on a file system without O_TMPFILE).
TEST(ImportChild, DISABLED_Record)
{
    const QStringList job = kortest::ImportChildJob();
    ASSERT_EQ(job.size(), 3);
    importtemp_detail::SetUnnamedFiles(job[2] != QLatin1String("named"));
    TRecordZipReader reader;
    QString error;
    ASSERT_TRUE(reader.Open(job[0], &error)) << error.toStdString();
    ASSERT_EQ(reader.Names().size(), 1);
    EXPECT_TRUE(reader.Extract(0, job[1], false, &error)) << error.toStdString();
}

mode_t ModeOf(const QString &path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// An imported record is readable as one the program records itself, not by
// its maker alone as a temporary file starts out: written without a name or
// with one.
TEST(RecordZipFiles, ImportedRecordHasTheModeOfARecordWrittenHere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString records = dir.path() + QStringLiteral("/Records/");
    QString recorded;
    QString error;
    ASSERT_TRUE(SaveRecordFile(records, 46000.5, [](TRecordOut &out) { WriteRecordHeader(out, 46000.25, 1, 0); },
                               &recorded, &error))
        << error.toStdString();
    const QString zip = dir.path() + QStringLiteral("/records.zip");
    ASSERT_TRUE(kortest::WriteZipOfZeros(zip, {QStringLiteral("unnamed.dat=64"), QStringLiteral("named.dat=64")}));
    TRecordZipReader reader;
    ASSERT_TRUE(reader.Open(zip, &error)) << error.toStdString();
    ASSERT_EQ(reader.Names().size(), 2);
    for (const int i : {0, 1}) {
        const QString name = reader.Names().at(i);
        SCOPED_TRACE(name.toStdString());
        importtemp_detail::SetUnnamedFiles(name == QLatin1String("unnamed.dat"));
        EXPECT_TRUE(reader.Extract(i, records + name, false, &error)) << error.toStdString();
        EXPECT_EQ(ModeOf(records + name), ModeOf(recorded));
    }
    importtemp_detail::SetUnnamedFiles(true);
    EXPECT_NE(ModeOf(recorded), mode_t(0600));
}

// A record's path counts the records folder's path in front of it, under the
// record's own name and under the temporary name it is written under first,
// whichever is longer. A record that cannot be held is refused before any is
// written, named as it stands in the archive; one that fits to the last byte
// comes in.
TEST(RecordZipFiles, PathTooLongForTheDiskIsRefusedBeforeAnyIsWritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString longName = QString(96, QLatin1Char('n')) + QStringLiteral(".dat");
    const QString longer = QString(97, QLatin1Char('n')) + QStringLiteral(".dat");
    const QString shortName = QStringLiteral("a.dat");
    const struct
    {
        const char *what;
        qsizetype folderBytes;  // with the "/" that ends it
        QString name;
        bool fits;
    } cases[] = {
        {"the record's name the longer, to the last byte", 4095 - 100, longName, true},
        {"the record's name the longer, one byte more", 4095 - 100, longer, false},
        {"the temporary's name the longer, to the last byte", 4095 - kImportTempNameBytes, shortName, true},
        {"the temporary's name the longer, one byte more", 4096 - kImportTempNameBytes, shortName, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString records = kortest::FolderOfBytes(dir.path() + QStringLiteral("/%1").arg(++n), c.folderBytes);
        ASSERT_TRUE(QDir().mkpath(records));
        const QString zip = dir.path() + QStringLiteral("/%1.zip").arg(n);
        ASSERT_TRUE(kortest::WriteZipOfZeros(zip, {c.name + QStringLiteral("=64"), QStringLiteral("other.dat=64")}));
        TRecordZipReader reader;
        QString error;
        ASSERT_TRUE(reader.Open(zip, &error)) << error.toStdString();
        ASSERT_EQ(reader.Names().size(), 2);
        EXPECT_EQ(reader.FitsInFolder({0, 1}, records, &error), c.fits) << error.toStdString();
        if (!c.fits) {
            EXPECT_EQ(error, QStringLiteral("Не удаётся извлечь запись \"") + ShortEntryName(c.name)
                                 + QStringLiteral("\":\nпуть длиннее 4095 байт"));
            continue;
        }
        for (const int i : {0, 1})
            EXPECT_TRUE(reader.Extract(i, records + reader.Names().at(i), false, &error)) << error.toStdString();
        EXPECT_EQ(QFileInfo(records + c.name).size(), 64);
    }
}

// A record that cannot be written is named as it stands in the archive,
// with the system's reason in Russian, never by the path of the records
// folder or of the temporary written first, which the user never made.
// Nothing is left behind, and what stood at the target stays.
TEST(RecordZipFiles, WriteFailuresNameTheRecordAndWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString zip = dir.path() + QStringLiteral("/records.zip");
    ASSERT_TRUE(kortest::WriteZipOfZeros(zip, {QStringLiteral("Котельная.dat=%1").arg(2 << 20)}));
    TRecordZipReader reader;
    QString error;
    ASSERT_TRUE(reader.Open(zip, &error)) << error.toStdString();
    ASSERT_EQ(reader.Names(), QStringList{QStringLiteral("Котельная.dat")});

    const QString base = dir.path() + QStringLiteral("/");
    const QString records = base + QStringLiteral("Records/");
    ASSERT_TRUE(kortest::WriteAll(base + QStringLiteral("файл"), "a file"));
    ASSERT_TRUE(QDir().mkpath(records + QStringLiteral("Котельная.dat")));
    ASSERT_TRUE(kortest::WriteAll(records + QStringLiteral("Котельная.dat/внутри"), "kept"));
    // A folder that opens, but whose path leaves no room for a name in it.
    const QString deep = kortest::FolderOfBytes(base + QStringLiteral("deep"), 4090);
    ASSERT_TRUE(QDir().mkpath(deep));

    const QString cannot = QStringLiteral("Не удаётся извлечь запись \"Котельная.dat\":\n");
    const struct
    {
        const char *what;
        QString folder;
        bool unnamed;  // written without a name where the file system allows
        bool limited;  // no file may grow past 1 MiB
        bool replace;
        QString says;
    } cases[] = {
        {"a missing records folder", base + QStringLiteral("нет/"), true, false, false,
         cannot + QStringLiteral("нет такого файла или папки")},
        {"a file in the place of the records folder", base + QStringLiteral("файл/"), true, false, false,
         cannot + QStringLiteral("часть пути не является папкой")},
        {"no room for the temporary's name", deep, false, false, false,
         cannot + QStringLiteral("слишком длинное имя файла")},
        {"a file size limit, without a name", records, true, true, false,
         QStringLiteral("Не удаётся записать файл элемента архива \"Котельная.dat\":\nфайл слишком велик")},
        {"a file size limit, with a name", records, false, true, false,
         QStringLiteral("Не удаётся записать файл элемента архива \"Котельная.dat\":\nфайл слишком велик")},
        {"a folder in the place of the record replaced", records, true, false, true,
         cannot + QStringLiteral("это папка")},
    };
    const auto tree = [&] {
        return kortest::TreeListing(dir.path(),
                                    [](const QByteArray &content) { return QString::number(content.size()); });
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList before = tree();
        importtemp_detail::SetUnnamedFiles(c.unnamed);
        error.clear();
        {
            std::optional<kortest::TFileSizeLimit> limit;
            if (c.limited)
                limit.emplace(1 << 20);
            EXPECT_FALSE(reader.Extract(0, c.folder + QStringLiteral("Котельная.dat"), c.replace, &error));
        }
        importtemp_detail::SetUnnamedFiles(true);
        EXPECT_EQ(error, c.says) << error.toStdString();
        EXPECT_EQ(tree(), before) << "nothing left behind";
    }
}

class RecordZipImport : public charttest::TRecordViewerTest
{
protected:
    void SetUp() override
    {
        charttest::TRecordViewerTest::SetUp();
        m_records = TFormChartView::RecordsDir();
        m_large = m_root.filePath(QStringLiteral("large.zip"));
        m_first = m_root.filePath(QStringLiteral("first.zip"));
        m_second = m_root.filePath(QStringLiteral("second.zip"));
        ASSERT_TRUE(kortest::WriteZipOfZeros(m_large, {QStringLiteral("large.dat=%1").arg(kortest::kChildEntryBytes)}));
        ASSERT_TRUE(kortest::WriteZipOfZeros(m_first, {QStringLiteral("first.dat=64")}));
        ASSERT_TRUE(kortest::WriteZipOfZeros(m_second, {QStringLiteral("second.dat=64")}));
    }

    // The records the viewer lists, joined by ", ".
    std::string Listed() const
    {
        QStringList out;
        for (int i = 0; i < m_view->ListBox1->count(); ++i)
            out << m_view->ListBox1->item(i)->text();
        return out.join(QStringLiteral(", ")).toStdString();
    }
    // Imports the archive at zip through the viewer's menu command; false
    // when it reported an error.
    bool Import(const QString &zip)
    {
        m_dialogs.calls.clear();
        m_dialogs.fileAnswers.push_back(zip);
        m_view->ZIP1Click();
        return m_dialogs.CallsOf(TKind::MessageError).empty();
    }

    QString m_records;
    QString m_large;   // one record that keeps an import writing
    QString m_first;   // one small record each
    QString m_second;
};

// A record is written without a name: killed mid-write, the import leaves
// nothing in the records folder.
TEST_F(RecordZipImport, KilledImportLeavesNothing)
{
    ASSERT_TRUE(QDir().mkpath(m_records));
    if (const QString why = kortest::WhyNoUnnamedFiles(m_records); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    kortest::TImportChild child;
    ASSERT_TRUE(child.Start("ImportChild.DISABLED_Record", {m_large, m_records + "large.dat", "unnamed"}));
    ASSERT_TRUE(child.WaitForUnnamedFile(m_records, kortest::kCaughtBytes));
    child.Kill(SIGKILL);
    ASSERT_TRUE(child.EndedBy(SIGKILL));
    EXPECT_EQ(QDir(m_records).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                  .join(", ")
                  .toStdString(),
              "");
    ASSERT_TRUE(Import(m_first));
    EXPECT_EQ(Listed(), "first");
}

// Where a record must have a name while it is written, the name is held:
// an import running in another copy of the program (stopped here in the
// middle of writing) keeps its file while this one imports; once it is
// killed, the next import removes what it left.
TEST_F(RecordZipImport, ImportRunningElsewhereIsNotSweptButWhatItLeftIs)
{
    ASSERT_TRUE(QDir().mkpath(m_records));
    kortest::TImportChild child;
    ASSERT_TRUE(child.Start("ImportChild.DISABLED_Record", {m_large, m_records + "large.dat", "named"}));
    const QString temp = child.WaitForTemp(m_records, kortest::kCaughtBytes);
    ASSERT_FALSE(temp.isEmpty());
    ASSERT_TRUE(child.Pause());
    const qint64 written = QFileInfo(temp).size();

    ASSERT_TRUE(Import(m_first));
    EXPECT_EQ(Listed(), "first");
    EXPECT_TRUE(QFileInfo(temp).isFile()) << "a record being unpacked now was swept away";
    EXPECT_EQ(QFileInfo(temp).size(), written);

    child.Kill(SIGKILL);
    ASSERT_TRUE(child.EndedBy(SIGKILL));
    ASSERT_TRUE(Import(m_second));
    EXPECT_EQ(kortest::ImportTemps(m_records).join(", ").toStdString(), "") << "what the killed import left is gone";
    EXPECT_EQ(Listed(), "first, second");
    EXPECT_FALSE(QFileInfo::exists(m_records + "large.dat"));
}

} // namespace
