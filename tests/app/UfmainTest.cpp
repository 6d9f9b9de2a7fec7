/*
 * Tests the main window against a temporary documents folder: startup and the automatic project,
 * opening and saving projects from ini files, closing with its questions, map commands, the
 * password prompt and the shutdown order. Each test writes settings and project files first, then
 * calls Start(), because the window reads them while it is being built. TFakeDialogs records every
 * message and question and gives the queued answers. TFakeWindowList logs the calls made on each
 * registered kind of window list into one shared list. TearDown destroys the window first and then
 * resets the global state, so the next test begins as a first start.
 */
#include <gtest/gtest.h>

#include "charts/Formchartlist.h"
#include "charts/Ufchartview.h"
#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "maps/Mapslist.h"
#include "maps/Ufnewmap.h"
#include "maps/Ufrmap.h"
#include "maps/Ufselmap.h"
#include "maps/Unstack.h"
#include "plc/Plc.h"
#include "shell/Codepage.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/Settings.h"
#include "app/Ufmain.h"
#include "shell/Ufnewproj.h"
#include "shell/Ufviewtext.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

using kortest::ReadAll;
using kortest::TFakeDialogs;
using kortest::WaitUntil;
using kortest::WriteAll;

// Records the calls the main window makes on one kind of window list.
struct TLog
{
    // Entries are kept in the order they were made, as "Name.Action", so one QStringList
    // comparison checks the whole order across all kinds.
    QStringList calls;
};

// Stands in for one kind of registered window list. Each override only logs its call, so no real
// window is saved, restored or closed.
class TFakeWindowList : public TProjectWindowList
{
public:
    TFakeWindowList(TLog &log, QString name) : m_log(log), m_name(std::move(name)) {}
    void SaveState() override { m_log.calls << m_name + QStringLiteral(".Save"); }
    void Restore() override { m_log.calls << m_name + QStringLiteral(".Restore"); }
    void CloseAll() override { m_log.calls << m_name + QStringLiteral(".Close"); }
    void ProjectLoaded() override { m_log.calls << m_name + QStringLiteral(".Loaded"); }

private:
    // All the fakes write into the fixture's m_log. m_log is declared before m_lists, so it is
    // destroyed after them.
    TLog &m_log;
    QString m_name;
};

// One map for WriteProject: its folder under the project, its name (stored in ANSI) and how many
// controllers it holds.
struct TMapDef
{
    QString folder;
    QString name;
    int plcs = 0;  // FBD controllers on unreachable loopback addresses
};

// A temporary documents folder: the data root is <it>/KorPlcStudio/, as on a
// first start. Every test makes its own main window.
class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_docs.isValid());
        // The lambda captures this. TearDown resets the source before m_docs is destroyed.
        SetDocumentsDirSource([this] { return m_docs.path(); });
        // The data root and project name are cleared, so they are worked out again from the new
        // documents folder.
        SetDataRootDir(QString());
        SetCurrentProjectName(QString());
        TMapsList::SetModified(false);
    }
    void TearDown() override
    {
        // The window is destroyed first, while the window lists are still registered and the ini
        // files still open, so its closing path can reach them.
        m_form.reset();
        // Unregistering every kind before m_lists is freed means no registration is left pointing
        // at a freed fake.
        for (int k = 0; k < int(TWindowListKind::Count); ++k)
            RegisterWindowList(TWindowListKind(k), nullptr);
        // Maps, ini files and the documents source are global. They are cleared so the next test
        // starts as a first start.
        MapsList.Clear();
        CloseParamsIni();
        CloseSettingsIni();
        SetDocumentsDirSource({});
        SetDataRootDir(QString());
        SetCurrentProjectName(QString());
    }

    QString Root() const { return m_docs.path() + QStringLiteral("/KorPlcStudio/"); }
    QString Projects() const { return Root() + QStringLiteral("Projects/"); }

    void Start()
    {
        // All the startup work happens in the constructor, and the global FormKorPlcMain must then
        // point at this window.
        m_form = std::make_unique<TFormKorPlcMain>();
        ASSERT_EQ(FormKorPlcMain, m_form.get());
    }

    // Settings of a later start: the stored project name and more.
    void WriteSettings(const QByteArray &setup)
    {
        // The root folder is made first, so the settings file has a folder to be written into.
        ASSERT_TRUE(QDir().mkpath(Root()));
        ASSERT_TRUE(WriteAll(Root() + "KorPlcStudio.ini", "[Setup]\r\n" + setup));
    }

    void WriteProject(const QString &project, const QList<TMapDef> &maps, QByteArray mapsSection = {})
    {
        const QString dir = Projects() + project + "/";
        ASSERT_TRUE(QDir().mkpath(dir));
        // A fixed PROJECT section with empty text fields. The tests only vary the maps.
        QByteArray ini = "[PROJECT]\r\nDisplayName=\r\nUser=\r\nCreated=\r\nVersion=1.0\r\nDescription=\r\nPict=0\r\n";
        // A mapsSection passed in replaces the generated one. Tests can then write gaps or bad
        // folder names while every listed map still gets its folder.
        if (mapsSection.isEmpty()) {
            mapsSection = "[MAPS]\r\n";
            for (int i = 0; i < maps.size(); ++i)
                mapsSection += QByteArray::number(i) + "=" + StringToAnsi(maps[i].folder) + "\r\n";
        }
        ASSERT_TRUE(WriteAll(dir + "project.ini", ini + mapsSection));
        // The counter is static, so it keeps counting across calls and tests in one run and each
        // controller gets another last octet. For example, a count of 250 gives 250 % 250 + 1 = 1,
        // so the octet stays in 1..250.
        static int nextAddress = 1;
        for (const TMapDef &map : maps) {
            ASSERT_TRUE(QDir().mkpath(dir + map.folder));
            QByteArray text = "[MAP]\r\nName=" + StringToAnsi(map.name) + "\r\n";
            for (int p = 0; p < map.plcs; ++p) {
                const int n = nextAddress++ % 250 + 1;
                // PLC sections are numbered from 0 within each map. X steps by 10 so the icons do
                // not share a spot.
                text += "[PLC" + QByteArray::number(p) + "]\r\nName=P" + QByteArray::number(p) + "\r\nIP=127.0.200."
                        + QByteArray::number(n) + "\r\nType=FBD\r\nActive=1\r\nX=" + QByteArray::number(10 * p)
                        + "\r\nY=10\r\n";
            }
            ASSERT_TRUE(WriteAll(dir + map.folder + "/map.ini", text));
        }
    }

    // Fake window lists for every kind, logging into m_log.
    void RegisterFakeLists()
    {
        // names[k] labels the kind whose value is k, so the array must follow the enum's order and
        // have an entry for each of the Count kinds.
        const char *names[] = {"Charts", "Fbd", "FbdEvents", "CScriptVars", "NetVars", "Kor", "RecordViewer"};
        for (int k = 0; k < int(TWindowListKind::Count); ++k) {
            // The unique_ptrs in m_lists keep each fake alive while it is registered, until
            // TearDown unregisters them.
            m_lists.push_back(std::make_unique<TFakeWindowList>(m_log, QString::fromLatin1(names[k])));
            RegisterWindowList(TWindowListKind(k), m_lists.back().get());
        }
    }

    // The names come in list order, which the tests compare with the expected page order.
    QStringList MapNames() const
    {
        QStringList names;
        for (int i = 0; i < MapsList.Count(); ++i)
            names << MapsList.Get(i)->Name();
        return names;
    }

    // Members are destroyed in reverse order: the window goes first and the temporary folder last,
    // after everything writing into it is gone.
    QTemporaryDir m_docs;
    TLog m_log;
    std::vector<std::unique_ptr<TFakeWindowList>> m_lists;
    TFakeDialogs m_dialogs;
    std::unique_ptr<TFormKorPlcMain> m_form;
};

// Lets the message loop wait once, so that its idle moment comes.
void Idle()
{
    // A 20 ms timer ends a local event loop. Queued events and the window's idle work run
    // meanwhile.
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
}

using kortest::WhenModal;

// The new-map or rename dialog that opens next gets a name and a folder and
// is confirmed.
void AnswerMapDialog(const QString &name, const QString &folder)
{
    // The name and folder are captured by value because the callback runs later, inside the menu
    // command.
    WhenModal([name, folder](QWidget *modal) {
        auto *dialog = qobject_cast<TFormNewMap *>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->EditName->setText(name);
        dialog->EditDir->setText(folder);
        // Clicking create runs the dialog's own checks on the name and folder, as for a user.
        dialog->ButtonCreate->click();
    });
}

TEST_F(MainWindow, FirstStartMakesFoldersSettingsAndAnAutomaticProject)
{
    Start();
    // A first start makes the Log folder, the settings file and "Project 1" with one map "Карта
    // 1". The window title is the project name.
    EXPECT_TRUE(QFileInfo(Root() + "Log").isDir());
    EXPECT_TRUE(QFileInfo(Root() + "KorPlcStudio.ini").isFile());
    EXPECT_TRUE(QFileInfo(Projects() + "Project 1/project.ini").isFile());
    EXPECT_TRUE(QFileInfo(Projects() + "Project 1/Карта 1/map.ini").isFile());
    EXPECT_EQ(CurrentProjectName(), QStringLiteral("Project 1"));
    EXPECT_EQ(m_form->windowTitle(), QStringLiteral("Project 1"));
    EXPECT_EQ(MapNames(), QStringList{QStringLiteral("Карта 1")});
    EXPECT_EQ(m_form->PageControl1->tabText(0), QStringLiteral("Карта 1"));
    EXPECT_FALSE(TMapsList::GetModified());
    EXPECT_EQ(m_form->ProjectInfo.Version, QStringLiteral("1.0"));
    EXPECT_EQ(m_form->ProjectInfo.Description, QStringLiteral("Проект создан автоматически..."));
    EXPECT_EQ(m_form->GetCurrentMap(), MapsList.Get(0));
    EXPECT_EQ(GetActivePageIndex(), 0);

    Idle();  // the idle moment refreshes the status bar
    // Each status bar part counts one thing: maps, then FBD, CScript and KOR controllers.
    EXPECT_EQ(m_form->StatusText(0), QStringLiteral("Всего карт: 1"));
    EXPECT_EQ(m_form->StatusText(1), QStringLiteral("Всего PLC FBD: 0"));
    EXPECT_EQ(m_form->StatusText(2), QStringLiteral("Всего PLC CScript: 0"));
    EXPECT_EQ(m_form->StatusText(3), QStringLiteral("Всего PLC KOR: 0"));
    EXPECT_TRUE(m_dialogs.calls.empty());
}

TEST_F(MainWindow, AutomaticProjectTakesTheNextFreeNumber)
{
    // "Project 1" and "Project 2" are taken as folders, and the stored project is missing, so the
    // automatic project takes the number 3 and no message is shown.
    ASSERT_TRUE(QDir().mkpath(Projects() + "Project 1"));
    ASSERT_TRUE(QDir().mkpath(Projects() + "Project 2"));
    WriteSettings("ProjectName=Gone\r\n");  // its folder is missing: replaced silently
    Start();
    EXPECT_EQ(CurrentProjectName(), QStringLiteral("Project 3"));
    EXPECT_TRUE(m_dialogs.calls.empty());
}

TEST_F(MainWindow, StoredProjectOpensWithItsPage)
{
    WriteProject("Plant", {{"A", "Первая"}, {"B", "Вторая"}, {"C", "Третья"}});
    // Page=1 in the project's params.ini makes the second map the active page on opening.
    ASSERT_TRUE(WriteAll(Projects() + "Plant/params.ini", "[SETUP]\r\nPage=1\r\n"));
    WriteSettings("ProjectName=Plant\r\n");
    Start();
    EXPECT_EQ(MapNames(), (QStringList{"Первая", "Вторая", "Третья"}));
    EXPECT_EQ(GetActivePageIndex(), 1);
    EXPECT_FALSE(TMapsList::GetModified());
    // A nonzero LoadTick marks the delayed window restore as pending (see
    // WindowsComeBackOneSecondAfterTheProjectOpened).
    EXPECT_NE(m_form->LoadTick, 0u);

    // Pages out of range change nothing.
    SetActivePageIndex(5);
    EXPECT_EQ(GetActivePageIndex(), 1);
    SetActivePageIndex(-1);
    EXPECT_EQ(GetActivePageIndex(), 1);
}

TEST_F(MainWindow, StoredPageOutOfRangeLeavesTheLastPageActive)
{
    // Each value is out of range for two maps. Each pass writes the files again and drops the
    // window, so Start reads them afresh, and the last page (index 1) ends up active.
    for (const QByteArray &page : {QByteArray("5"), QByteArray("-1")}) {
        SCOPED_TRACE(page.constData());
        WriteProject("Plant", {{"A", "Первая"}, {"B", "Вторая"}});
        ASSERT_TRUE(WriteAll(Projects() + "Plant/params.ini", "[Setup]\r\nPage=" + page + "\r\n"));
        WriteSettings("ProjectName=Plant\r\n");
        Start();
        EXPECT_EQ(GetActivePageIndex(), 1);
        m_form.reset();
    }
}

TEST_F(MainWindow, MapKeysWithAGapLoadAndSaveWithoutGaps)
{
    // Keys 0, 1 and 3 with no key 2: going by the names expected, loading stops at the gap, so M3
    // is not loaded. Saving then writes keys without a gap.
    WriteProject("Gaps", {{"M0", "Ноль"}, {"M1", "Один"}, {"M3", "Три"}}, "[MAPS]\r\n0=M0\r\n1=M1\r\n3=M3\r\n");
    WriteSettings("ProjectName=Gaps\r\n");
    Start();
    EXPECT_EQ(MapNames(), (QStringList{"Ноль", "Один"}));
    ASSERT_TRUE(m_form->SaveProject());
    const QByteArray saved = ReadAll(Projects() + "Gaps/project.ini");
    EXPECT_TRUE(saved.endsWith("[MAPS]\r\n0=M0\r\n1=M1\r\n")) << saved.constData();
}

TEST_F(MainWindow, SavingTwiceGivesIdenticalFiles)
{
    // Map A gets two controllers, so its map.ini holds PLC sections whose output must also repeat
    // byte for byte.
    WriteProject("Twice", {{"A", "Первая", 2}, {"B", "Вторая"}});
    WriteSettings("ProjectName=Twice\r\n");
    Start();
    ASSERT_TRUE(m_form->SaveProject());
    const QByteArray project = ReadAll(Projects() + "Twice/project.ini");
    const QByteArray mapA = ReadAll(Projects() + "Twice/A/map.ini");
    ASSERT_FALSE(project.isEmpty());
    ASSERT_TRUE(mapA.contains("127.0.200."));
    ASSERT_TRUE(m_form->SaveProject());
    EXPECT_EQ(ReadAll(Projects() + "Twice/project.ini"), project);
    EXPECT_EQ(ReadAll(Projects() + "Twice/A/map.ini"), mapA);
}

TEST_F(MainWindow, MapFolderNamesFromTheFileStayInsideTheProject)
{
    // A map.ini one level up would be read through "..".
    WriteProject("Safe", {{"Good", "Хорошая"}}, "[MAPS]\r\n0=..\r\n1=.\r\n2=a/b\r\n3=x\\y\r\n4=Good\r\n");
    ASSERT_TRUE(WriteAll(Projects() + "map.ini", "[MAP]\r\nName=Outside\r\n"));
    ASSERT_TRUE(QDir().mkpath(Projects() + "Safe/a/b"));
    // A nested folder really exists with its own map.ini, so it is the name itself that gets it
    // refused, not a missing file.
    ASSERT_TRUE(WriteAll(Projects() + "Safe/a/b/map.ini", "[MAP]\r\nName=Nested\r\n"));
    WriteSettings("ProjectName=Safe\r\n");
    Start();
    EXPECT_EQ(MapNames(), QStringList{QStringLiteral("Хорошая")});
    int refused = 0;
    for (const auto &call : m_dialogs.calls)
        refused += call.kind == TFakeDialogs::TKind::MessageError;
    EXPECT_EQ(refused, 4);

    ASSERT_TRUE(m_form->SaveProject());
    EXPECT_TRUE(ReadAll(Projects() + "Safe/project.ini").endsWith("[MAPS]\r\n0=Good\r\n"));
    // The map.ini one level up stays byte for byte as it was written.
    EXPECT_EQ(ReadAll(Projects() + "map.ini"), QByteArray("[MAP]\r\nName=Outside\r\n"));
}

TEST_F(MainWindow, FailedOpenKeepsTheOpenProjectAndItsFolder)
{
    WriteProject("Mine", {{"A", "Моя"}});
    ASSERT_TRUE(QDir().mkpath(Projects() + "NoFile"));
    WriteSettings("ProjectName=Mine\r\n");
    Start();

    const struct
    {
        const char *name;
        // The expected start of the error text for each failed open; the rest of the text is the
        // path.
        const char *message;
    } kCases[] = {
        {"Missing", "Не найден каталог проекта:\n"},
        {"NoFile", "Не найден файл project.ini:\n"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        m_dialogs.calls.clear();
        // A missing folder, and a folder without project.ini, each fail with one error. The open
        // project and its maps stay as they were.
        EXPECT_FALSE(m_form->OpenProject(QString::fromUtf8(c.name)));
        ASSERT_EQ(m_dialogs.calls.size(), 1u);
        EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::MessageError);
        EXPECT_TRUE(m_dialogs.calls[0].text.startsWith(QString::fromUtf8(c.message)));
        EXPECT_EQ(m_dialogs.calls[0].caption, QStringLiteral("Ошибка"));
        EXPECT_EQ(CurrentProjectName(), QStringLiteral("Mine"));
        EXPECT_EQ(MapNames(), QStringList{QStringLiteral("Моя")});
    }

    // The next save goes into the open project's own folder.
    TMapsList::SetModified(true);
    ASSERT_TRUE(m_form->SaveProject());
    EXPECT_FALSE(QFileInfo::exists(Projects() + "NoFile/project.ini"));
    EXPECT_FALSE(QFileInfo::exists(Projects() + "Missing"));
    EXPECT_TRUE(QFileInfo(Projects() + "Mine/A/map.ini").isFile());
}

TEST_F(MainWindow, ClosingUnchangedAsksNothingAndStoresNameAndPosition)
{
    Start();
    m_form->move(40, 30);
    m_form->resize(900, 600);
    // Closing an unchanged project asks nothing, clears the maps and stores the project name in
    // the settings.
    EXPECT_TRUE(m_form->close());
    EXPECT_TRUE(m_form->IsClosed());
    EXPECT_TRUE(m_dialogs.calls.empty());
    EXPECT_EQ(MapsList.Count(), 0);

    const TFastIni settings(Root() + "KorPlcStudio.ini");
    EXPECT_EQ(settings.ReadString("Setup", "ProjectName", {}), QStringLiteral("Project 1"));
    const TFastIni params(Projects() + "Project 1/params.ini");
    // The window's size goes into the project's params.ini. The default of -5 proves that Page was
    // actually written, as 0.
    EXPECT_EQ(params.ReadInteger("FormKorPlcMain", "Width", 0), 900);
    EXPECT_EQ(params.ReadInteger("FormKorPlcMain", "Height", 0), 600);
    EXPECT_TRUE(params.ValueExists("FormKorPlcMain", "Left"));
    EXPECT_EQ(params.ReadInteger("Setup", "Page", -5), 0);
}

TEST_F(MainWindow, ExitDialogAnswers)
{
    const struct
    {
        const char *name;
        // mrOk ("Не сохранять") asks for a confirmation, so that case makes two dialog calls and
        // the others make one.
        int exit;   // "Сохранить" mrYes, "Отмена" mrCancel, "Не сохранять" mrOk
        int exit1;  // the confirmation: mrOk "Да"
        bool closes;
        bool saved;
    } kCases[] = {
        {"save", mrYes, mrNone, true, true},
        {"cancel", mrCancel, mrNone, false, false},
        {"discard, confirmed", mrOk, mrOk, true, false},
        {"discard, not confirmed", mrOk, mrCancel, false, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        Start();
        const QString mapFile = Projects() + "Project 1/Карта 1/map.ini";
        // Stale content on disk shows whether closing saved the map: only a save replaces it.
        ASSERT_TRUE(WriteAll(mapFile, "[MAP]\r\nName=stale\r\n"));
        TMapsList::SetModified(true);
        m_dialogs.calls.clear();
        m_dialogs.exitAnswers = {c.exit};
        m_dialogs.exit1Answers = {c.exit1};

        EXPECT_EQ(m_form->close(), c.closes);
        EXPECT_EQ(m_form->IsClosed(), c.closes);
        ASSERT_FALSE(m_dialogs.calls.empty());
        EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::Exit);
        EXPECT_EQ(m_dialogs.calls.size(), c.exit == mrOk ? 2u : 1u);
        EXPECT_EQ(ReadAll(mapFile).contains("stale"), !c.saved);
        if (c.saved) {
            EXPECT_FALSE(TMapsList::GetModified());
        }
        // Discarding answers are queued, so any question asked while the window is destroyed ends
        // without saving.
        m_dialogs.exitAnswers = {mrOk};
        m_dialogs.exit1Answers = {mrOk};
        m_form.reset();
    }
}

TEST_F(MainWindow, ModifiedStaysSetWhenAMapCannotBeSaved)
{
    WriteProject("Broken", {{"A", "Хорошая"}, {"B", "Плохая"}});
    WriteSettings("ProjectName=Broken\r\n");
    Start();
    // A file where map B's folder must be: its folder cannot be made.
    ASSERT_TRUE(QDir(Projects() + "Broken/B").removeRecursively());
    ASSERT_TRUE(WriteAll(Projects() + "Broken/B", "in the way"));
    TMapsList::SetModified(true);
    EXPECT_FALSE(m_form->SaveProject());
    EXPECT_TRUE(TMapsList::GetModified());
    ASSERT_FALSE(m_dialogs.calls.empty());
    EXPECT_TRUE(m_dialogs.calls.back().text.startsWith(QStringLiteral("Не удаётся создать каталог карты:\n")));
    EXPECT_TRUE(QFileInfo(Projects() + "Broken/A/map.ini").isFile()) << "the other maps are still written";

    // "Сохранить" at exit with a failing save keeps the program open.
    m_dialogs.exitAnswers = {mrYes};
    EXPECT_FALSE(m_form->close());
    EXPECT_FALSE(m_form->IsClosed());

    // Once the obstacle is gone, the same save succeeds and clears the modified flag.
    ASSERT_TRUE(QFile::remove(Projects() + "Broken/B"));
    EXPECT_TRUE(m_form->SaveProject());
    EXPECT_FALSE(TMapsList::GetModified());
}

TEST_F(MainWindow, ShutdownStepsRunInOrderAndJoinEveryMapThread)
{
    RegisterFakeLists();
    QStringList &log = m_log.calls;
    // Three maps with 8 controllers each give the 24 counted in the status bar, none of them
    // reachable.
    WriteProject("Busy", {{"A", "Первая", 8}, {"B", "Вторая", 8}, {"C", "Третья", 8}});
    WriteSettings("ProjectName=Busy\r\n");
    Start();
    Idle();
    EXPECT_EQ(m_form->StatusText(1), QStringLiteral("Всего PLC FBD: 24 (доступно: 0)"));
    // Let the threads poll their unreachable controllers for a moment.
    WaitUntil([] { return false; }, std::chrono::milliseconds(300));

    log.clear();
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(m_form->close());
    // Closing joins every map's polling thread and must still finish within 5 s.
    EXPECT_LT(clock.elapsed(), 5000);
    // RecordViewer is only closed. Every other list is saved and then closed, one kind after
    // another, with Kor before NetVars.
    EXPECT_EQ(log, (QStringList{"RecordViewer.Close", "Charts.Save", "Charts.Close", "Fbd.Save", "Fbd.Close",
                                      "FbdEvents.Save", "FbdEvents.Close", "CScriptVars.Save", "CScriptVars.Close",
                                      "Kor.Save", "Kor.Close", "NetVars.Save", "NetVars.Close"}));
    EXPECT_TRUE(MainFormClosing);
    EXPECT_EQ(MapsList.Count(), 0);
    // After the close, the maps are cleared and both ini files are closed.
    EXPECT_EQ(SettingsIni(), nullptr);
    EXPECT_EQ(ParamsIni(), nullptr);
    // Results still queued find no controller.
    QApplication::processEvents();
}

TEST_F(MainWindow, WindowsComeBackOneSecondAfterTheProjectOpened)
{
    RegisterFakeLists();
    QStringList &log = m_log.calls;
    WriteProject("Plant", {{"A", "Первая"}});
    WriteSettings("ProjectName=Plant\r\n");
    Start();
    log.clear();
    // The first timer tick, within a second of opening, restores nothing.
    m_form->Timer1Timer();
    EXPECT_TRUE(log.isEmpty()) << "nothing in the first second";
    EXPECT_NE(m_form->LoadTick, 0u);

    // A second ago; in the clock's first millisecond that would be 0, which
    // means nothing is pending: let the clock pass it first.
    ASSERT_TRUE(WaitUntil([] { return TFormKorPlcMain::TickCount() > 1001; }));
    // LoadTick is set exactly one second back, so the next tick counts as due.
    m_form->LoadTick = TFormKorPlcMain::TickCount() - 1000;
    m_form->Timer1Timer();
    EXPECT_EQ(m_form->LoadTick, 0u);
    // The lists are restored in this order and LoadTick drops to 0. "Loaded" comes later, which is
    // why the test waits for Charts.Loaded.
    EXPECT_EQ(log, (QStringList{"Charts.Restore", "Fbd.Restore", "FbdEvents.Restore", "CScriptVars.Restore",
                                      "NetVars.Restore", "Kor.Restore"}));
    EXPECT_TRUE(WaitUntil([&] { return log.contains("Charts.Loaded"); }));
    log.clear();
    // With LoadTick at 0, a further tick restores nothing again.
    m_form->Timer1Timer();
    QApplication::processEvents();
    EXPECT_TRUE(log.isEmpty()) << "only once";
}

TEST_F(MainWindow, StartupPasswordIsAskedBeforeTheWindowShows)
{
    for (const bool right : {false, true}) {
        SCOPED_TRACE(right ? "right" : "refused");
        WriteSettings("Pass=secret\r\n");
        Start();
        m_dialogs.calls.clear();
        // The queued answer decides the prompt. FormShow returns whether it was passed, and the
        // window stays hidden either way.
        m_dialogs.passwordAnswers = {right ? mrOk : mrCancel};
        EXPECT_EQ(m_form->FormShow(), right);
        ASSERT_EQ(m_dialogs.calls.size(), 1u);
        EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::Password);
        EXPECT_FALSE(m_form->isVisible());
        EXPECT_EQ(m_form->IsClosed(), !right);
        // A refused password closes the window through the usual closing path.
        if (!right) {
            // The usual closing path ran: the project name is stored.
            const TFastIni settings(Root() + "KorPlcStudio.ini");
            EXPECT_EQ(settings.ReadString("Setup", "ProjectName", {}), QStringLiteral("Project 1"));
        }
        m_form.reset();
        ASSERT_TRUE(QFile::remove(Root() + "KorPlcStudio.ini"));
    }
}

TEST_F(MainWindow, NoPasswordNoPrompt)
{
    Start();
    EXPECT_TRUE(m_form->FormShow());
    EXPECT_TRUE(m_dialogs.calls.empty());
}

TEST_F(MainWindow, SaveAsCarriesTheWindowStateToTheNewFolder)
{
    WriteProject("Old", {{"A", "Первая", 1}});
    ASSERT_TRUE(WriteAll(Projects() + "Old/params.ini", "[FormX]\r\nLeft=7\r\n"));
    ASSERT_TRUE(WriteAll(Projects() + "Old/notes.txt", "stays"));
    WriteSettings("ProjectName=Old\r\n");
    Start();
    WhenModal([](QWidget *) {
        ASSERT_NE(FormNewProj, nullptr);
        // The spaces around the name are trimmed from the project name and the folder name.
        FormNewProj->EditName->setText(QStringLiteral("  Новый  "));
        FormNewProj->ButtonCreate->click();
    });
    m_form->mProjectSaveAsClick();
    EXPECT_EQ(CurrentProjectName(), QStringLiteral("Новый"));
    EXPECT_EQ(m_form->windowTitle(), QStringLiteral("Новый"));
    EXPECT_TRUE(QFileInfo(Projects() + "Новый/project.ini").isFile());
    // Map folders are copied, but other files in the old folder are not.
    EXPECT_TRUE(QFileInfo(Projects() + "Новый/A/map.ini").isFile());
    EXPECT_FALSE(QFileInfo::exists(Projects() + "Новый/notes.txt"));
    ASSERT_NE(ParamsIni(), nullptr);
    // The open params.ini switches to the new folder and keeps the old window state in memory and
    // on disk.
    EXPECT_EQ(ParamsIni()->FileName(), Projects() + "Новый/params.ini");
    EXPECT_EQ(ParamsIni()->ReadInteger("FormX", "Left", 0), 7);
    EXPECT_TRUE(ReadAll(Projects() + "Новый/params.ini").contains("Left=7"));
}

TEST_F(MainWindow, NewProjectReplacesTheOpenOne)
{
    Start();
    TMapsList::SetModified(true);
    // Cancel at the save question stops the new project before its dialog opens.
    m_dialogs.exitAnswers = {mrCancel};
    m_form->mProjectNewClick();
    EXPECT_EQ(CurrentProjectName(), QStringLiteral("Project 1")) << "cancelled at the save question";

    m_dialogs.exitAnswers = {mrOk};  // "Не сохранять"
    WhenModal([](QWidget *) {
        FormNewProj->EditName->setText(QStringLiteral("Второй"));
        FormNewProj->ButtonCreate->click();
    });
    m_form->mProjectNewClick();
    EXPECT_EQ(CurrentProjectName(), QStringLiteral("Второй"));
    // A project made through the dialog gets one map "Карта 1" and, unlike the automatic one, an
    // empty description.
    EXPECT_EQ(MapNames(), QStringList{QStringLiteral("Карта 1")});
    EXPECT_TRUE(QFileInfo(Projects() + "Второй/Карта 1/map.ini").isFile());
    EXPECT_TRUE(m_form->ProjectInfo.Description.isEmpty());
    EXPECT_FALSE(TMapsList::GetModified());
}

// The folder and project.ini agree at every moment: a renamed map is there
// again after leaving without saving.
TEST_F(MainWindow, RenamedMapSurvivesLeavingWithoutSaving)
{
    WriteProject("Plant", {{"A", "Первая"}, {"B", "Вторая", 1}});
    WriteSettings("ProjectName=Plant\r\n");
    Start();
    SetActivePageIndex(1);
    AnswerMapDialog(QStringLiteral("Насосная"), QStringLiteral("Pumps"));
    // Renaming moves the folder and rewrites project.ini at once, without a save.
    m_form->mRenameMapClick();
    ASSERT_EQ(MapsList.Get(1)->Folder(), QStringLiteral("Pumps"));
    EXPECT_TRUE(QFileInfo(Projects() + "Plant/Pumps/map.ini").isFile());
    EXPECT_FALSE(QFileInfo::exists(Projects() + "Plant/B"));
    const QByteArray project = ReadAll(Projects() + "Plant/project.ini");
    EXPECT_TRUE(project.contains("1=Pumps\r\n")) << project.toStdString();
    EXPECT_FALSE(project.contains("=B\r\n"));

    // Leave without saving, start again.
    m_dialogs.exitAnswers = {mrOk};
    m_dialogs.exit1Answers = {mrOk};
    ASSERT_TRUE(m_form->close());
    m_form.reset();
    Start();
    ASSERT_EQ(MapsList.Count(), 2);
    EXPECT_EQ(MapsList.Get(1)->Folder(), QStringLiteral("Pumps"));
    // The new name was not saved; the map and its controller are there.
    EXPECT_EQ(MapsList.Get(1)->Name(), QStringLiteral("Вторая"));
    ASSERT_NE(MapsList.Get(1)->Plcs(), nullptr);
    EXPECT_EQ(MapsList.Get(1)->Plcs()->Count(), 1);
}

// The program gives the map pages the property dialogs of buttons and
// captions: "&Свойства" of both element menus is enabled while it runs.
TEST_F(MainWindow, ElementMenusOfferPropertiesWhileTheProgramRuns)
{
    Start();
    TFrameMap *frame = MapsList.Get(0)->Frame();
    ASSERT_NE(frame, nullptr);
    // Emitting aboutToShow runs the menus' update handlers without showing the menus.
    emit frame->ButtonPopupMenu->aboutToShow();
    emit frame->CaptionPopupMenu->aboutToShow();
    EXPECT_TRUE(frame->pmButtonProperty->isEnabled());
    EXPECT_TRUE(frame->pmCapProperty->isEnabled());
}

// A map that holds something is deleted only after a question; "Нет"
// keeps it.
TEST_F(MainWindow, DeletingAMapWithContentAsksFirst)
{
    WriteProject("Plant", {{"A", "Первая"}, {"B", "Вторая", 2}, {"C", "Пустая"}});
    WriteSettings("ProjectName=Plant\r\n");
    Start();
    // Picks a row in the map choice dialog and confirms it with OK.
    const auto deleteMap = [&](int index) {
        WhenModal([index](QWidget *modal) {
            auto *dialog = qobject_cast<TFormSelMap *>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->ListBox1->setCurrentRow(index);
            dialog->ButtonOk->click();
        });
        m_form->mDeleteMapClick();
    };

    m_dialogs.calls.clear();
    // "Нет" to the question keeps the map, which holds two controllers.
    m_dialogs.yesNoAnswers = {false};
    deleteMap(1);
    ASSERT_EQ(m_dialogs.calls.size(), 1u);
    EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::YesNo);
    EXPECT_TRUE(m_dialogs.calls[0].text.contains(QStringLiteral("контроллеров: 2")))
        << m_dialogs.calls[0].text.toStdString();
    EXPECT_EQ(MapNames(), (QStringList{"Первая", "Вторая", "Пустая"}));

    m_dialogs.yesNoAnswers = {true};
    deleteMap(1);
    EXPECT_EQ(MapNames(), (QStringList{"Первая", "Пустая"}));

    // An empty map goes without a question.
    m_dialogs.calls.clear();
    // The map "Пустая" holds nothing, so it is deleted with no question at all.
    deleteMap(1);
    EXPECT_TRUE(m_dialogs.calls.empty());
    EXPECT_EQ(MapNames(), QStringList{"Первая"});
}

// An undo step's element that stands still and is never restored.
class TStillElement : public TUndoElement
{
public:
    // Always reports position 0,0. Restore and Remove do nothing, and SameAs matches only itself,
    // so one entry marks one step without touching any map.
    bool GetPos(int &left, int &top) const override
    {
        left = top = 0;
        return true;
    }
    void SetPos(int, int) override {}
    bool CheckRestore() override { return true; }
    void Restore() override {}
    void Remove() override {}
    bool SameAs(const TUndoElement &other) const override { return &other == this; }
};

// A map of buttons and captions alone is the user's work too: it goes only
// after a question that counts them and names the files of the user's own
// that "Удалить каталог карты" would take with it. "Нет" keeps the map, its
// folder and the undo history.
TEST_F(MainWindow, DeletingAMapOfButtonsAndCaptionsAsksAndKeepsHistoryUntilConfirmed)
{
    WriteProject("Plant", {{"A", "Первая"}, {"B", "Пульт"}});
    const QString folder = Projects() + "Plant/B/";
    // Two buttons and one caption, in ANSI. Журнал.txt is a file of the user's own in the map's
    // folder.
    ASSERT_TRUE(WriteAll(folder + "map.ini",
                         StringToAnsi(QStringLiteral(
                             "[MAP]\r\nName=Пульт\r\n"
                             "[Btn0]\r\nCaption=Пуск\r\nX=20\r\nY=30\r\nW=120\r\nH=40\r\nA0=4;Котёл;;0;\r\n"
                             "[Btn1]\r\nCaption=Стоп\r\nX=20\r\nY=80\r\nW=120\r\nH=40\r\n"
                             "[Cap0]\r\nCaption=Насосы\r\nX=200\r\nY=30\r\nW=100\r\nH=20\r\n"))));
    ASSERT_TRUE(WriteAll(folder + "Журнал.txt", "записи оператора"));
    WriteSettings("ProjectName=Plant\r\n");
    Start();
    ASSERT_EQ(MapNames(), (QStringList{"Первая", "Пульт"}));

    // One step holding one entry. historyKept shows whether deleting the map has cleared that step
    // yet.
    UndoStack.BeginStep(ukCreate);
    UndoStack.Add(std::make_unique<TStillElement>());
    UndoStack.EndStep();
    const int step = UndoStack.Current() - 1;
    ASSERT_GE(step, 0);
    const auto historyKept = [step] { return UndoStack.Step(step).Entries.size() == 1; };

    const auto deleteMap = [&](bool withFolder) {
        WhenModal([withFolder](QWidget *modal) {
            auto *dialog = qobject_cast<TFormSelMap *>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->ListBox1->setCurrentRow(1);
            dialog->CheckBoxDeleteDir->setChecked(withFolder);
            dialog->ButtonOk->click();
        });
        m_form->mDeleteMapClick();
    };

    // Both answers are "Нет". The list of foreign files appears only when deleting the folder is
    // checked.
    for (const bool withFolder : {false, true}) {
        SCOPED_TRACE(withFolder ? "with its folder" : "folder kept");
        m_dialogs.calls.clear();
        m_dialogs.yesNoAnswers = {false};
        deleteMap(withFolder);
        ASSERT_EQ(m_dialogs.calls.size(), 1u);
        const QString question = m_dialogs.calls[0].text;
        EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::YesNo);
        EXPECT_TRUE(question.contains(QStringLiteral("кнопок: 2"))) << question.toStdString();
        EXPECT_TRUE(question.contains(QStringLiteral("надписей: 1"))) << question.toStdString();
        EXPECT_EQ(question.contains(QStringLiteral("не относятся к карте (1):\n  Журнал.txt")), withFolder)
            << question.toStdString();
        EXPECT_EQ(MapNames(), (QStringList{"Первая", "Пульт"}));
        EXPECT_TRUE(QFileInfo(folder + "Журнал.txt").isFile());
        EXPECT_TRUE(historyKept()) << "the history is cleared only once the user said yes";
    }

    // Confirming with the folder checked removes the map, its whole folder and the history.
    m_dialogs.yesNoAnswers = {true};
    deleteMap(true);
    EXPECT_EQ(MapNames(), QStringList{"Первая"});
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(UndoStack.Step(step).Entries.empty());
}

TEST_F(MainWindow, MapCommandsAddRenameAndDelete)
{
    Start();
    // A new map becomes the active page and marks the project changed; saving then writes its
    // folder.
    AnswerMapDialog(QStringLiteral("Карта 2"), QStringLiteral("Map2"));
    m_form->mCreateNewMapClick();
    EXPECT_EQ(MapNames(), (QStringList{"Карта 1", "Карта 2"}));
    EXPECT_EQ(GetActivePageIndex(), 1);
    EXPECT_TRUE(TMapsList::GetModified());
    ASSERT_TRUE(m_form->SaveProject());
    EXPECT_TRUE(QFileInfo(Projects() + "Project 1/Map2/map.ini").isFile());
    Idle();
    EXPECT_EQ(m_form->StatusText(0), QStringLiteral("Всего карт: 2"));

    // Rename the active map and its folder.
    AnswerMapDialog(QStringLiteral("Насосная"), QStringLiteral("Pumps"));
    m_form->mRenameMapClick();
    EXPECT_EQ(m_form->PageControl1->tabText(1), QStringLiteral("Насосная"));
    EXPECT_EQ(MapsList.Get(1)->Folder(), QStringLiteral("Pumps"));
    EXPECT_TRUE(QFileInfo(Projects() + "Project 1/Pumps/map.ini").isFile());
    EXPECT_FALSE(QFileInfo::exists(Projects() + "Project 1/Map2"));

    // Delete it with its folder: gone at once, also unsaved.
    WhenModal([](QWidget *modal) {
        auto *dialog = qobject_cast<TFormSelMap *>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Выберите карту, которую нужно удалить"));
        EXPECT_FALSE(dialog->CheckBoxDeleteDir->isHidden());
        dialog->ListBox1->setCurrentRow(1);
        dialog->CheckBoxDeleteDir->setChecked(true);
        // done(mrOk) ends the dialog directly with that result, skipping its OK button.
        dialog->done(mrOk);
    });
    m_form->mDeleteMapClick();
    EXPECT_EQ(MapNames(), QStringList{QStringLiteral("Карта 1")});
    EXPECT_FALSE(QFileInfo::exists(Projects() + "Project 1/Pumps"));
    EXPECT_TRUE(QFileInfo(Projects() + "Project 1/project.ini").isFile());
    EXPECT_TRUE(TMapsList::GetModified());
}

// "Окно / Записи ..." with the record viewer in the task bar brings that
// viewer back to the front, as large as it was before.
TEST_F(MainWindow, RecordsCommandBringsTheMinimizedViewerBack)
{
    // The command is there once the program's main() made the chart list.
    InstallChartWindows();
    // The destructor frees the chart windows even when an ASSERT ends the test early.
    struct TChartWindowsGuard
    {
        ~TChartWindowsGuard() { CloseAllAndFreeChartWindows(); }
    } chartWindows;
    Start();
    ASSERT_TRUE(m_form->mRec->isEnabled());
    m_form->mRec->trigger();
    // The QPointer turns null if the viewer is deleted.
    const QPointer<TFormChartView> viewer = FormChartView;
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    // Minimized alone, and minimized over maximized. The command must bring the viewer back and
    // keep it maximized only in the second case.
    for (const Qt::WindowStates state : {Qt::WindowStates(Qt::WindowMinimized), Qt::WindowMaximized | Qt::WindowMinimized}) {
        viewer->setWindowState(state);
        m_form->mRec->trigger();
        // As the window system answers it, before the next command.
        QCoreApplication::processEvents();
        ASSERT_EQ(FormChartView, viewer) << "no second viewer";
        EXPECT_TRUE(viewer->isVisible());
        EXPECT_FALSE(viewer->isMinimized());
        EXPECT_EQ(viewer->isMaximized(), state.testFlag(Qt::WindowMaximized));
    }
    viewer->close();
}

// "Выход" ends the program: a log viewer, which belongs to no window list,
// goes with the main window instead of keeping the process running.
TEST_F(MainWindow, ExitClosesTheWindowsOutsideTheListsAndTheProgramEnds)
{
    Start();
    m_form->show();
    const QString log = m_docs.filePath("plc.log");
    ASSERT_TRUE(WriteAll(log, "line\r\n"));
    // The viewer has the main window as its parent, and the QPointer shows whether it was deleted.
    const QPointer<TFormViewText> viewer = new TFormViewText(m_form.get(), log, QStringLiteral("Лог"), false);
    viewer->show();

    m_form->mExitClick();
    // Processing events lets the closes that were posted during exit take effect.
    QCoreApplication::processEvents();

    EXPECT_TRUE(m_form->IsClosed());
    // The viewer may be deleted or only hidden; either way it must no longer be visible.
    EXPECT_TRUE(viewer.isNull() || !viewer->isVisible());
    // Qt ends its event loop when the last window has closed.
    for (const QWidget *window : QApplication::topLevelWidgets())
        EXPECT_FALSE(window->isVisible()) << window->objectName().toStdString();
}

} // namespace
