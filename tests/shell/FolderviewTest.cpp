/*
 * Tests the folder windows of the shell and the helpers behind them. The helper tests need no
 * window: they cover open-dialog filter strings, file time text, folder listing, the column widths
 * of TFolderListView, TDropReport, and the local files taken from drop data. The FolderForms
 * fixture builds on TFolderFormFixture and adds a map folder with one controller, plc1. It lists
 * the documents, pictures and source-file windows with their settings section and default view, so
 * each window test loops over every kind. The tests queue yes/no answers in the fake dialogs, set
 * the chosen files, clear the recorded calls before acting, and check the recorded dialogs,
 * revealed paths and opened paths afterwards.
 */
#include <gtest/gtest.h>

#include "common/FolderFormFixture.h"
#include "maps/Ufpictures.h"
#include "shell/Folderview.h"
#include "shell/Ufdocuments.h"
#include "maps/Ufimportfiles.h"

#include <QAction>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QListView>
#include <QLocale>
#include <QMimeData>
#include <QStackedLayout>
#include <QTreeView>

#include <functional>
#include <memory>

namespace {

using kortest::ReadAll;
using kortest::TFakeDialogs;
using kortest::WriteAll;
using TKind = TFakeDialogs::TKind;

// --- helpers without a window ---------------------------------------------------------

TEST(OpenDialogFilters, ShowTheNamesAndMatchThePatterns)
{
    // The input alternates name and pattern, separated by "|". Each output entry is the name
    // followed by its patterns in parentheses, with ";" turned into a space and "*.*" into "*".
    EXPECT_EQ(OpenDialogFilters(QStringLiteral("Все файлы (*.*)|*.*")),
              QStringList{QStringLiteral("Все файлы (*.*) (*)")});
    EXPECT_EQ(OpenDialogFilters(QStringLiteral("Файлы С-скрипт (*.c,*.h)|*.c;*.h|FBD схемы (*.fbd)|*.fbd")),
              (QStringList{QStringLiteral("Файлы С-скрипт (*.c,*.h) (*.c *.h)"),
                           QStringLiteral("FBD схемы (*.fbd) (*.fbd)")}));
    // A name without its pattern is no entry.
    EXPECT_TRUE(OpenDialogFilters(QStringLiteral("name")).isEmpty());
}

TEST(FileTimeText, LeavesTheTimeOutAtMidnightAndCountsEvenSeconds)
{
    // The expected date is built with the same system locale, so the test does not depend on the
    // machine's language.
    const QLocale locale = QLocale::system();
    const QDate day(2024, 3, 5);
    const QString date = locale.toString(day, QLocale::ShortFormat);
    EXPECT_EQ(FileTimeText(QDateTime(day, QTime(0, 0, 0))), date);
    // A file date holds even seconds: one second past midnight is midnight.
    EXPECT_EQ(FileTimeText(QDateTime(day, QTime(0, 0, 1))), date);
    // 57 seconds is odd, so the text must show 56.
    const QString afternoon = FileTimeText(QDateTime(day, QTime(13, 7, 57)));
    EXPECT_TRUE(afternoon.startsWith(date + QLatin1Char(' '))) << afternoon.toStdString();
    EXPECT_TRUE(afternoon.contains(QStringLiteral("56"))) << afternoon.toStdString();
    EXPECT_FALSE(afternoon.contains(QStringLiteral("57"))) << afternoon.toStdString();
    // An invalid time gives an empty text.
    EXPECT_TRUE(FileTimeText(QDateTime()).isEmpty());
}

TEST(ListFolder, ListsFilesFoldersAndHiddenEntries)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WriteAll(dir.filePath("a.txt"), "12345"));
    ASSERT_TRUE(WriteAll(dir.filePath(".hidden"), ""));
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    // ListFolder is given the folder with a trailing slash, as the windows pass it.
    const QString folder = dir.path() + QLatin1Char('/');

    std::vector<TFolderEntry> entries = ListFolder(folder);
    // Three entries: the hidden file counts, and "." and ".." do not.
    ASSERT_EQ(entries.size(), 3u);
    for (const TFolderEntry &entry : entries) {
        SCOPED_TRACE(entry.name.toStdString());
        EXPECT_FALSE(entry.typeName.isEmpty());
        EXPECT_FALSE(entry.modified.isEmpty());
        if (entry.name == "a.txt") {
            EXPECT_EQ(entry.size, "5");
            EXPECT_FALSE(entry.folder);
        } else if (entry.name == "sub") {
            // A folder's size reads "0".
            EXPECT_EQ(entry.size, "0");
            EXPECT_TRUE(entry.folder);
        } else {
            EXPECT_EQ(entry.name, ".hidden");
        }
    }
    // The filter drops the folder "sub" too, so it applies to folders as well as files.
    entries = ListFolder(folder, [](const QString &name) { return name.endsWith(".txt"); });
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "a.txt");
    // A missing folder and an empty path both give an empty list.
    EXPECT_TRUE(ListFolder(folder + "missing/").empty());
    EXPECT_TRUE(ListFolder(QString()).empty());
}

TEST(FolderListView, TableColumnsGrowToTheirTextsInTheFontShown)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WriteAll(dir.filePath("a.pdf"), QByteArray(123456, 'x')));
    QFile file(dir.filePath("a.pdf"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The modification time has a two-digit hour, so the modified column has a full-length date
    // and time to fit.
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2024, 12, 28), QTime(22, 58, 58)), QFileDevice::FileModificationTime));
    file.close();

    // The four starting widths are for the name, size, type and modified columns.
    TFolderListView view(nullptr, {350, 90, 130, 140});
    // A face much wider than the one the widths were chosen for.
    QFont wide = view.TableView->font();
    wide.setPixelSize(40);
    view.TableView->setFont(wide);
    view.Fill(dir.path() + QLatin1Char('/'));
    ASSERT_EQ(view.Count(), 1);
    const QFontMetrics metrics(wide);
    const TFolderEntry &entry = view.Entry(0);
    EXPECT_GT(view.TableView->columnWidth(1), metrics.horizontalAdvance(entry.size));
    // A long type text may be capped, so the column only has to pass the smaller of its text width
    // and 320 pixels.
    EXPECT_GT(view.TableView->columnWidth(2), std::min(metrics.horizontalAdvance(entry.typeName), 320));
    EXPECT_GT(view.TableView->columnWidth(3), metrics.horizontalAdvance(entry.modified));
    // The name column keeps its given width however wide the font.
    EXPECT_EQ(view.TableView->columnWidth(0), 350) << "names are cut at the end, the column stays";

    // Back in a narrow face the columns keep their widths.
    const int widths[] = {view.TableView->columnWidth(1), view.TableView->columnWidth(2),
                          view.TableView->columnWidth(3)};
    // Refilling with a small font must not shrink the columns that grew for the wide font.
    QFont narrow = wide;
    narrow.setPixelSize(8);
    view.TableView->setFont(narrow);
    view.Fill(dir.path() + QLatin1Char('/'));
    for (int column = 1; column < 4; ++column)
        EXPECT_EQ(view.TableView->columnWidth(column), widths[column - 1]) << column;
}

TEST(DropReport, ReportsAFailedNameOnce)
{
    TDropReport report;
    report.Add("Импортирован файл: a");
    EXPECT_FALSE(report.HasFailure());
    // The third argument marks a failure. AddOnce skips a name already added, ignoring case, so
    // "B.PNG" adds no second line.
    report.AddOnce("b.png", "fail b", true);
    report.AddOnce("B.PNG", "fail B", true);
    // A refused line is reported apart from failures, through HasRefused.
    report.AddRefused("refused c");
    EXPECT_EQ(report.Lines(), (QStringList{"Импортирован файл: a", "fail b", "refused c"}));
    EXPECT_TRUE(report.HasFailure());
    EXPECT_TRUE(report.HasRefused());
    // Clear also forgets the names already reported, so b.png can be added again afterwards.
    report.Clear();
    EXPECT_TRUE(report.Lines().isEmpty());
    EXPECT_FALSE(report.HasFailure());
    report.AddOnce("b.png", "fail b", true);
    EXPECT_EQ(report.Lines().size(), 1);
}

TEST(DroppedLocalFiles, TakesLocalFilesOnly)
{
    QMimeData data;
    // The http URL is skipped, and the space in the first path comes back decoded.
    data.setUrls({QUrl::fromLocalFile("/tmp/a b.txt"), QUrl("http://127.0.0.1/x.png"), QUrl::fromLocalFile("/tmp/c")});
    EXPECT_EQ(DroppedLocalFiles(&data), (QStringList{"/tmp/a b.txt", "/tmp/c"}));
    QMimeData text;
    text.setText("/tmp/a");
    // Plain text is not taken as a path even when it looks like one.
    EXPECT_TRUE(DroppedLocalFiles(&text).isEmpty());
    // Null drop data gives an empty list rather than a crash.
    EXPECT_TRUE(DroppedLocalFiles(nullptr).isEmpty());
}

// --- the three windows ------------------------------------------------------------------

class FolderForms : public kortest::TFolderFormFixture
{
protected:
    void SetUp() override
    {
        TFolderFormFixture::SetUp();
        // The map folder lies inside the project folder, and the controller folder must exist
        // before MakePlc.
        host.MapPath = GetProjectDir() + "m/";
        ASSERT_TRUE(QDir().mkpath(host.MapPath + "plc1"));
        m_plc = MakePlc(ptKor, "plc1");
    }

    struct TWindowKind
    {
        const char *name;
        const char *section;
        int layoutStyle; // the view when "LV" holds no valid style
        // The source-file window needs the fixture's controller, so make takes the fixture.
        std::function<std::unique_ptr<TFolderForm>(FolderForms &)> make;
    };
    static std::vector<TWindowKind> Kinds()
    {
        return {
            {"documents", "FormDocuments", fvsReport,
             [](FolderForms &) { return std::unique_ptr<TFolderForm>(new TFormDocuments); }},
            {"pictures", "FormPictures", fvsLargeIcons,
             [](FolderForms &) { return std::unique_ptr<TFolderForm>(new TFormPictures); }},
            {"source files", "FormImportType", fvsLargeIcons,
             [](FolderForms &f) { return std::unique_ptr<TFolderForm>(new TFormImportType(nullptr, f.m_plc.get())); }},
        };
    }
    // The kinds that import chosen files with the replacement question.
    static std::vector<TWindowKind> FileKinds()
    {
        std::vector<TWindowKind> kinds = Kinds();
        // This removes the pictures window and relies on it being second in Kinds.
        kinds.erase(kinds.begin() + 1);
        return kinds;
    }

    static QAction *Marked(TFolderForm *form)
    {
        // These are the four view menu items; the tests expect at most one of them checked.
        for (QAction *action : {form->pmLvLarge, form->pmLvSmall, form->pmLvList, form->pmLvReport})
            if (action->isChecked())
                return action;
        return nullptr;
    }
    static bool TableShown(TFolderForm *form)
    {
        // The cast assumes ListView1 lays out its views in a QStackedLayout with the table view as
        // one page, shown only for the report view.
        auto *stack = static_cast<QStackedLayout *>(form->ListView1->layout());
        return stack->currentWidget() == form->ListView1->TableView;
    }

    std::unique_ptr<TPlc> m_plc;
};

TEST_F(FolderForms, ViewFollowsLvAndIsStoredOnClose)
{
    // A stored value of 7 is no valid view. The window then shows its default view but checks no
    // menu item, even where that default is the report view.
    const struct {
        int stored; // -1: none stored
        int view;   // -1: the layout's
        const char *marked;
    } kCases[] = {
        {-1, fvsLargeIcons, "pmLvLarge"}, {0, fvsLargeIcons, "pmLvLarge"}, {1, fvsSmallIcons, "pmLvSmall"},
        {2, fvsList, "pmLvList"},         {3, fvsReport, "pmLvReport"},    {7, -1, nullptr},
    };
    for (const TWindowKind &kind : Kinds()) {
        for (const auto &c : kCases) {
            SCOPED_TRACE(std::string(kind.name) + " LV " + std::to_string(c.stored));
            // Erasing the section makes each case start with only the value it stores.
            ParamsIni()->EraseSection(kind.section);
            if (c.stored >= 0)
                Store(kind.section, "LV", c.stored);
            std::unique_ptr<TFolderForm> form = kind.make(*this);
            form->show();
            const int view = c.view < 0 ? kind.layoutStyle : c.view;
            EXPECT_EQ(form->ListView1->ViewStyle(), view);
            EXPECT_EQ(TableShown(form.get()), view == fvsReport);
            QAction *marked = Marked(form.get());
            EXPECT_EQ(marked ? marked->objectName().toStdString() : std::string(), c.marked ? c.marked : "");
            // Closing with cancel still stores the view shown, so an invalid 7 is replaced by the
            // kind's default.
            form->done(mrCancel);
            EXPECT_EQ(StoredInt(kind.section, "LV"), view);
        }
    }
}

TEST_F(FolderForms, ViewItemsMarkThemselvesAndSetTheView)
{
    for (const TWindowKind &kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        std::unique_ptr<TFolderForm> form = kind.make(*this);
        form->show();
        const struct {
            QAction *item;
            int view;
        } kItems[] = {{form->pmLvList, fvsList},
                      {form->pmLvSmall, fvsSmallIcons},
                      {form->pmLvReport, fvsReport},
                      {form->pmLvLarge, fvsLargeIcons}};
        for (const auto &item : kItems) {
            // Each item is triggered twice; the second time shows that choosing the current view
            // keeps it checked.
            item.item->trigger();
            EXPECT_EQ(form->ListView1->ViewStyle(), item.view);
            EXPECT_EQ(Marked(form.get()), item.item);
            // Chosen again: still marked, not turned off.
            item.item->trigger();
            EXPECT_EQ(Marked(form.get()), item.item);
        }
        // The selection stays when the view changes.
        Put(form->Folder(), "a.png");
        form->FillFileList();
        ASSERT_TRUE(Select(form->ListView1, "a.png"));
        // Switching to the table page keeps the selected name.
        form->pmLvReport->trigger();
        EXPECT_EQ(form->ListView1->SelectedName(), "a.png");
        form->done(mrCancel);
    }
}

TEST_F(FolderForms, FileCommandsActOnASelectedExistingFileOnly)
{
    for (const TWindowKind &kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        std::unique_ptr<TFolderForm> form = kind.make(*this);
        const QString folder = form->Folder();
        Put(folder, "a.png");
        // A folder named like a picture must still be ignored by the file commands.
        ASSERT_TRUE(QDir().mkpath(folder + "sub.png"));
        form->show();
        revealed.clear();
        opened.clear();
        dialogs.calls.clear();

        // Nothing selected, a folder, a file that has gone: nothing happens.
        form->ListView1->SelectRow(-1);
        form->pmShowFileClick();
        form->OpenSelectedFile();
        form->pmDelFileClick();
        ASSERT_TRUE(Select(form->ListView1, "sub.png"));
        form->pmShowFileClick();
        form->OpenSelectedFile();
        form->pmDelFileClick();
        EXPECT_TRUE(revealed.isEmpty());
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_TRUE(dialogs.calls.empty());

        ASSERT_TRUE(Select(form->ListView1, "a.png"));
        form->pmShowFileClick();
        EXPECT_EQ(revealed, QStringList{folder + "a.png"});
        form->OpenSelectedFile();
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened[0].toLocalFile(), folder + "a.png");
        // The folder command opens the folder itself, the second URL recorded.
        form->pmFolderClick();
        ASSERT_EQ(opened.size(), 2);
        EXPECT_EQ(opened[1].toLocalFile(), folder);

        // Delete: no keeps it, yes takes it and the list follows.
        dialogs.yesNoAnswers = {false, true};
        form->pmDelFileClick();
        EXPECT_TRUE(QFileInfo::exists(folder + "a.png"));
        ASSERT_TRUE(Select(form->ListView1, "a.png"));
        form->pmDelFileClick();
        EXPECT_FALSE(QFileInfo::exists(folder + "a.png"));
        EXPECT_FALSE(form->ListView1->Names().contains("a.png"));
        const auto asked = dialogs.CallsOf(TKind::YesNo);
        ASSERT_EQ(asked.size(), 2u);
        // The question and caption are compared exactly, so a change of wording must be made here
        // as well.
        EXPECT_EQ(asked[0].text, "Действительно удалить файл \"a.png ?");
        EXPECT_EQ(asked[0].caption, "Удаление файла ...");

        // Clearing this kind's file and folder keeps them out of the next kind's run.
        ASSERT_TRUE(QFile::remove(folder + "a.png") || !QFileInfo::exists(folder + "a.png"));
        ASSERT_TRUE(QDir(folder + "sub.png").removeRecursively());
        form->done(mrCancel);
    }
}

TEST_F(FolderForms, AFailedDeletionSaysWhy)
{
    // Files of the process's own /proc folder cannot be deleted, not even
    // by root.
    host.MapPath = "/proc/self/";
    // The window of controller "fdinfo" lists /proc/self/fdinfo/, where entry "0" exists while
    // descriptor 0 is open.
    std::unique_ptr<TPlc> plc = MakePlc(ptKor, "fdinfo");
    TFormImportType form(nullptr, plc.get());
    form.show();
    ASSERT_TRUE(Select(form.ListView1, "0"));
    dialogs.yesNoAnswers = {true};
    EXPECT_FALSE(form.DeleteSelectedFile());
    const QStringList errors = Texts(TKind::MessageError);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Не удаётся удалить файл: 0\n")) << errors[0].toStdString();
    // The reason follows the line break, so the message is longer than its first line.
    EXPECT_GT(errors[0].size(), QString("Не удаётся удалить файл: 0\n").size());
    form.done(mrCancel);
}

TEST_F(FolderForms, ImportOfChosenFilesCountsAndNamesFailures)
{
    // The documents window and the source file dialog copy chosen files the
    // same way.
    const struct {
        const char *name;
        QStringList files;       // of the source folder; "@x": x of the window's folder
        std::deque<bool> answers; // after the first question (which is yes)
        const char *message;     // the count box; null: none
        int failures;            // files named in the error box
    } kCases[] = {
        {"one new", {"a.txt"}, {}, "Импортирован один файл...", 0},
        {"two new", {"a.txt", "b.txt"}, {}, "Импортировано два файла...", 0},
        {"three new", {"a.txt", "b.txt", "c.txt"}, {}, "Импортировано три файла...", 0},
        {"five new", {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}, {}, "Импортировано файлов: 5", 0},
        {"three, one kept", {"a.txt", "old.txt", "c.txt"}, {false}, "Импортировано два файла...", 0},
        {"existing replaced", {"old.txt"}, {true}, "Импортирован один файл...", 0},
        {"the file itself", {"@old.txt"}, {}, nullptr, 0},
        {"the file itself through a linked folder", {"alias/old.txt"}, {}, nullptr, 0},
        {"unreadable source", {"/proc/self/mem"}, {}, nullptr, 1},
        {"a folder", {"dir"}, {}, nullptr, 1},
        {"a folder and a new file", {"dir", "a.txt"}, {}, "Импортирован один файл...", 1},
    };
    for (const TWindowKind &kind : FileKinds()) {
        for (const auto &c : kCases) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
            std::unique_ptr<TFolderForm> form = kind.make(*this);
            const QString folder = form->Folder();
            // Both folders are emptied for each case, so files copied by an earlier case cannot
            // turn later new files into replacements.
            ASSERT_TRUE(QDir(folder).removeRecursively());
            ASSERT_TRUE(QDir(SourceDir()).removeRecursively());
            Put(folder, "old.txt", "old");
            Put(SourceDir(), "old.txt", "new old");
            for (const char *n : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})
                Source(n, QByteArray("content of ") + n);
            ASSERT_TRUE(QDir().mkpath(SourceDir() + "dir"));
            // alias links to the window's folder, so "alias/old.txt" is the window's own file
            // under another path.
            ASSERT_TRUE(QFile::link(folder, SourceDir() + "alias"));
            form->show();

            QStringList paths;
            for (const QString &f : c.files)
                paths.append(f.startsWith('@') ? folder + f.mid(1) : f.startsWith('/') ? f : SourceDir() + f);
            dialogs.calls.clear();
            chosen = {paths};
            // The first answer says yes to the opening question; the case's answers follow for the
            // replacement questions.
            dialogs.yesNoAnswers = {true};
            dialogs.yesNoAnswers.insert(dialogs.yesNoAnswers.end(), c.answers.begin(), c.answers.end());
            if (kind.section == std::string("FormDocuments"))
                static_cast<TFormDocuments *>(form.get())->ButtonImportClick();
            else
                static_cast<TFormImportType *>(form.get())->ButtonImportClick();

            const QStringList messages = Texts(TKind::MessageOk);
            EXPECT_EQ(messages, c.message ? QStringList{c.message} : QStringList());
            const QStringList errors = Texts(TKind::MessageError);
            // All failures of one import go into a single error box, one line per file.
            ASSERT_EQ(errors.size(), c.failures ? 1 : 0);
            if (c.failures) {
                EXPECT_EQ(errors[0].count("НЕ УДАЁТСЯ копировать файл: "), c.failures);
            }
            // Only a real replacement asks, and never for the file itself.
            EXPECT_EQ(dialogs.CallsOf(TKind::YesNo).size(), 1 + c.answers.size());
            // The old file: whole unless replaced; never gone.
            const QByteArray old = ReadAll(folder + "old.txt");
            // Only the "existing replaced" case answers yes to a replacement, so only there is
            // old.txt overwritten.
            EXPECT_EQ(old, c.answers.size() == 1 && c.answers[0] ? "new old" : "old");
            for (const QString &path : paths) {
                const QFileInfo info(path);
                // old.txt was checked above, and the /proc source cannot be read to compare.
                if (info.isFile() && info.fileName() != "old.txt"
                    && !path.startsWith("/proc")) {
                    EXPECT_EQ(ReadAll(folder + info.fileName()), ReadAll(path)) << path.toStdString();
                }
            }
            EXPECT_FALSE(QFileInfo::exists(folder + "dir"));
            // The list shows what is there.
            if (c.message) {
                // After a successful import the list is refilled and shows every file now in the
                // folder.
                EXPECT_EQ(form->ListView1->Count(), int(QDir(folder).entryList(QDir::Files | QDir::Hidden).size()));
            }
            form->done(mrCancel);
        }
    }
}

TEST_F(FolderForms, ImportAsksFirstAndTheReplacementQuestionNamesTheFile)
{
    for (const TWindowKind &kind : FileKinds()) {
        SCOPED_TRACE(kind.name);
        std::unique_ptr<TFolderForm> form = kind.make(*this);
        Put(form->Folder(), "old.txt");
        form->show();
        dialogs.calls.clear();
        const bool documents = kind.section == std::string("FormDocuments");
        auto import = [&] {
            if (documents)
                static_cast<TFormDocuments *>(form.get())->ButtonImportClick();
            else
                static_cast<TFormImportType *>(form.get())->ButtonImportClick();
        };
        // Cancelled dialog: no question.
        import();
        EXPECT_TRUE(dialogs.calls.empty());
        // The first question declined: nothing copied.
        chosen = {{Source("old.txt", "new"), Source("x.txt")}};
        dialogs.yesNoAnswers = {false};
        import();
        EXPECT_FALSE(QFileInfo::exists(form->Folder() + "x.txt"));
        ASSERT_EQ(dialogs.calls.size(), 1u);
        EXPECT_EQ(dialogs.calls[0].caption, "Импорт файлов в проект для контроллера");
        EXPECT_EQ(dialogs.calls[0].text,
                  documents ? "Выбранные файлы будут скопированы в каталог документов с оригинальными именами ...\n"
                              "Продолжить ?"
                            : "Выбранные файлы будут скопированы в каталог контроллера с оригинальными именами ...\n"
                              "Продолжить ?");
        // Every replacement declined: no message at all.
        chosen = {{SourceDir() + "old.txt"}};
        dialogs.yesNoAnswers = {true, false};
        import();
        const auto asked = dialogs.CallsOf(TKind::YesNo);
        ASSERT_EQ(asked.size(), 3u);
        EXPECT_EQ(asked[2].caption, "Замена файла");
        EXPECT_EQ(asked[2].text, "Файл \"old.txt\" уже имеется в проекте ...\nДействительно заменить его ?");
        EXPECT_TRUE(dialogs.CallsOf(TKind::MessageOk).empty());
        EXPECT_EQ(ReadAll(form->Folder() + "old.txt"), "old");
        form->done(mrCancel);
    }
}

TEST_F(FolderForms, DropsCopyWithoutQuestionsAndReportFailures)
{
    for (const TWindowKind &kind : FileKinds()) {
        SCOPED_TRACE(kind.name);
        std::unique_ptr<TFolderForm> form = kind.make(*this);
        const QString folder = form->Folder();
        Put(folder, "old.txt");
        form->show();
        ASSERT_TRUE(QDir().mkpath(SourceDir() + "dir"));
        dialogs.calls.clear();

        // New files: no question, no message, the list refilled.
        form->FilesDropped({Source("a.txt"), Source("b.png")});
        EXPECT_TRUE(dialogs.calls.empty());
        EXPECT_TRUE(form->ListView1->Names().contains("a.txt"));
        EXPECT_EQ(form->DropReport.Lines(), (QStringList{"Импортирован файл: a.txt", "Импортирован файл: b.png"}));

        // An existing name asks; the file itself is left alone; a folder
        // fails once however often it is dropped, and the report says so.
        dialogs.yesNoAnswers = {false};
        // old.txt already exists, so the no answer keeps it. The window's own a.txt is reported as
        // existing without a question. The folder is dropped twice but reported once.
        form->FilesDropped({Source("old.txt", "new"), folder + "a.txt", SourceDir() + "dir", SourceDir() + "dir"});
        EXPECT_EQ(dialogs.CallsOf(TKind::YesNo).size(), 1u);
        EXPECT_EQ(ReadAll(folder + "old.txt"), "old");
        EXPECT_EQ(ReadAll(folder + "a.txt"), "new");
        const QStringList lines = form->DropReport.Lines();
        ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();
        EXPECT_EQ(lines[0], "Файл УЖЕ имеется в проекте: old.txt");
        EXPECT_EQ(lines[1], "Файл УЖЕ имеется в проекте: a.txt");
        EXPECT_TRUE(lines[2].startsWith("НЕ УДАЁТСЯ копировать файл: dir"));
        const QStringList errors = Texts(TKind::MessageError);
        ASSERT_EQ(errors.size(), 1);
        // The error box shows the whole report, joined with line breaks.
        EXPECT_EQ(errors[0], lines.join('\n'));
        form->done(mrCancel);
    }
}

TEST_F(FolderForms, ADropEventBringsLocalFilesIn)
{
    TFormDocuments form;
    form.show();
    const QString a = Source("a.txt");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(a), QUrl("http://127.0.0.1/b.txt")});
    // A drag that carries a local file is accepted.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // Handled once the drop is over.
    EXPECT_TRUE(kortest::WaitUntil([&] { return form.ListView1->Names().contains("a.txt"); }));
    EXPECT_EQ(ReadAll(form.Folder() + "a.txt"), "new");

    QMimeData remote;
    remote.setUrls({QUrl("http://127.0.0.1/b.txt")});
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &refused);
    // Data with only a remote URL is refused when the drag enters.
    EXPECT_FALSE(refused.isAccepted());
    form.done(mrCancel);
}

} // namespace
