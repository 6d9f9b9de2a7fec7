/*
 * Tests the dialog that imports source files into a controller's folder: its captions for each
 * controller type, which dropped or chosen files are copied under the ImportAll option, the filter
 * the file request gets and how that option is kept, the one or two confirmations before the main
 * file is replaced, renaming, the popup menu, and a folder with no name or not yet made. Each test
 * makes a controller whose folder lies under the map's folder, drives the form through its slots,
 * and checks the files on disk, the names in ListView1 and the calls recorded by the fake dialogs.
 * File choices are queued in chosen, yes/no and input answers in dialogs, and requests records
 * each file request the form makes. Table-driven tests rebuild the folder per case, clear the
 * recorded calls just before the action and close the form with mrCancel.
 */
#include <gtest/gtest.h>

#include "common/FolderFormFixture.h"
#include "maps/Ufimportfiles.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <memory>

namespace {

using kortest::ReadAll;
using kortest::TFakeDialogs;
using TKind = TFakeDialogs::TKind;

// Fixture that places controller folders under the map folder "m/" of the test project.
class ImportType : public kortest::TFolderFormFixture
{
protected:
    void SetUp() override
    {
        TFolderFormFixture::SetUp();
        host.MapPath = GetProjectDir() + "m/";
    }
    // The controller's folder with a trailing slash, so file names can be appended directly.
    QString PlcDir(const QString &folder = "plc1") const { return host.MapPath + folder + "/"; }
    // A controller with its folder made.
    std::unique_ptr<TPlc> Plc(int type)
    {
        // EXPECT_TRUE because gtest's ASSERT macros compile only in functions returning void.
        EXPECT_TRUE(QDir().mkpath(PlcDir()));
        return MakePlc(type, "plc1");
    }
};

TEST_F(ImportType, CaptionsFollowTheController)
{
    const struct {
        int type;
        const char *button;
        bool enabled; // a KOR controller has no main source file
    } kCases[] = {{ptFbd, "Импорт scheme.fbd", true}, {ptCScript, "Импорт main.c", true}, {ptKor, "Импорт main.c", false}};
    // A fresh controller and form for each type; the panel shows "plc1" upper-cased.
    for (const auto &c : kCases) {
        auto plc = Plc(c.type);
        TFormImportType form(nullptr, plc.get());
        EXPECT_EQ(form.ButtonImportMain->text(), c.button);
        EXPECT_EQ(form.ButtonImportMain->isEnabled(), c.enabled);
        EXPECT_EQ(form.PanelTop->text(), "    Файлы исходных данных, задействованные в проекте для контроллера: PLC1");
        EXPECT_EQ(form.windowTitle(), "Импорт файлов в проект");
    }
}

// The extension check ignores letter case: with ImportAll off an FBD controller takes "pic.JPG",
// "s.fbd" and "icon.ico" but not "p.jpeg" or "notes.txt", and a C-script controller takes "lib.H"
// but not "s.fbd". A KOR controller takes "notes.txt" even with ImportAll off, and a name without
// an extension is refused.
TEST_F(ImportType, DropTakesTheControllersTypesUnlessAllAreAllowed)
{
    const struct {
        int type;
        bool importAll;
        const char *file;
        bool copied;
    } kCases[] = {
        {ptFbd, false, "pic.JPG", true},     {ptFbd, false, "notes.txt", false}, {ptFbd, false, "s.fbd", true},
        {ptFbd, false, "icon.ico", true},    {ptFbd, false, "p.jpeg", false},    {ptFbd, true, "notes.txt", true},
        {ptCScript, false, "lib.H", true},   {ptCScript, false, "s.fbd", false}, {ptCScript, true, "s.fbd", true},
        {ptKor, false, "pic.JPG", true},     {ptKor, false, "notes.txt", true},  {ptKor, true, "notes.txt", true},
        {ptFbd, false, "noextension", false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.file + (c.importAll ? " all" : ""));
        // The folder is wiped per case so a file copied by an earlier case cannot make this one
        // pass.
        ASSERT_TRUE(QDir(PlcDir()).removeRecursively());
        auto plc = Plc(c.type);
        // The stored ImportAll setting is read when the form is built, as the menu check shows.
        Store("FormImportType", "ImportAll", c.importAll ? 1 : 0);
        TFormImportType form(nullptr, plc.get());
        form.show();
        EXPECT_EQ(form.pmImportAll->isChecked(), c.importAll);
        dialogs.calls.clear();
        form.FilesDropped({Source(c.file)});
        EXPECT_EQ(QFileInfo::exists(PlcDir() + c.file), c.copied);
        EXPECT_EQ(form.ListView1->Names().contains(c.file), c.copied);
        if (c.copied) {
            EXPECT_TRUE(dialogs.calls.empty());
        } else {
            // A refused file is said, not asked about.
            EXPECT_EQ(Texts(TKind::MessageOk),
                      QStringList{QStringLiteral("Файл не может быть использован в проекте: ") + c.file});
            EXPECT_TRUE(dialogs.CallsOf(TKind::YesNo).empty());
        }
        form.done(mrCancel);
    }
}

// With ImportAll on, the default, the import request allows several files and starts on filter 3,
// all files; with it off, it starts on filter 0, the FBD list.
TEST_F(ImportType, ImportAllIsKeptAndChoosesTheDialogsFilter)
{
    auto plc = Plc(ptFbd);
    {
        TFormImportType form(nullptr, plc.get());
        EXPECT_TRUE(form.pmImportAll->isChecked()); // the default
        form.show();
        form.ButtonImportClick();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].filterIndex, 3);
        EXPECT_TRUE(requests[0].multiple);
        // An FBD controller's request has an empty title; the C-script one below has "Импорт
        // файлов в проект".
        EXPECT_TRUE(requests[0].title.isEmpty());
        EXPECT_EQ(requests[0].filters.value(3), "Все файлы (*.*) (*)");
        form.pmImportAll->trigger();
        EXPECT_FALSE(form.pmImportAll->isChecked());
        form.ButtonImportClick();
        EXPECT_EQ(requests[1].filterIndex, 0);
        EXPECT_EQ(requests[1].filters.value(0),
                  "Файлы FBD схем(*.fbd,*.png,*.bmp,*.gif,*.ico,*.jpg) (*.fbd *.png *.bmp *.gif *.ico *.jpg)");
        form.done(mrCancel);
    }
    EXPECT_EQ(StoredInt("FormImportType", "ImportAll"), 0);
    TFormImportType again(nullptr, plc.get());
    EXPECT_FALSE(again.pmImportAll->isChecked());

    // Whatever the filter, every chosen file is copied.
    again.show();
    chosen = {{Source("notes.txt")}};
    dialogs.yesNoAnswers = {true};
    again.ButtonImportClick();
    EXPECT_TRUE(QFileInfo::exists(PlcDir() + "notes.txt"));
    again.done(mrCancel);

    // A second controller on the same "plc1" folder, used to read the C-script title and filter.
    auto cscript = MakePlc(ptCScript, "plc1");
    TFormImportType other(nullptr, cscript.get());
    other.ButtonImportClick();
    EXPECT_EQ(requests.back().title, "Импорт файлов в проект");
    EXPECT_EQ(requests.back().filters.value(1), "С-файлы (*.c,*.h) (*.c *.h)");
}

// Replacing the main file asks once, and a second time only when scheme.fbd or main.c is already
// there. A "no" to either question stops the copy: a new main file then stays absent and an
// existing one keeps "old".
TEST_F(ImportType, MainFileIsAskedForTwiceWhenItExists)
{
    const struct {
        int type;
        const char *main;
        const char *caption;
        const char *first;
    } kKinds[] = {
        {ptFbd, "scheme.fbd", "Замена схемы \"scheme.fbd\"",
         "Выбранный файл схемы будет скопирован в каталог контроллера и переименован в \"scheme.fbd\"...\n"
         "Этот файл будет основной схемой контроллера:\nmy.fbd\nПродолжить ?"},
        {ptCScript, "main.c", "Замена программы \"main.c\"",
         "Выбранный C-файл будет скопирован в каталог контроллера и переименован в \"main.c\"...\n"
         "Этот файл будет основной программой контроллера:\nmy.fbd\nПродолжить ?"},
    };
    const struct {
        const char *name;
        bool exists;
        std::deque<bool> answers;
        const char *result; // the main file afterwards; null: none
    } kCases[] = {
        {"new, yes", false, {true}, "mine"},
        {"new, no", false, {false}, nullptr},
        {"existing, yes, no", true, {true, false}, "old"},
        {"existing, yes, yes", true, {true, true}, "mine"},
    };
    for (const auto &kind : kKinds) {
        for (const auto &c : kCases) {
            SCOPED_TRACE(std::string(kind.main) + ": " + c.name);
            ASSERT_TRUE(QDir(PlcDir()).removeRecursively());
            auto plc = Plc(kind.type);
            if (c.exists)
                Put(PlcDir(), kind.main, "old");
            // The first question names only the chosen file, "my.fbd", while the second gives its
            // full path, mine.
            const QString mine = Source("my.fbd", "mine");
            TFormImportType form(nullptr, plc.get());
            form.show();
            dialogs.calls.clear();
            chosen = {{mine}};
            dialogs.yesNoAnswers = c.answers;
            form.ButtonImportMainClick();
            const auto asked = dialogs.CallsOf(TKind::YesNo);
            // The count of questions equals the answers queued, so each case also shows that a
            // "no" to the first question skips the second.
            ASSERT_EQ(asked.size(), c.answers.size());
            EXPECT_EQ(asked[0].text, kind.first);
            EXPECT_EQ(asked[0].caption, kind.caption);
            if (asked.size() > 1) {
                EXPECT_EQ(asked[1].text, QStringLiteral("Файл \"") + kind.main
                                             + "\" уже имеется в проекте ...\nДействительно заменить его файлом:\n"
                                             + mine + " ?");
                EXPECT_EQ(asked[1].caption, kind.caption);
            }
            if (c.result) {
                EXPECT_EQ(ReadAll(PlcDir() + kind.main), c.result);
            } else {
                EXPECT_FALSE(QFileInfo::exists(PlcDir() + kind.main));
            }
            EXPECT_EQ(form.ListView1->Names().contains(kind.main), c.result != nullptr);
            EXPECT_TRUE(Texts(TKind::MessageOk).isEmpty());
            form.done(mrCancel);
        }
    }
}

// Choosing the main file itself asks once and copies nothing, even with a second yes queued. A
// source that cannot be read gives one error naming it by file name, "mem", and leaves "scheme" in
// place.
TEST_F(ImportType, MainFileItselfIsLeftAloneAndAFailedCopyIsSaid)
{
    auto plc = Plc(ptFbd);
    Put(PlcDir(), "scheme.fbd", "scheme");
    TFormImportType form(nullptr, plc.get());
    form.show();
    chosen = {{PlcDir() + "scheme.fbd"}};
    dialogs.yesNoAnswers = {true, true};
    form.ButtonImportMainClick();
    EXPECT_EQ(dialogs.CallsOf(TKind::YesNo).size(), 1u);
    EXPECT_EQ(ReadAll(PlcDir() + "scheme.fbd"), "scheme");

    dialogs.calls.clear();
    chosen = {{"/proc/self/mem"}};
    dialogs.yesNoAnswers = {true, true};
    form.ButtonImportMainClick();
    EXPECT_EQ(ReadAll(PlcDir() + "scheme.fbd"), "scheme");
    const QStringList errors = Texts(TKind::MessageError);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("НЕ УДАЁТСЯ копировать файл: mem")) << errors[0].toStdString();

    // A KOR controller has no main file.
    auto kor = MakePlc(ptKor, "plc1");
    TFormImportType korForm(nullptr, kor.get());
    // No request is recorded: a KOR controller's main-file command returns before asking for a
    // file.
    const size_t before = requests.size();
    korForm.ButtonImportMainClick();
    EXPECT_EQ(requests.size(), before);
    form.done(mrCancel);
}

// Blanks and control characters around the typed name are dropped, so " \t c.txt\x01 " gives
// "c.txt", and blanks only change nothing without error. A taken name, a slash or backslash, ".."
// or " . " is refused with an error and leaves "a.txt"; a change only in letter case leaves
// "a.txt" readable with no error.
TEST_F(ImportType, RenameTakesOneNewNameInTheSameFolder)
{
    const struct {
        const char *name;
        bool confirm;
        const char *typed;
        const char *result; // the file's name afterwards
        bool error;
    } kCases[] = {
        {"other letter case", true, "A.TXT", "a.txt", false},
        {"a taken name", true, "b.txt", "a.txt", true},
        {"a separator", true, "sub/c.txt", "a.txt", true},
        {"a backslash", true, "c\\d.txt", "a.txt", true},
        {"..", true, "..", "a.txt", true},
        {".", true, " . ", "a.txt", true},
        {"blanks and controls around", true, " \t c.txt\x01 ", "c.txt", false},
        {"only blanks", true, "   ", "a.txt", false},
        {"cancelled", false, "d.txt", "a.txt", false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(PlcDir()).removeRecursively());
        auto plc = Plc(ptFbd);
        Put(PlcDir(), "a.txt", "a");
        Put(PlcDir(), "b.txt", "b");
        ASSERT_TRUE(QDir().mkpath(PlcDir() + "sub"));
        TFormImportType form(nullptr, plc.get());
        form.show();
        ASSERT_TRUE(Select(form.ListView1, "a.txt"));
        dialogs.calls.clear();
        // Each answer pairs whether the prompt was confirmed with the text typed.
        dialogs.inputAnswers = {{c.confirm, QString::fromUtf8(c.typed)}};
        form.pmRenameClick();
        const auto prompts = dialogs.CallsOf(TKind::InputText);
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_EQ(prompts[0].text, "a.txt");
        EXPECT_EQ(prompts[0].caption, "Введите новое имя файла ...");
        EXPECT_EQ(ReadAll(PlcDir() + c.result), "a");
        EXPECT_EQ(ReadAll(PlcDir() + "b.txt"), "b");
        // The empty "sub" shows that a name with a separator never moves the file into a
        // subfolder.
        EXPECT_EQ(QDir(PlcDir() + "sub").entryList(QDir::Files).size(), 0);
        EXPECT_EQ(Texts(TKind::MessageError),
                  c.error ? QStringList{"Не удаётся переименовать файл: a.txt"} : QStringList());
        EXPECT_TRUE(form.ListView1->Names().contains(c.result));
        form.done(mrCancel);
    }
}

TEST_F(ImportType, PopupEnablesTheFileCommandsWithASelection)
{
    auto plc = Plc(ptFbd);
    Put(PlcDir(), "a.txt");
    TFormImportType form(nullptr, plc.get());
    form.show();
    // Emitting aboutToShow runs the menu's enabling as if it opened: showing and deleting need a
    // selected file, while renaming and opening the folder are enabled without one.
    Q_EMIT form.PopupMenu1->aboutToShow();
    EXPECT_FALSE(form.pmShowFile->isEnabled());
    EXPECT_FALSE(form.pmDelFile->isEnabled());
    EXPECT_TRUE(form.pmRename->isEnabled());
    EXPECT_TRUE(form.pmFolder->isEnabled());
    ASSERT_TRUE(Select(form.ListView1, "a.txt"));
    Q_EMIT form.PopupMenu1->aboutToShow();
    EXPECT_TRUE(form.pmShowFile->isEnabled());
    EXPECT_TRUE(form.pmDelFile->isEnabled());
    // The menu in its order.
    QStringList names;
    for (QAction *action : form.PopupMenu1->actions())
        names.append(action->isSeparator() ? "-" : action->objectName());
    EXPECT_EQ(names, (QStringList{"pmShowFile", "pmFolder", "-", "pmRename", "pmDelFile", "-", "pmImportAll", "pmFill",
                                  "-", "pmLvList", "pmLvReport", "pmLvLarge", "pmLvSmall"}));
    form.done(mrCancel);
}

TEST_F(ImportType, AControllerWithoutAFolderNameIsToldAndTheDialogCloses)
{
    // The map's own folder holds files; none of them may show up.
    Put(host.MapPath, "map.ini");
    auto plc = MakePlc(ptFbd, QString());
    TFormImportType form(nullptr, plc.get());
    // With no folder name the form reports one error and ends itself with mrCancel, so exec
    // returns without any action here; no save question is asked.
    const int result = form.exec();
    EXPECT_EQ(result, mrCancel);
    EXPECT_EQ(form.ListView1->Count(), 0);
    const auto errors = dialogs.CallsOf(TKind::MessageError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "Не задано имя каталога контроллера! Задайте имя каталога ...");
    EXPECT_EQ(errors[0].caption, "Ошибка");
    EXPECT_TRUE(dialogs.CallsOf(TKind::YesNo).empty());

    // Every command does nothing then.
    chosen = {{Source("a.txt")}};
    dialogs.yesNoAnswers = {true, true};
    form.ButtonImportClick();
    form.FilesDropped({SourceDir() + "a.txt"});
    EXPECT_FALSE(QFileInfo::exists(host.MapPath + "a.txt"));
}

// With the folder missing, showing the form asks once to save the project. A yes calls
// SaveProject, and the form stays open with an empty list only if the folder exists afterwards;
// otherwise it reports "Не удаётся создать каталог контроллера:" with the path and closes with
// mrCancel. A no closes it without saving.
TEST_F(ImportType, AMissingFolderIsMadeBySavingTheProject)
{
    const struct {
        const char *name;
        bool yes;
        bool saveMakesIt;
        bool open;        // the dialog stays
        const char *error;
    } kCases[] = {
        {"saved", true, true, true, nullptr},
        {"declined", false, true, false, nullptr},
        {"the save leaves no folder", true, false, false, "Не удаётся создать каталог контроллера:\n"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Removing the map folder removes the controller folder with it.
        ASSERT_TRUE(QDir(host.MapPath).removeRecursively());
        auto plc = MakePlc(ptCScript, "plc1");
        TFormImportType form(nullptr, plc.get());
        int saves = 0;
        // The hook counts the saves and makes the folder only in the cases where the save is meant
        // to.
        form.SaveProject = [&] {
            ++saves;
            if (c.saveMakesIt)
                QDir().mkpath(PlcDir());
        };
        dialogs.calls.clear();
        dialogs.yesNoAnswers = {c.yes};
        form.show();
        // A refused dialog closes once control is back in its loop.
        QCoreApplication::processEvents();
        EXPECT_EQ(form.isVisible(), c.open);
        if (c.open) {
            EXPECT_EQ(form.ListView1->Count(), 0);
            EXPECT_TRUE(QFileInfo(PlcDir()).isDir());
            form.done(mrOk);
        } else {
            EXPECT_EQ(form.result(), mrCancel);
        }
        EXPECT_EQ(saves, c.yes ? 1 : 0);
        const auto asked = dialogs.CallsOf(TKind::YesNo);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, "Для продолжения необходимо сохранить проект!\nПродолжить ?");
        EXPECT_EQ(asked[0].caption, "Внимание");
        const QStringList errors = Texts(TKind::MessageError);
        if (c.error) {
            ASSERT_EQ(errors.size(), 1);
            EXPECT_EQ(errors[0], c.error + PlcDir());
        } else {
            EXPECT_TRUE(errors.isEmpty());
        }
    }
}

// The controller is destroyed inside the save hook; the form then ends with mrCancel, shows no
// error and is left with an empty Folder().
TEST_F(ImportType, AControllerDestroyedDuringTheSaveEndsTheDialogQuietly)
{
    auto plc = MakePlc(ptFbd, "plc1");
    TFormImportType form(nullptr, plc.get());
    // No folder was made for "plc1", so showing the form asks to save, and the queued yes runs
    // this hook.
    form.SaveProject = [&] { plc.reset(); };
    dialogs.yesNoAnswers = {true};
    EXPECT_EQ(form.exec(), mrCancel);
    EXPECT_TRUE(dialogs.CallsOf(TKind::MessageError).empty());
    EXPECT_TRUE(form.Folder().isEmpty());
}

} // namespace
