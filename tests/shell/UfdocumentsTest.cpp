/*
 * Drives the project documents window through its global show and close functions. Showing creates
 * the project's Documents folder and one window, and a second request reuses that window. Closing
 * stores the view style and position in the project's parameters and frees the window by deferred
 * deletion. The first fixture runs the window alone on a folder fixture whose recorded lists
 * (opened files, chosen files, requests, dialogs) the tests read; the second runs it beside the
 * main window, where opening another project or ending the program also closes it. Tests hold the
 * window in a QPointer and deliver deferred deletes to see it destroyed.
 */
#include <gtest/gtest.h>

#include "common/FolderFormFixture.h"
#include "app/MainSetupFixture.h"
#include "shell/Ufdocuments.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>

namespace {

using kortest::ReadAll;
using kortest::TFakeDialogs;
using kortest::WriteAll;
using TKind = TFakeDialogs::TKind;

class Documents : public kortest::TFolderFormFixture
{
protected:
    // Closes any window still open, then delivers its pending deleteLater, so it is destroyed
    // before the base fixture's own teardown runs.
    void TearDown() override
    {
        CloseFormDocuments();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TFolderFormFixture::TearDown();
    }
    // The path ends with a separator, because the tests append file names to it directly.
    static QString Folder() { return GetProjectSubDir("Documents"); }
};

TEST_F(Documents, ShowingMakesTheFolderAndListsItOnce)
{
    // The folder does not exist before the first show; showing creates it.
    EXPECT_FALSE(QFileInfo::exists(Folder()));
    ShowFormDocuments(nullptr);
    ASSERT_NE(FormDocuments, nullptr);
    QPointer<TFormDocuments> window = FormDocuments;
    EXPECT_TRUE(QFileInfo(Folder()).isDir());
    EXPECT_EQ(window->ListView1->Count(), 0);
    EXPECT_EQ(window->windowTitle(), "Документы проекта");
    EXPECT_EQ(window->ListView1->ViewStyle(), fvsLargeIcons);
    EXPECT_TRUE(window->pmLvLarge->isChecked());

    // A second request shows the same window and does not fill it again.
    Put(Folder(), "later.txt");
    // The file put there after the first show is not listed, because a second show reuses the
    // window without refilling it.
    ShowFormDocuments(nullptr);
    EXPECT_EQ(FormDocuments, window.data());
    EXPECT_EQ(window->ListView1->Count(), 0);

    // Esc does not close an ordinary window.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The key press goes through the event system so the window's own key handling sees it.
    QCoreApplication::sendEvent(window, &esc);
    EXPECT_TRUE(window->isVisible());

    // A double click opens the file with its program.
    window->FillFileList();
    // FillFileList just refilled the list, so the new file can now be selected.
    ASSERT_TRUE(Select(window->ListView1, "later.txt"));
    // Emitting the signal does what a double click does; the file must reach the opener exactly
    // once, with its full local path.
    Q_EMIT window->ListView1->DoubleClicked();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toLocalFile(), Folder() + "later.txt");
}

TEST_F(Documents, AProjectFolderThatIsGoneLeavesTheListEmpty)
{
    // A project name with no folder: showing gives an empty list and, unlike the first test, does
    // not create the folder.
    SetCurrentProjectName("Gone");
    ShowFormDocuments(nullptr);
    EXPECT_EQ(FormDocuments->ListView1->Count(), 0);
    EXPECT_FALSE(QFileInfo::exists(Folder()));
    chosen = {{Source("a.txt")}};
    dialogs.yesNoAnswers = {true};
    // Import with one chosen file and a yes queued for the question; the copy into the missing
    // folder fails.
    FormDocuments->ButtonImportClick();
    // The copy failed, and the user hears of it.
    EXPECT_TRUE(dialogs.CallsOf(TKind::MessageOk).empty());
    ASSERT_EQ(dialogs.CallsOf(TKind::MessageError).size(), 1u);
    EXPECT_TRUE(dialogs.CallsOf(TKind::MessageError)[0].text.startsWith("НЕ УДАЁТСЯ копировать файл: a.txt"));
}

TEST_F(Documents, ClosingStoresTheViewAndFreesTheWindow)
{
    ShowFormDocuments(nullptr);
    QPointer<TFormDocuments> window = FormDocuments;
    // Changing the view asks for no files.
    window->pmLvReport->trigger();
    EXPECT_EQ(requests.size(), 0u);
    // Import makes one file request for several files, with an all-files filter.
    window->ButtonImportClick();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Импорт файлов документов проекта");
    EXPECT_TRUE(requests[0].multiple);
    EXPECT_EQ(requests[0].filters, QStringList{"Все файлы (*.*) (*)"});

    // Closing clears the global at once and stores the view style under LV and the window
    // position; the object itself goes only when deferred deletes are delivered.
    CloseFormDocuments();
    EXPECT_EQ(FormDocuments, nullptr);
    EXPECT_EQ(StoredInt("FormDocuments", "LV"), fvsReport);
    EXPECT_TRUE(ParamsIni()->ValueExists("FormDocuments", "Left"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());

    // The next one opens as a table, with "Таблица" marked.
    ShowFormDocuments(nullptr);
    // The stored style is read back on the next show, and the matching menu item is checked.
    EXPECT_EQ(FormDocuments->ListView1->ViewStyle(), fvsReport);
    EXPECT_TRUE(FormDocuments->pmLvReport->isChecked());
    // The close box frees it as well.
    window = FormDocuments;
    // Closing through the window, as its close box does, takes the same path as
    // CloseFormDocuments.
    window->close();
    EXPECT_EQ(FormDocuments, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

// --- with the main window ---------------------------------------------------------------

class DocumentsInMain : public kortest::TMainSetupFixture
{
protected:
    // Delivers deferred deletes before the main fixture tears down, so no freed window outlives
    // it.
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TMainSetupFixture::TearDown();
    }
    // A project without maps beside the open one.
    void WriteEmptyProject(const QString &name)
    {
        // Creates a project folder and a project.ini with an empty MAPS section, which OpenProject
        // accepts below.
        ASSERT_TRUE(QDir().mkpath(Projects() + name));
        ASSERT_TRUE(WriteAll(Projects() + name + "/project.ini", "[PROJECT]\r\nVersion=1.0\r\n[MAPS]\r\n"));
    }
};

TEST_F(DocumentsInMain, TheWindowClosesWithItsProject)
{
    Start();
    ASSERT_TRUE(m_form->mProjectDocuments->isEnabled());
    const QString first = CurrentProjectName();
    m_form->mProjectDocuments->trigger();
    ASSERT_NE(FormDocuments, nullptr);
    QPointer<TFormDocuments> window = FormDocuments;
    EXPECT_EQ(window->parentWidget(), m_form.get());
    window->pmLvList->trigger();
    ASSERT_TRUE(WriteAll(GetProjectSubDir("Documents") + "doc.txt", "doc"));

    WriteEmptyProject("Other");
    // Opening another project closes the window and stores its view in the project it showed, not
    // in the new one.
    ASSERT_TRUE(m_form->OpenProject("Other"));
    EXPECT_EQ(FormDocuments, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    // Stored in the project it showed.
    const TFastIni firstParams(Projects() + first + "/params.ini");
    EXPECT_EQ(firstParams.ReadInteger("FormDocuments", "LV", -1), fvsList);

    // Opened again, it lists the open project's documents.
    m_form->mProjectDocuments->trigger();
    ASSERT_NE(FormDocuments, nullptr);
    EXPECT_FALSE(FormDocuments->ListView1->Names().contains("doc.txt"));
    EXPECT_TRUE(FormDocuments->Folder().startsWith(Projects() + "Other/"));

    // The program's end closes it too, into the open project's file.
    FormDocuments->pmLvSmall->trigger();
    // Ending the program stores the small-icon view in the project open at that time.
    m_form->FormClose();
    EXPECT_EQ(FormDocuments, nullptr);
    const TFastIni otherParams(Projects() + "Other/params.ini");
    EXPECT_EQ(otherParams.ReadInteger("FormDocuments", "LV", -1), fvsSmallIcons);
}

} // namespace
