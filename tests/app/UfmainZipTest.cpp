/*
 * Tests for the main window's ZIP export and import commands and its update download, run against
 * a temporary documents folder, a fake dialog layer that replays queued answers, a local HTTP
 * server, and injected hooks for URL opening and program end. The fixture points every global
 * location and hook at test-owned values before it builds the form, and undoes them after
 * destroying it, so no test sees another's project, settings or handlers. Modal dialogs that the
 * fakes do not cover, such as the new-project dialog, are driven by callbacks registered with
 * WhenModal before the command that opens them. The update tests add a download form on top of the
 * same fixture.
 */
#include <gtest/gtest.h>

#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "maps/Mapslist.h"
#include "shell/HttpTestServer.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/Httpfetch.h"
#include "shell/Settings.h"
#include "shell/SettingsUi.h"
#include "shell/Tdatetime.h"
#include "app/Ufmain.h"
#include "shell/Ufnewproj.h"
#include "shell/Ufupgrade.h"
#include "shell/Ufupgradeload.h"
#include "shell/Zipproject.h"
#include "shell/Zipread.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QCoreApplication>
#include <QEvent>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <memory>

namespace {

using kortest::ReadAll;
using kortest::TCannedAnswer;
using kortest::TFakeDialogs;
using kortest::THttpTestServer;
using kortest::WaitUntil;
using kortest::WhenModal;
using kortest::WriteAll;
using zipread_detail::SetFreeSpaceProbe;
using zipread_detail::TFreeSpace;
using namespace std::chrono_literals;

// The main window on a data root in a temporary documents folder, with a
// project "Станция" open.
class MainZip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_docs.isValid());
        // The documents folder comes from this callback, so all project paths land inside the
        // temporary directory that is removed after each test.
        SetDocumentsDirSource([this] { return m_docs.path(); });
        // Clearing the data root and the current project name drops any value left by an earlier
        // test in the same process.
        SetDataRootDir(QString());
        SetCurrentProjectName(QString());
        TMapsList::SetModified(false);
        // mkpath creates the project folder and its map subfolder in one call and returns false on
        // failure, which stops the test here.
        ASSERT_TRUE(QDir().mkpath(Projects() + "Станция/Карта 1"));
        ASSERT_TRUE(WriteAll(Projects() + "Станция/project.ini",
                             "[PROJECT]\r\nDisplayName=\r\nUser=\r\nCreated=\r\nVersion=1.0\r\nDescription=\r\n"
                             "Pict=0\r\n[MAPS]\r\n0=\xca\xe0\xf0\xf2\xe0 1\r\n"));
        ASSERT_TRUE(WriteAll(Projects() + "Станция/Карта 1/map.ini", "[MAP]\r\nName=\xca\xe0\xf0\xf2\xe0 1\r\n"));
        // UpdateHost names the local test server, so the update commands fetch from it and never
        // from a real host.
        ASSERT_TRUE(WriteAll(Root() + "KorPlcStudio.ini",
                             "[Setup]\r\nProjectName=\xd1\xf2\xe0\xed\xf6\xe8\xff\r\nUpdateHost="
                                 + m_server.Host().toLatin1() + "\r\n"));
        // URLs are recorded instead of launched, and true reports success to the caller.
        SetUrlOpener([this](const QUrl &url) {
            m_opened << url;
            return true;
        });
        // Program end is only counted, so a test can check that the program would have ended while
        // the test process keeps running.
        SetProgramEndHandler([this] { ++m_programEnds; });
        m_form = std::make_unique<TFormKorPlcMain>();
        ASSERT_EQ(CurrentProjectName(), QStringLiteral("Станция"));
    }
    // The form is destroyed first, and pending DeferredDelete events are delivered next, so
    // objects queued for deletion go away now and do not carry over into the next test. Only after
    // that are the ini files closed and the hooks and globals reset.
    void TearDown() override
    {
        m_form.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MapsList.Clear();
        CloseParamsIni();
        CloseSettingsIni();
        SetUrlOpener({});
        SetProgramEndHandler({});
        // Restores the stall timeout to this value in case a test changed it.
        SetHttpStallTimeout(30000);
        SetDocumentsDirSource({});
        SetDataRootDir(QString());
        SetCurrentProjectName(QString());
    }

    // Both paths end in a slash, so callers append file and folder names directly.
    QString Root() const { return m_docs.path() + QStringLiteral("/KorPlcStudio/"); }
    QString Projects() const { return Root() + QStringLiteral("Projects/"); }

    // The new-project dialog that opens next: its proposal is recorded, then
    // name is typed and confirmed (an empty name cancels).
    void AnswerProjectName(const QString &name)
    {
        WhenModal([this, name](QWidget *) {
            // The dialog is reached through the global FormNewProj, which must already be set
            // while it is modal.
            ASSERT_NE(FormNewProj, nullptr);
            m_proposal = FormNewProj->EditName->text();
            if (name.isEmpty()) {
                FormNewProj->ButtonCancel->click();
                return;
            }
            FormNewProj->EditName->setText(name);
            FormNewProj->ButtonCreate->click();
        });
    }

    // Owns the documents folder; it and every file the tests create are removed when the fixture
    // is destroyed.
    QTemporaryDir m_docs;
    THttpTestServer m_server;
    // Answers file choosers, questions and message boxes from per-kind queues and records each
    // call with its text, caption and owner.
    TFakeDialogs m_dialogs;
    std::unique_ptr<TFormKorPlcMain> m_form;
    // Every URL handed to the opener, in call order.
    QList<QUrl> m_opened;
    int m_programEnds = 0;
    // The name the new-project dialog proposed before AnswerProjectName typed over it.
    QString m_proposal;
};

TEST_F(MainZip, TheThreeCommandsAreThere)
{
    // The action's text is streamed into the failure message so a failure names the action that
    // was disabled.
    for (QAction *action : {m_form->mProjectExportZip, m_form->mProjectImportZip, m_form->mCheckUpdate})
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
}

TEST_F(MainZip, ExportProposesTheNameAndDateAndPacksWhatIsOnDisk)
{
    // With the clock fixed at 5 March 2025, 23:59:30, the proposed name is the project name plus
    // day, month and year: "Станция_05_03_2025". The test checks only the end of the path because
    // the chooser receives a full path.
    const TScopedNowClock clock([] { return QDateTime(QDate(2025, 3, 5), QTime(23, 59, 30)); });
    TMapsList::SetModified(true);
    const QString zip = m_docs.path() + "/Станция_05_03_2025.zip";
    m_dialogs.saveFileAnswers = {zip};
    m_form->mProjectExportZipClick();
    const auto asked = m_dialogs.CallsOf(TFakeDialogs::TKind::SaveFile);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].text.endsWith(QStringLiteral("/Станция_05_03_2025"))) << asked[0].text.toStdString();
    EXPECT_TRUE(QFileInfo(zip).isFile());
    // The modified flag is still set after export, which shows the export did not save first.
    EXPECT_TRUE(TMapsList::GetModified()) << "nothing was saved first";
    EXPECT_TRUE(m_dialogs.CallsOf(TFakeDialogs::TKind::MessageError).empty());

    // Imported back, the project is the one on disk.
    AnswerProjectName(QStringLiteral("Вторая"));
    m_dialogs.fileAnswers = {zip};
    // Answering no to the open question leaves the import on disk under the typed name, and that
    // copy is what gets compared.
    m_dialogs.yesNoAnswers = {false};
    m_form->mProjectImportZipClick();
    EXPECT_EQ(ReadAll(Projects() + "Вторая/project.ini"), ReadAll(Projects() + "Станция/project.ini"));
}

// Unsaved changes are not saved first and nothing is asked: the archive
// holds the project as it was last saved.
TEST_F(MainZip, ExportOfUnsavedChangesPacksTheLastSaveAndAsksNothing)
{
    const QByteArray stored = ReadAll(Projects() + "Станция/Карта 1/map.ini");
    TMapsList::SetModified(true);
    const QString zip = m_docs.path() + "/unsaved.zip";
    m_dialogs.saveFileAnswers = {zip};
    m_form->mProjectExportZipClick();
    // Every recorded dialog is the save chooser, so no save question and no message appeared.
    for (const auto &call : m_dialogs.calls)
        EXPECT_EQ(call.kind, TFakeDialogs::TKind::SaveFile) << call.text.toStdString();
    EXPECT_TRUE(TMapsList::GetModified());
    EXPECT_EQ(ReadAll(Projects() + "Станция/Карта 1/map.ini"), stored);
    QTemporaryDir unpacked;
    // Unpacking into a folder named "p" lets the test read the archived map.ini and compare it
    // with the stored bytes.
    ASSERT_TRUE(ImportZipAsFolder(zip, unpacked.path(), QStringLiteral("p")));
    EXPECT_EQ(ReadAll(unpacked.path() + "/p/Карта 1/map.ini"), stored);
}

TEST_F(MainZip, ImportProposesTheArchiveNameAndAsksBeforeOpening)
{
    ASSERT_TRUE(ExportFolderToZip(Projects() + "Станция", m_docs.path() + "/plant.zip"));
    AnswerProjectName(QStringLiteral("plant"));
    m_dialogs.fileAnswers = {m_docs.path() + "/plant.zip"};
    m_dialogs.yesNoAnswers = {false};  // "Нет"
    m_form->mProjectImportZipClick();
    // The proposal is the archive's base name: plant.zip gives "plant".
    EXPECT_EQ(m_proposal, QStringLiteral("plant"));
    const auto asked = m_dialogs.CallsOf(TFakeDialogs::TKind::YesNo);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, QStringLiteral("Открыть проект \"plant\" ?"));
    EXPECT_EQ(asked[0].caption, QStringLiteral("Внимание"));
    EXPECT_EQ(CurrentProjectName(), QStringLiteral("Станция")) << "\"Нет\" keeps the open project";
    EXPECT_TRUE(QFileInfo(Projects() + "plant/Карта 1/map.ini").isFile()) << "the imported one stays on disk";

    // "Да" opens it, after the question about unsaved changes.
    ASSERT_TRUE(ExportFolderToZip(Projects() + "Станция", m_docs.path() + "/plant2.zip"));
    // With unsaved changes, answering yes to the open question brings up the save question.
    // mrCancel there stops the open, so the current project does not change.
    TMapsList::SetModified(true);
    AnswerProjectName(QStringLiteral("Завод"));
    m_dialogs.fileAnswers = {m_docs.path() + "/plant2.zip"};
    m_dialogs.yesNoAnswers = {true};
    m_dialogs.exitAnswers = {mrCancel};
    m_form->mProjectImportZipClick();
    EXPECT_EQ(CurrentProjectName(), QStringLiteral("Станция")) << "the save question was cancelled";
    // With mrOk given to the save question, the open goes ahead and the window title follows the
    // new project.
    m_dialogs.exitAnswers = {mrOk};
    AnswerProjectName(QStringLiteral("Завод 2"));
    m_dialogs.fileAnswers = {m_docs.path() + "/plant2.zip"};
    m_dialogs.yesNoAnswers = {true};
    m_form->mProjectImportZipClick();
    EXPECT_EQ(CurrentProjectName(), QStringLiteral("Завод 2"));
    EXPECT_EQ(m_form->windowTitle(), QStringLiteral("Завод 2"));
}

// Counts the paint events its widget gets.
class TPaintCounter : public QObject
{
public:
    // The filter returns false, so paint events still reach the widget; they are only counted.
    explicit TPaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Unpacking holds the program for seconds: before it starts, the name dialog
// has left the screen, what it covered has been painted again and the
// pointer is the hourglass, which goes before the question.
TEST_F(MainZip, NameDialogLeavesTheScreenBeforeTheUnpacking)
{
    ASSERT_TRUE(ExportFolderToZip(Projects() + "Станция", m_docs.path() + "/plant.zip"));
    m_form->show();
    QCoreApplication::processEvents();
    const TPaintCounter counter(m_form.get());
    int paintsAtClose = -1;
    // Right after the dialog is confirmed, update() queues a paint and the current count is noted.
    // A higher count at unpacking time shows the event loop painted the window between the dialog
    // closing and the unpacking.
    WhenModal([&](QWidget *) {
        ASSERT_NE(FormNewProj, nullptr);
        FormNewProj->EditName->setText(QStringLiteral("plant"));
        FormNewProj->ButtonCreate->click();
        // The window system asks for the area the dialog leaves.
        m_form->update();
        paintsAtClose = counter.paints;
    });
    bool unpacked = false;
    bool dialogShown = true;
    bool repainted = false;
    Qt::CursorShape pointer = Qt::ArrowCursor;
    // The free-space probe runs when unpacking starts. It captures the screen state at that
    // moment, then reports 2^40 bytes free so the space check never stops the import.
    SetFreeSpaceProbe([&](const QString &) {
        unpacked = true;
        dialogShown = false;
        // dialogShown ends true only if some top-level new-project dialog is still visible.
        for (QWidget *window : QApplication::topLevelWidgets())
            dialogShown = dialogShown || (qobject_cast<TFormNewProj *>(window) && window->isVisible());
        repainted = paintsAtClose >= 0 && counter.paints > paintsAtClose;
        pointer = QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor;
        return std::optional<TFreeSpace>(TFreeSpace::Bytes(quint64(1) << 40));
    });
    // Resets the probe when the scope ends, including after an early return from a failed ASSERT,
    // so later tests get the normal probe.
    const struct TProbeReset {
        ~TProbeReset() { SetFreeSpaceProbe({}); }
    } probeReset;
    m_dialogs.fileAnswers = {m_docs.path() + "/plant.zip"};
    m_dialogs.yesNoAnswers = {false};
    m_form->mProjectImportZipClick();
    ASSERT_TRUE(unpacked);
    EXPECT_FALSE(dialogShown);
    EXPECT_TRUE(repainted) << "the main window was not painted again before the unpacking";
    EXPECT_EQ(pointer, Qt::WaitCursor);
    // The hourglass seen during unpacking must be gone afterwards, and the yes/no question asked
    // exactly once.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(m_dialogs.CallsOf(TFakeDialogs::TKind::YesNo).size(), 1u);
    EXPECT_TRUE(QFileInfo(Projects() + "plant/Карта 1/map.ini").isFile());
}

TEST_F(MainZip, FailuresAreShownAndChangeNothing)
{
    // The file starts with the ZIP local-header signature, but no valid archive follows, so the
    // failure happens while reading the archive and not at the type check.
    ASSERT_TRUE(WriteAll(m_docs.path() + "/broken.zip", "PK\x03\x04 not really an archive"));
    AnswerProjectName(QStringLiteral("Сломанный"));
    m_dialogs.fileAnswers = {m_docs.path() + "/broken.zip"};
    m_form->mProjectImportZipClick();
    auto errors = m_dialogs.CallsOf(TFakeDialogs::TKind::MessageError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].text.startsWith(QStringLiteral("Не удалось импортировать проект из ZIP файла:\n")));
    EXPECT_TRUE(m_dialogs.CallsOf(TFakeDialogs::TKind::YesNo).empty());
    // A failed import leaves no project folder behind under the typed name.
    EXPECT_FALSE(QFileInfo::exists(Projects() + "Сломанный"));

    m_dialogs.calls.clear();
    // The chosen path lies in a folder that does not exist, so writing the archive fails.
    m_dialogs.saveFileAnswers = {m_docs.path() + "/no/such/folder/x.zip"};
    m_form->mProjectExportZipClick();
    errors = m_dialogs.CallsOf(TFakeDialogs::TKind::MessageError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].text.startsWith(QStringLiteral("Не удалось экспортировать проект в ZIP файл:\n")));

    // Cancelled choosers do nothing.
    m_dialogs.calls.clear();
    // The answer queues are now empty, and neither command may show an error.
    m_form->mProjectExportZipClick();
    m_form->mProjectImportZipClick();
    EXPECT_TRUE(m_dialogs.CallsOf(TFakeDialogs::TKind::MessageError).empty());
}

TEST_F(MainZip, ExportNamesTheFilesItLeftOut)
{
    // The export is expected to leave out a file named "c:x" and still write the archive. The
    // message then lists the skipped name after a newline at its end.
    ASSERT_TRUE(WriteAll(Projects() + "Станция/c:x", "a name import reads as a drive"));
    const QString zip = m_docs.path() + "/odd.zip";
    m_dialogs.saveFileAnswers = {zip};
    m_form->mProjectExportZipClick();
    EXPECT_TRUE(QFileInfo(zip).isFile());
    const auto errors = m_dialogs.CallsOf(TFakeDialogs::TKind::MessageError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].text.startsWith(QStringLiteral("Проект экспортирован в ZIP файл, но без"))) << errors[0].text.toStdString();
    EXPECT_TRUE(errors[0].text.endsWith(QStringLiteral("\nc:x"))) << errors[0].text.toStdString();
}

// The update: the setup is handed to the opener only once the main window
// may close, and then the program closes the normal way when the user agrees
// to close it for the setup.
class MainUpdate : public MainZip
{
protected:
    // The server answers the setup path with new bytes, and an old copy is written first, so a
    // test can see the file was replaced. The download form is parented to the main window and
    // published through the global FormUpgradeLoad. The wait ends on the first recorded dialog or
    // the first call to the opener.
    void DownloadOnce()
    {
        m_server.answers["/update/korplcstudio/korplcstudiosetup.exe"] = {200, "OK", QByteArray("MZ new setup")};
        ASSERT_TRUE(WriteAll(Root() + "korplcstudiosetup.exe", "MZ old setup"));
        auto *load = new TFormUpgradeLoad(m_form.get());
        FormUpgradeLoad = load;
        load->show();
        load->DownloadAndRunSetup();
        ASSERT_TRUE(WaitUntil([this] { return !m_dialogs.calls.empty() || !m_opened.isEmpty(); }));
    }
};

TEST_F(MainUpdate, CancelledCloseQueryKeepsTheProgramAndTheFile)
{
    TMapsList::SetModified(true);
    // mrCancel on the save question stops everything after the download: nothing is opened, the
    // program keeps running, and the form's button becomes "Закрыть".
    m_dialogs.exitAnswers = {mrCancel};
    DownloadOnce();
    EXPECT_EQ(m_dialogs.CallsOf(TFakeDialogs::TKind::Exit).size(), 1u) << "the save question came first";
    EXPECT_TRUE(m_opened.isEmpty());
    EXPECT_FALSE(m_form->IsClosed());
    EXPECT_EQ(m_programEnds, 0);
    EXPECT_EQ(ReadAll(Root() + "korplcstudiosetup.exe"), QByteArray("MZ new setup"));
    ASSERT_NE(FormUpgradeLoad, nullptr);
    EXPECT_EQ(FormUpgradeLoad->ButtonBreak->text(), QStringLiteral("Закрыть"));
}

TEST_F(MainUpdate, ConfirmedCloseQueryStartsTheSetupAndCloses)
{
    TMapsList::SetModified(true);
    m_dialogs.exitAnswers = {mrYes};  // "Сохранить"
    m_dialogs.yesNoAnswers = {true};  // close for the setup
    // The map is changed on disk after the project was loaded. Answering mrYes saves the project
    // over it, so the marker text must be gone afterwards.
    ASSERT_TRUE(WriteAll(Projects() + "Станция/Карта 1/map.ini", "[MAP]\r\nName=changed on disk\r\n"));
    DownloadOnce();
    ASSERT_EQ(m_opened.size(), 1);
    EXPECT_EQ(m_opened.first(), QUrl::fromLocalFile(Root() + "korplcstudiosetup.exe"));
    EXPECT_TRUE(m_form->IsClosed());
    EXPECT_EQ(m_programEnds, 1);
    EXPECT_FALSE(ReadAll(Projects() + "Станция/Карта 1/map.ini").contains("changed on disk")) << "saved first";
    // Once the program has closed, the global download form is cleared.
    EXPECT_EQ(FormUpgradeLoad, nullptr);
}

TEST_F(MainUpdate, DecliningToCloseForTheSetupKeepsTheProgramAndTheFile)
{
    // Without unsaved changes there is no save question. The opener is still called once, and only
    // the question that names the setup path is declined.
    m_dialogs.yesNoAnswers = {false};
    DownloadOnce();
    ASSERT_EQ(m_opened.size(), 1);
    const auto questions = m_dialogs.CallsOf(TFakeDialogs::TKind::YesNo);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].text.contains(Root() + "korplcstudiosetup.exe"));
    EXPECT_FALSE(m_form->IsClosed());
    EXPECT_EQ(m_programEnds, 0);
    EXPECT_EQ(ReadAll(Root() + "korplcstudiosetup.exe"), QByteArray("MZ new setup"));
    ASSERT_NE(FormUpgradeLoad, nullptr);
    EXPECT_EQ(FormUpgradeLoad->ButtonBreak->text(), QStringLiteral("Закрыть"));
}

TEST_F(MainUpdate, ClosingTheMainWindowAbortsTheCheck)
{
    m_server.answers["/update/korplcstudio/release_r.txt"] = {200, "OK", "9.9.9.9\r\n", true, 0, 0, -1, -1, true};
    // The check request must reach the server before the window closes; after closing, nothing may
    // be busy.
    m_form->mCheckUpdate->trigger();
    EXPECT_FALSE(m_form->mCheckUpdate->isEnabled()) << "disabled while the check runs";
    ASSERT_TRUE(WaitUntil([this] { return !m_server.requests.isEmpty(); }));
    m_form->close();
    EXPECT_TRUE(m_form->IsClosed());
    EXPECT_FALSE(IsUpdateBusy());
    // The predicate is never true, so this only runs the event loop for 200 ms. Any late reply
    // would have time to show a dialog.
    WaitUntil([] { return false; }, 200ms);
    EXPECT_TRUE(m_dialogs.calls.empty());
}

TEST_F(MainUpdate, TheCommandComesBackWhenTheCheckEnds)
{
    // A 404 for the release file ends the check with one error message owned by the main window,
    // and the command is enabled again.
    m_server.answers["/update/korplcstudio/release_r.txt"] = {404, "Not Found", ""};
    m_form->mCheckUpdate->trigger();
    EXPECT_FALSE(m_form->mCheckUpdate->isEnabled());
    ASSERT_TRUE(WaitUntil([this] { return m_form->mCheckUpdate->isEnabled(); }));
    const auto errors = m_dialogs.CallsOf(TFakeDialogs::TKind::MessageError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].owner, m_form.get());
}

} // namespace
