/*
 * Tests how a controller's editor is opened: the editor path comes from the settings or PATH, the
 * controller's folder is filled from built-in templates, and the launch goes through a process
 * runner. The fixture builds a temporary data root with project P and fake executable editors
 * named in the settings. It also installs a runner lambda that records each TProcessRequest and
 * starts nothing, so tests check the files written and the requests recorded. Each test reads the
 * dialogs shown from a local TFakeDialogs, and TDevEnvActions callbacks stand in for saving the
 * project and writing network variables.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "maps/Devenv.h"
#include "maps/Ufdevenv.h"
#include "plc/Plc.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/Settings.h"

using kortest::ReadAll;
using kortest::TFakeDialogs;
using kortest::WriteAll;

namespace {

// A minimal TPlcHost for the TPlcList under test: no icons, style 0, set-variable areas ignored.
// Only MapFolderPath carries data, returning MapPath, which SetUp points at the project's map1
// folder.
class TMapHost : public TPlcHost
{
public:
    std::unique_ptr<TPlcIconView> CreatePlcIcon() override { return nullptr; }
    QString MapFolderPath() const override { return MapPath; }
    int PlcIconStyle() const override { return 0; }
    void AddSetCVarArea(TPlc *, std::uint32_t, std::uint16_t) override {}
    QString MapPath;
};

// Restores an environment variable when it goes.
class TEnvGuard
{
public:
    // Records at construction whether the variable was set as well as its value, so the destructor
    // can tell an unset variable from one set to an empty string.
    explicit TEnvGuard(const char *name) : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_value(qgetenv(name)) {}
    ~TEnvGuard()
    {
        // Putting back the old value, or unsetting a variable that was absent, keeps one test's
        // PATH changes out of later tests.
        if (m_had)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    // Kept as a pointer and used in the destructor, so the text must outlive the guard; the
    // fixture passes a string literal.
    const char *m_name;
    bool m_had;
    QByteArray m_value;
};

// A project "P" with one map folder, fake editors in a tools folder named by
// the settings, an empty PATH, and a recorder in place of process starting.
class DevEnvTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every path below derives from the temporary root, so a failed assertion here stops the
        // test before anything is written elsewhere.
        ASSERT_TRUE(m_root.isValid());
        SetDataRootDir(m_root.path());
        ASSERT_TRUE(OpenSettingsIni(QStringLiteral("KorPlcStudio.ini")));
        SetCurrentProjectName(QStringLiteral("P"));
        m_host.MapPath = GetProjectDir() + QStringLiteral("map1/");
        ASSERT_TRUE(QDir().mkpath(m_host.MapPath));
        m_tools = m_root.path() + QStringLiteral("/tools/");
        ASSERT_TRUE(QDir().mkpath(m_tools));
        // m_tools ends in a slash, so PATH names tools/empty, a folder never created; no editor is
        // found on PATH unless a test changes it.
        qputenv("PATH", m_tools.toUtf8() + "empty");
        // Neither name is the bare "schemedit" that EditorPathsComeFromTheSettingThenPath puts on
        // PATH, so an editor found in the other tests comes from the settings.
        m_fbdEditor = MakeTool(QStringLiteral("my schemedit"));
        m_cscriptEditor = MakeTool(QStringLiteral("KorScript.bin"));
        SettingsIni()->WriteString(QStringLiteral("Setup"), QStringLiteral("Schemedit"), m_fbdEditor);
        SettingsIni()->WriteString(QStringLiteral("Setup"), QStringLiteral("CScript"), m_cscriptEditor);
        // Stands in for process starting in every test. Each request is appended to m_runs, and
        // m_startWorks picks the outcome: a started process whose exit code is kStillActive, or a
        // failure whose error names the program.
        SetProcessRunner([this](const TProcessRequest &request) {
            m_runs.push_back(request);
            TProcessOutcome out;
            out.started = m_startWorks;
            out.exitCode = m_startWorks ? kStillActive : 13;
            out.error = m_startWorks ? QString() : request.program;
            return out;
        });
    }

    // Undoes SetUp: the runner is cleared, the settings closed, and the global project name and
    // data root reset, so no global state reaches the next test.
    void TearDown() override
    {
        SetProcessRunner({});
        CloseSettingsIni();
        SetCurrentProjectName(QString());
        SetDataRootDir(QString());
    }

    // Writes a one-line shell script into the tools folder, makes it owner-executable and returns
    // its full path, ready to store in the settings or to find on PATH.
    QString MakeTool(const QString &name)
    {
        const QString path = m_tools + name;
        EXPECT_TRUE(WriteAll(path, "#!/bin/sh\n"));
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // FindOrAddByIp returns an existing controller with the same address, so callers that need
    // separate controllers give distinct IPs. With makeFolder false the folder stays missing,
    // which exercises the ask-to-save path.
    TPlc *AddPlc(int type, const QString &ip, const QString &folder, bool makeFolder = true)
    {
        TPlc *plc = m_list.FindOrAddByIp(ip);
        plc->SetType(type);
        plc->SetFolder(folder);
        if (makeFolder) {
            EXPECT_TRUE(QDir().mkpath(plc->GetFolderPath()));
        }
        return plc;
    }

    // Members are destroyed in reverse order, so this guard, declared first, restores PATH last,
    // after the temporary directory is gone.
    TEnvGuard m_path{"PATH"};
    QTemporaryDir m_root;
    QString m_tools;
    QString m_fbdEditor;
    QString m_cscriptEditor;
    TMapHost m_host;
    // Holds a pointer to m_host, which must therefore be declared above it.
    TPlcList m_list{&m_host};
    // Every request handed to the runner, in call order; tests count these to see whether an
    // editor was started.
    std::vector<TProcessRequest> m_runs;
    // The runner reads this at call time, so a test may clear it after SetUp.
    bool m_startWorks = true;
};

// After its three-letter prefix, the scheme template is a zlib stream. qUncompress expects a
// four-byte big-endian size header in front of that stream, so Inflate prepends one.
QByteArray Inflate(const QByteArray &zlibStream)
{
    // qUncompress wants the size first; a generous one is fine.
    QByteArray framed("\x00\x01\x00\x00", 4);
    return qUncompress(framed + zlibStream);
}

} // namespace

// Unpacks the scheme template and checks its XML header, its two fbd_schema tags, an empty undo
// buffer, a cp1251 description and the library name. The C template is checked for its include
// line, a ClrScr call and CR LF line ends.
TEST_F(DevEnvTest, TemplatesAreTheEditorsEmptySources)
{
    const TDevEnvTemplates t = DevEnvTemplates();
    ASSERT_TRUE(t.scheme.startsWith("XMZ"));
    const QByteArray xml = Inflate(t.scheme.mid(3));
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"WINDOWS-1251\"?>"));
    EXPECT_EQ(xml.count("<fbd_schema>"), 2);
    EXPECT_TRUE(xml.contains("<undobuffer undopointer=\"0\">"));
    EXPECT_TRUE(xml.contains("<description>\xe1\xe5\xe7 \xe8\xec\xe5\xed\xe8</description>"));  // cp1251
    EXPECT_TRUE(xml.contains("<plclibname>kor500.dll</plclibname>"));
    EXPECT_TRUE(t.mainC.startsWith("#include <kor500.h>\r\n"));
    EXPECT_TRUE(t.mainC.contains("\tClrScr();\r\n"));
    EXPECT_FALSE(t.mainC.contains("\n\n"));  // CR LF line ends throughout
}

// FBD flow: no dialog, the scheme template written into the controller's folder, and writeNetVars
// given the project's netvars.ini. It ends in one non-waiting run of the editor with the scheme
// path and "-nv:" plus that file.
TEST_F(DevEnvTest, FbdLaunchWritesTheSchemeOnceAndPassesTheNetVars)
{
    TPlc *plc = AddPlc(ptFbd, QStringLiteral("10.0.0.1"), QStringLiteral("boiler"));
    const QString folder = plc->GetFolderPath();
    const QString scheme = folder + QStringLiteral("scheme.fbd");
    const QString netVars = GetProjectDir() + QStringLiteral("netvars.ini");
    TFakeDialogs dialogs;

    QStringList netVarsWrites;
    TDevEnvActions actions;
    actions.writeNetVars = [&](const QString &path) { netVarsWrites << path; };
    OpenDevelopmentEnvironment(nullptr, plc, actions);
    EXPECT_TRUE(dialogs.calls.empty());
    EXPECT_EQ(ReadAll(scheme), DevEnvTemplates().scheme);
    EXPECT_EQ(netVarsWrites, QStringList{netVars});
    ASSERT_EQ(m_runs.size(), 1u);
    EXPECT_EQ(m_runs[0].program, m_fbdEditor);
    EXPECT_EQ(m_runs[0].arguments, (QStringList{scheme, QStringLiteral("-nv:") + netVars}));
    EXPECT_FALSE(m_runs[0].wait);

    // The editor's own work is never overwritten; with the network variables
    // window closed their file is not written, its path still passed.
    ASSERT_TRUE(WriteAll(scheme, "edited"));
    OpenDevelopmentEnvironment(nullptr, plc, TDevEnvActions{});
    EXPECT_EQ(ReadAll(scheme), "edited");
    ASSERT_EQ(m_runs.size(), 2u);
    EXPECT_EQ(m_runs[1].arguments, m_runs[0].arguments);
    // Neither launch created the file: the first only passed the path to the recording lambda, and
    // the second had no writeNetVars at all.
    EXPECT_FALSE(QFileInfo::exists(netVars));
}

// C script flow: main.c comes from the template, and KorScript.ini names it. The editor runs with
// "-i:" and the ini, plus "-m:" and a main.map in the same folder.
TEST_F(DevEnvTest, CScriptLaunchPreparesSourceAndSettings)
{
    TPlc *plc = AddPlc(ptCScript, QStringLiteral("10.0.0.2"), QStringLiteral("pump"));
    const QString folder = plc->GetFolderPath();
    const QString ini = folder + QStringLiteral("KorScript.ini");
    const QString source = folder + QStringLiteral("main.c");

    OpenDevelopmentEnvironment(nullptr, plc, TDevEnvActions{});
    EXPECT_EQ(ReadAll(source), DevEnvTemplates().mainC);
    ASSERT_EQ(m_runs.size(), 1u);
    EXPECT_EQ(m_runs[0].program, m_cscriptEditor);
    EXPECT_EQ(m_runs[0].arguments,
              (QStringList{QStringLiteral("-i:") + ini, QStringLiteral("-m:") + folder + QStringLiteral("main.map")}));

    const QByteArray path = source.toUtf8();
    // A fresh ini holds the source path three times (FileName, FILES 0 and LastFiles 0) plus
    // KorIp, with CR LF line ends.
    EXPECT_EQ(ReadAll(ini), "[SETUP]\r\nFileName=" + path + "\r\nKorIp=10.0.0.2\r\n[FILES]\r\n0=" + path
                                + "\r\n[LastFiles]\r\n0=" + path + "\r\n");

    // A new address rewrites only "KorIp"; the edited source stays.
    ASSERT_TRUE(WriteAll(source, "int x;"));
    {
        TFastIni edit(ini);
        // An extra entry the relaunch must keep, which shows the ini is edited in place rather
        // than rewritten.
        edit.WriteString(QStringLiteral("FILES"), QStringLiteral("1"), QStringLiteral("/x/other.c"));
    }
    // Only the address changes between the two launches, so only KorIp should follow it.
    plc->SetIp(QStringLiteral("10.0.0.9"));
    OpenDevelopmentEnvironment(nullptr, plc, TDevEnvActions{});
    EXPECT_EQ(ReadAll(source), "int x;");
    TFastIni after(ini);
    EXPECT_EQ(after.ReadString(QStringLiteral("SETUP"), QStringLiteral("KorIp"), {}), QStringLiteral("10.0.0.9"));
    EXPECT_EQ(after.ReadString(QStringLiteral("SETUP"), QStringLiteral("FileName"), {}), source);
    EXPECT_EQ(after.ReadString(QStringLiteral("FILES"), QStringLiteral("1"), {}), QStringLiteral("/x/other.c"));
    EXPECT_EQ(m_runs.size(), 2u);
}

// PrepareKorScriptIni touches KorIp only where the key already exists. A file without it stays
// byte for byte the same, with an address or with an empty one, and the call still returns true.
TEST_F(DevEnvTest, KorScriptIniWithoutTheAddressKeyIsLeftAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QLatin1Char('/');
    const QByteArray text = "[SETUP]\r\nFileName=main.c\r\n";
    ASSERT_TRUE(WriteAll(folder + QStringLiteral("KorScript.ini"), text));
    EXPECT_TRUE(PrepareKorScriptIni(folder, QStringLiteral("10.0.0.5")));
    EXPECT_EQ(ReadAll(folder + QStringLiteral("KorScript.ini")), text);
    EXPECT_TRUE(PrepareKorScriptIni(folder, QString()));
    EXPECT_EQ(ReadAll(folder + QStringLiteral("KorScript.ini")), text);

    // Made for a controller without an address: no "KorIp" at all.
    QTemporaryDir fresh;
    ASSERT_TRUE(fresh.isValid());
    const QString freshFolder = fresh.path() + QLatin1Char('/');
    EXPECT_TRUE(PrepareKorScriptIni(freshFolder, QString()));
    TFastIni made(freshFolder + QStringLiteral("KorScript.ini"));
    EXPECT_FALSE(made.ValueExists(QStringLiteral("SETUP"), QStringLiteral("KorIp")));
    EXPECT_TRUE(made.ValueExists(QStringLiteral("LastFiles"), QStringLiteral("0")));
}

// For both editor kinds, a settings path to a missing file gives exactly one error box, headed by
// that editor's name and naming the path. No run is recorded and nothing is written.
TEST_F(DevEnvTest, MissingEditorIsAnErrorBoxAndNothingElse)
{
    const struct {
        const char *label;
        int type;
        const char *key;
        const char16_t *head;
    } kCases[] = {
        {"FBD", ptFbd, "Schemedit", u"Не найден редактор schemedit:"},
        {"Z-Urirez", ptCScript, "CScript", u"Не найден редактор Z-Urirez:"},
    };
    // Gives each case its own address and folder; otherwise FindOrAddByIp would hand the second
    // case the first case's controller.
    int n = 0;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        // Points into tools/gone, a folder that is never made.
        const QString missing = m_tools + QStringLiteral("gone/editor");
        SettingsIni()->WriteString(QStringLiteral("Setup"), QString::fromLatin1(c.key), missing);
        ++n;
        TPlc *plc = AddPlc(c.type, QStringLiteral("10.0.1.%1").arg(n), QStringLiteral("p%1").arg(n));
        TFakeDialogs dialogs;
        OpenDevelopmentEnvironment(nullptr, plc, TDevEnvActions{});
        ASSERT_EQ(dialogs.calls.size(), 1u);
        EXPECT_EQ(dialogs.calls[0].kind, TFakeDialogs::TKind::MessageError);
        EXPECT_EQ(dialogs.calls[0].caption, QStringLiteral("Ошибка"));
        EXPECT_EQ(dialogs.calls[0].text, QString::fromUtf16(c.head) + QLatin1Char('\n') + missing
                                             + QStringLiteral("\nУкажите путь к редактору в настройках программы ..."));
        EXPECT_TRUE(m_runs.empty());
        // AddPlc made this folder, so finding it empty shows the editor check happens before any
        // template is written.
        EXPECT_TRUE(QDir(plc->GetFolderPath()).isEmpty());  // nothing prepared
    }
}

// Lookup order: an existing setting first, then the bare name on PATH, then the stored text even
// if it names no file. Once the Setup section is erased, a built-in default under /opt is used.
TEST_F(DevEnvTest, EditorPathsComeFromTheSettingThenPath)
{
    const QString onPath = MakeTool(QStringLiteral("schemedit"));
    const QString stored = m_tools + QStringLiteral("nowhere/schemedit");
    const QString key = QStringLiteral("Schemedit");
    // PATH now holds the tools folder itself, where onPath was just made.
    qputenv("PATH", m_tools.toUtf8());

    EXPECT_EQ(GetFbdEditorPath(), m_fbdEditor);  // an existing setting wins
    SettingsIni()->WriteString(QStringLiteral("Setup"), key, stored);
    // The stored path points into a folder that was never made, so lookup falls through to PATH.
    EXPECT_EQ(GetFbdEditorPath(), onPath);       // else PATH
    qputenv("PATH", m_tools.toUtf8() + "empty");
    // With nothing on PATH, the stored text comes back as it is; that is the path the
    // missing-editor message shows.
    EXPECT_EQ(GetFbdEditorPath(), stored);       // else the stored text
    SettingsIni()->EraseSection(QStringLiteral("Setup"));
    EXPECT_EQ(GetFbdEditorPath(), QStringLiteral("/opt/schemedit/schemedit"));
    EXPECT_EQ(GetCScriptEditorPath(), QStringLiteral("/opt/КОР500 C-скрипт/KorScript"));
}

// The first answer, No, stops the launch with no save and no run. On the second launch, Yes calls
// saveProject, which here makes the folder, so the launch goes on to write scheme.fbd and start
// the editor.
TEST_F(DevEnvTest, MissingFolderAsksToSaveFirst)
{
    TPlc *plc = AddPlc(ptFbd, QStringLiteral("10.0.0.3"), QStringLiteral("later"), false);
    int saves = 0;
    TDevEnvActions actions;
    actions.saveProject = [&] {
        ++saves;
        QDir().mkpath(plc->GetFolderPath());
    };

    TFakeDialogs dialogs;
    dialogs.yesNoAnswers = {false, true};
    OpenDevelopmentEnvironment(nullptr, plc, actions);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, TFakeDialogs::TKind::YesNo);
    EXPECT_EQ(dialogs.calls[0].text, QStringLiteral("Для продолжения необходимо сохранить проект!\nПродолжить ?"));
    EXPECT_EQ(dialogs.calls[0].caption, QStringLiteral("Внимание"));
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(m_runs.empty());

    OpenDevelopmentEnvironment(nullptr, plc, actions);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(m_runs.size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(plc->GetFolderPath() + QStringLiteral("scheme.fbd")));
}

// A Kor controller with a missing folder still gets the save question and the save, but no editor
// run.
TEST_F(DevEnvTest, KorControllerStartsNothing)
{
    TPlc *plc = AddPlc(ptKor, QStringLiteral("10.0.0.4"), QStringLiteral("kor"), false);
    TFakeDialogs dialogs;
    dialogs.yesNoAnswers = {true};
    int saves = 0;
    TDevEnvActions actions;
    actions.saveProject = [&] { ++saves; };
    OpenDevelopmentEnvironment(nullptr, plc, actions);
    ASSERT_EQ(dialogs.calls.size(), 1u);  // only the save question
    EXPECT_EQ(dialogs.calls[0].kind, TFakeDialogs::TKind::YesNo);
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(m_runs.empty());
    // A null controller returns before any dialog, so the count stays at one.
    OpenDevelopmentEnvironment(nullptr, nullptr, actions);
    EXPECT_EQ(dialogs.calls.size(), 1u);
}

TEST_F(DevEnvTest, FailedTemplateWriteStartsNoEditor)
{
    TDevEnvTarget target;
    target.type = ptCScript;
    target.folder = m_root.path() + QStringLiteral("/no/such/folder/");
    target.templates = DevEnvTemplates();
    const TDevEnvOutcome out = LaunchDevelopmentEnvironment(target);
    EXPECT_EQ(out.status, TDevEnvStatus::TemplateFailed);
    EXPECT_EQ(out.path, target.folder + QStringLiteral("main.c"));
    EXPECT_FALSE(out.error.isEmpty());
    EXPECT_TRUE(m_runs.empty());

    // A template that could not be loaded is no reason to write an empty file.
    target.folder = m_host.MapPath;
    target.templates = {};
    EXPECT_EQ(LaunchDevelopmentEnvironment(target).status, TDevEnvStatus::TemplateFailed);
    // The folder exists, so the missing main.c shows the write was skipped, not that it failed.
    EXPECT_FALSE(QFileInfo::exists(m_host.MapPath + QStringLiteral("main.c")));
    EXPECT_TRUE(m_runs.empty());
}

// The runner reports failure, so after the one recorded run comes an error box whose text starts
// with the program path.
TEST_F(DevEnvTest, EditorThatDoesNotStartIsReported)
{
    TPlc *plc = AddPlc(ptFbd, QStringLiteral("10.0.0.5"), QStringLiteral("f"));
    m_startWorks = false;
    TFakeDialogs dialogs;
    OpenDevelopmentEnvironment(nullptr, plc, TDevEnvActions{});
    EXPECT_EQ(m_runs.size(), 1u);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, TFakeDialogs::TKind::MessageError);
    EXPECT_TRUE(dialogs.calls[0].text.startsWith(QStringLiteral("Не удалось запустить редактор:\n") + m_fbdEditor));
}

// A second write to an existing file returns true but keeps the first contents. The listing,
// hidden files included, shows nothing such as a temporary file left beside it.
TEST_F(DevEnvTest, WriteFileOnceNeverReplaces)
{
    const QString path = m_host.MapPath + QStringLiteral("f.txt");
    EXPECT_TRUE(WriteFileOnce(path, "first"));
    EXPECT_TRUE(WriteFileOnce(path, "second"));
    EXPECT_EQ(ReadAll(path), "first");
    EXPECT_EQ(QDir(m_host.MapPath).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("f.txt")});
}
