/*
 * Tests the shared settings services: the settings ini and params ini kept as process-wide open
 * files, the projects-folder setting, custom colour lists stored in the settings ini, RunProcess
 * with its replaceable runner, and small helpers for the clipboard, forms and URL opening. The
 * Settings fixture gives each test its own temporary data root. Its TearDown closes both ini
 * files, clears the projects-folder setting and the data root, and drops any replaced process
 * runner, so no global state reaches the next test. Files are checked by reading their bytes back,
 * and ini values by reopening the file or reading through the open TFastIni.
 */
#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/Settings.h"
#include "shell/SettingsUi.h"

#include <QClipboard>
#include <QColorDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <cerrno>

namespace {

using kortest::ReadAll;
using kortest::WriteAll;

// Every test gets its own data root; the global files are closed afterwards.
class Settings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        SetDataRootDir(m_root.path());
        SetCurrentProjectName(QString());
    }
    void TearDown() override
    {
        // Closing writes pending values, as the params test shows, so both files are closed while
        // the data root still points at the temporary folder.
        CloseParamsIni();
        CloseSettingsIni();
        SetProjectsDirSetting({});
        SetDataRootDir(QString());
        // An empty runner drops any replacement a test installed.
        SetProcessRunner({});
    }
    QString Path(const QString &name) const { return m_root.filePath(name); }

    QTemporaryDir m_root;
};

TEST_F(Settings, SettingsFileLivesInDataRootAndKeepsValues)
{
    // No settings file is open until OpenSettingsIni is called.
    EXPECT_EQ(SettingsIni(), nullptr);
    ASSERT_TRUE(OpenSettingsIni(QStringLiteral("KorPlcStudio.ini")));
    ASSERT_NE(SettingsIni(), nullptr);
    EXPECT_TRUE(QFile::exists(Path("KorPlcStudio.ini"))) << "created empty at once";
    EXPECT_EQ(SettingsIni()->FileName(), GetDataRootFile(QStringLiteral("KorPlcStudio.ini")));

    // The value is written in memory and reaches the file by the time CloseSettingsIni returns, as
    // the byte check after closing shows.
    SettingsIni()->WriteString(QStringLiteral("Setup"), QStringLiteral("ProjectName"), QStringLiteral("Проект 1"));
    EXPECT_TRUE(CloseSettingsIni());
    EXPECT_EQ(SettingsIni(), nullptr);
    EXPECT_TRUE(ReadAll(Path("KorPlcStudio.ini")).contains("ProjectName=\xcf\xf0\xee\xe5\xea\xf2 1"));

    ASSERT_TRUE(OpenSettingsIni(QStringLiteral("KorPlcStudio.ini")));
    // Section names are matched ignoring case, so SETUP finds the Setup section written earlier.
    EXPECT_EQ(SettingsIni()->ReadString(QStringLiteral("SETUP"), QStringLiteral("ProjectName"), QString()),
              QStringLiteral("Проект 1"));
}

TEST_F(Settings, ProjectsDirComesFromTheOpenSettings)
{
    ASSERT_TRUE(QDir().mkpath(Path("Projects")));
    ASSERT_TRUE(QDir().mkpath(Path("Elsewhere")));
    ASSERT_TRUE(OpenSettingsIni(QStringLiteral("KorPlcStudio.ini")));
    // With no ProjectsDir key, the default projects folder is returned.
    EXPECT_EQ(GetProjectsDir(), GetDefaultProjectsDir());

    SettingsIni()->WriteString(QStringLiteral("Setup"), QStringLiteral("ProjectsDir"), Path("Elsewhere"));
    // The ProjectsDir value is read on each call, with no reopening, and returned with a trailing
    // slash added.
    EXPECT_EQ(GetProjectsDir(), Path("Elsewhere") + "/");

    CloseSettingsIni();
    EXPECT_EQ(GetProjectsDir(), GetDefaultProjectsDir()) << "no settings: the setting is empty";
}

TEST_F(Settings, ParamsIniSwitchesBetweenDataRootAndProject)
{
    EXPECT_TRUE(FlushParamsIni()) << "nothing open is nothing to do";
    ASSERT_TRUE(OpenParamsIni(GetDataRootFile(QStringLiteral("params.ini"))));
    ParamsIni()->WriteInteger(QStringLiteral("FormKorPlcMain"), QStringLiteral("Left"), 5);

    // Opening the project's file saves the data root's first.
    ASSERT_TRUE(QDir().mkpath(Path("Projects/P1")));
    const QString projectParams = Path("Projects/P1/params.ini");
    // Opening another params file first saves the current one. The new file starts without the old
    // file's values, which is why Left reads back as the default -1.
    ASSERT_TRUE(OpenParamsIni(projectParams));
    EXPECT_EQ(ParamsIni()->FileName(), projectParams);
    EXPECT_TRUE(ReadAll(Path("params.ini")).contains("Left=5"));
    EXPECT_EQ(ParamsIni()->ReadInteger(QStringLiteral("FormKorPlcMain"), QStringLiteral("Left"), -1), -1);

    // Flush writes now and keeps the file open.
    ParamsIni()->WriteInteger(QStringLiteral("Setup"), QStringLiteral("Page"), 2);
    EXPECT_TRUE(FlushParamsIni());
    EXPECT_TRUE(ReadAll(projectParams).contains("Page=2"));
    ASSERT_NE(ParamsIni(), nullptr);
    // Flush clears the modified flag while the file stays open.
    EXPECT_FALSE(ParamsIni()->IsModified());

    ParamsIni()->WriteInteger(QStringLiteral("Setup"), QStringLiteral("Page"), 3);
    EXPECT_TRUE(CloseParamsIni());
    EXPECT_EQ(ParamsIni(), nullptr);
    EXPECT_TRUE(ReadAll(projectParams).contains("Page=3"));
}

TEST_F(Settings, LostWindowStateIsReported)
{
    // The project folder vanished: its params.ini cannot be written.
    ASSERT_TRUE(OpenParamsIni(Path("Gone/params.ini")));
    ParamsIni()->WriteInteger(QStringLiteral("FormA"), QStringLiteral("Left"), 1);
    QString error;
    EXPECT_FALSE(FlushParamsIni(&error));
    // The error names the path that could not be written.
    EXPECT_TRUE(error.contains(QStringLiteral("Gone"))) << error.toStdString();

    error.clear();
    // Switching files reports the failed save of the old file, yet the new file is still opened,
    // as the next checks show.
    EXPECT_FALSE(OpenParamsIni(GetDataRootFile(QStringLiteral("params.ini")), &error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_NE(ParamsIni(), nullptr) << "the next file is opened all the same";
    EXPECT_EQ(ParamsIni()->FileName(), GetDataRootFile(QStringLiteral("params.ini")));
}

// SaveCustomColors erases the CustomColors section and writes each line under its list index,
// skipping empty lines. LoadCustomColors reads keys 0, 1, 2 in turn and stops at the first missing
// key.
TEST_F(Settings, CustomColorsSkipEmptyLinesAndStopAtFirstGap)
{
    QStringList lines;
    LoadCustomColors(lines);
    EXPECT_TRUE(lines.isEmpty()) << "no settings open";

    ASSERT_TRUE(OpenSettingsIni(QStringLiteral("KorPlcStudio.ini")));
    // Key 7 is a leftover that must disappear once the section is rewritten.
    SettingsIni()->WriteString(QStringLiteral("CustomColors"), QStringLiteral("7"), QStringLiteral("stale"));
    SaveCustomColors({QStringLiteral("ColorA=FFFFFF"), QString(), QStringLiteral("ColorC=00FF80")});
    const TFastIni &ini = *SettingsIni();
    EXPECT_EQ(ini.ReadString(QStringLiteral("CustomColors"), QStringLiteral("0"), QString()),
              QStringLiteral("ColorA=FFFFFF")) << "the whole name=value line is the value";
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("CustomColors"), QStringLiteral("1")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("CustomColors"), QStringLiteral("2"), QString()),
              QStringLiteral("ColorC=00FF80"));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("CustomColors"), QStringLiteral("7"))) << "section erased first";

    lines = QStringList{QStringLiteral("old")};
    // lines is replaced, not appended to.
    LoadCustomColors(lines);
    EXPECT_EQ(lines, QStringList{QStringLiteral("ColorA=FFFFFF")}) << "key 1 is missing: loading stops";

    // A full list survives the file.
    QStringList all;
    // Sixteen entries, ColorA to ColorP, each with a six-digit hex value; for example, A gives 65
    // times 1000 = 65000, written as 00fde8.
    for (char c = 'A'; c <= 'P'; ++c)
        all.append(QStringLiteral("Color%1=%2").arg(QChar(c)).arg(int(c) * 1000, 6, 16, QLatin1Char('0')));
    SaveCustomColors(all);
    // Closing and reopening proves the list comes back from the file, not from memory.
    ASSERT_TRUE(CloseSettingsIni());
    ASSERT_TRUE(OpenSettingsIni(QStringLiteral("KorPlcStudio.ini")));
    LoadCustomColors(lines);
    EXPECT_EQ(lines, all);
}

TEST_F(Settings, ColorDialogCustomColorsRoundTrip)
{
    ASSERT_TRUE(OpenSettingsIni(QStringLiteral("KorPlcStudio.ini")));
    // QColorDialog has custom colour slots 0 to 15. Slot n is saved under key n with the name
    // Color followed by the letter n places after A, so slot 15 becomes ColorP.
    QColorDialog::setCustomColor(0, QColor(255, 0, 0));
    QColorDialog::setCustomColor(15, QColor(0x12, 0x34, 0x56));
    SaveColorDialogCustomColors();
    // Stored as 0x00BBGGRR, red in the low byte.
    EXPECT_EQ(SettingsIni()->ReadString(QStringLiteral("CustomColors"), QStringLiteral("0"), QString()),
              QStringLiteral("ColorA=0000FF"));
    EXPECT_EQ(SettingsIni()->ReadString(QStringLiteral("CustomColors"), QStringLiteral("15"), QString()),
              QStringLiteral("ColorP=563412"));

    // Both slots are set to black so that loading visibly restores them.
    QColorDialog::setCustomColor(0, Qt::black);
    QColorDialog::setCustomColor(15, Qt::black);
    // A line that is not a colour changes nothing.
    SettingsIni()->WriteString(QStringLiteral("CustomColors"), QStringLiteral("1"), QStringLiteral("ColorZ=nothex"));
    // Loading goes past the bad line under key 1 and still restores both slot 0 and slot 15.
    LoadColorDialogCustomColors();
    EXPECT_EQ(QColorDialog::customColor(0), QColor(255, 0, 0));
    EXPECT_EQ(QColorDialog::customColor(15), QColor(0x12, 0x34, 0x56));
}

TEST_F(Settings, RunProcessFailsFastForWhatIsMissing)
{
    const QString notExecutable = Path("plain.txt");
    ASSERT_TRUE(WriteAll(notExecutable, "text"));
    // Each case must fail to start. exitCode then holds an errno value: ENOENT for anything not
    // found, and EACCES for a file without execute permission.
    const struct { const char *name; QString program; QString folder; int code; } kCases[] = {
        {"no such program on PATH", QStringLiteral("kor-no-such-program-x"), QString(), ENOENT},
        {"no such file", Path("nothing/here"), QString(), ENOENT},
        {"not executable", notExecutable, QString(), EACCES},
        {"missing folder", QStringLiteral("/bin/true"), Path("no-folder"), ENOENT},
        {"empty program", QString(), QString(), ENOENT},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Waiting and not waiting must fail in the same way.
        for (const bool wait : {false, true}) {
            int exitCode = -1;
            qint64 pid = -7;
            QString error;
            QElapsedTimer clock;
            clock.start();
            EXPECT_FALSE(RunProcess({c.program, {}, wait, c.folder}, &exitCode, &pid, &error));
            // A start that fails must return promptly; five seconds is the limit.
            EXPECT_LT(clock.elapsed(), 5000);
            EXPECT_EQ(exitCode, c.code);
            EXPECT_EQ(pid, -7) << "no process id for a process that did not start";
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

TEST_F(Settings, RunProcessStartsWaitsAndReportsExitCode)
{
    int exitCode = -1;
    qint64 pid = 0;
    EXPECT_TRUE(RunProcess({QStringLiteral("/bin/true"), {}, true, {}}, &exitCode, &pid));
    EXPECT_EQ(exitCode, 0);
    EXPECT_GT(pid, 0);

    EXPECT_TRUE(RunProcess({QStringLiteral("false"), {}, true, {}}, &exitCode)) << "found on PATH";
    EXPECT_EQ(exitCode, 1);

    // Arguments reach the program as they are; the folder is its current one.
    const QString folder = Path("work dir");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The script writes its working folder into the file named by its first argument, then exits
    // with 3. A file name with a blank and a semicolon shows that arguments arrive whole, not
    // split by a shell.
    EXPECT_TRUE(RunProcess({QStringLiteral("/bin/sh"),
                            {QStringLiteral("-c"), QStringLiteral("pwd > \"$1\"; exit 3"), QStringLiteral("sh"),
                             QStringLiteral("out file; echo x")},
                            true, folder},
                           &exitCode));
    EXPECT_EQ(exitCode, 3);
    // The folder is compared in canonical form, the form in which pwd wrote it.
    EXPECT_EQ(ReadAll(folder + "/out file; echo x").trimmed(), QDir(folder).canonicalPath().toUtf8());

    // Not awaited: still running as far as we know.
    pid = 0;
    EXPECT_TRUE(RunProcess({QStringLiteral("/bin/true"), {}, false, {}}, &exitCode, &pid));
    // When not waiting, exitCode is set to kStillActive, and the pid is still filled in.
    EXPECT_EQ(exitCode, kStillActive);
    EXPECT_GT(pid, 0);
}

TEST_F(Settings, ProcessRunnerIsReplaceable)
{
    std::vector<TProcessRequest> seen;
    // The replacement receives the request as RunProcess got it, and its outcome's exitCode and
    // processId become the reported exit code and pid.
    SetProcessRunner([&](const TProcessRequest &r) {
        seen.push_back(r);
        TProcessOutcome out;
        out.started = true;
        out.exitCode = 42;
        out.processId = 1234;
        return out;
    });
    int exitCode = 0;
    qint64 pid = 0;
    EXPECT_TRUE(RunProcess({QStringLiteral("schemedit"), {QStringLiteral("a b.fbd")}, true, {}}, &exitCode, &pid));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].program, QStringLiteral("schemedit"));
    EXPECT_EQ(seen[0].arguments, QStringList{QStringLiteral("a b.fbd")});
    EXPECT_EQ(exitCode, 42);
    EXPECT_EQ(pid, 1234);
}

TEST(SharedServices, ClipboardFormsAndUrls)
{
    EXPECT_TRUE(CopyTextToClipboard(QStringLiteral("Пароль: 12")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Пароль: 12"));

    // The form is deleted by hand below, and its child goes with it as a Qt child.
    auto *form = new QWidget;
    auto *child = new QWidget(form);
    EXPECT_TRUE(IsFormAlive(form));
    EXPECT_FALSE(IsFormAlive(child)) << "not a window";
    EXPECT_FALSE(IsFormAlive(nullptr));
    delete form;
    EXPECT_FALSE(IsFormAlive(form)) << "compared by address only";

    // No mouse button is pressed while the test runs.
    EXPECT_FALSE(IsLeftButtonDown());

    std::vector<QUrl> opened;
    SetUrlOpener([&](const QUrl &url) {
        opened.push_back(url);
        return true;
    });
    // The host name has no scheme, yet it reaches the replaced opener as an http URL; the opener
    // is cleared right after the call.
    EXPECT_TRUE(ShellOpen(QStringLiteral("www.example.com")));
    SetUrlOpener({});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].scheme(), QStringLiteral("http"));
    EXPECT_EQ(opened[0].host(), QStringLiteral("www.example.com"));
}

} // namespace
