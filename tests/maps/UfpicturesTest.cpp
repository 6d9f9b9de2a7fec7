/*
 * Tests the picture library form and the map page commands that reach it. The Pictures fixture
 * gives the project's picture folder and writes real images into a source folder. Each test puts
 * files in place, builds the form and drives its list, drop, import and popup handlers. It then
 * checks the folder contents, the listed names, the import report and what the fake dialogs
 * recorded. SelectPicture is driven through WhenModal, whose callback acts on the modal form it
 * opens. MapFiles reaches the form through a map frame's commands and resets the installed hooks
 * and the maps list in TearDown, so later tests start empty.
 */
#include <gtest/gtest.h>

#include "common/FolderFormFixture.h"
#include "maps/MapsFixture.h"
#include "maps/Ufpictures.h"
#include "maps/Ufrmap.h"
#include "maps/Ufimportfiles.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>

#include <functional>

namespace {

using kortest::ReadAll;
using kortest::TFakeDialogs;
using kortest::WhenModal;
using kortest::WriteAll;
using TKind = TFakeDialogs::TKind;

// Adds the picture folder path and a helper that writes a real image, so tests can tell loadable
// pictures apart from files that only carry a picture extension.
class Pictures : public kortest::TFolderFormFixture
{
protected:
    // The result is joined directly with file names below, so it is expected to end in a
    // separator.
    static QString Folder() { return GetProjectSubDir("Pictures"); }
    // A real picture of the source folder.
    QString SourcePicture(const QString &name, const char *format = "PNG")
    {
        // Any size and colour will do; the file only needs to load as an image.
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        // The format is passed apart from the name, so a file named .gif can hold PNG data; the
        // path is returned even if the save failed.
        EXPECT_TRUE(image.save(SourceDir() + name, format));
        return SourceDir() + name;
    }
};

// Only the extensions png, bmp, jpg, jpeg, tif and gif count, in any letter case; i.tiff,
// h.png.bak and a bare png stay out.
TEST_F(Pictures, ListsPictureTypesOnlyAndMakesTheFolder)
{
    TFormPictures form;
    form.show();
    // Building the form creates the picture folder before any file is put there.
    EXPECT_TRUE(QFileInfo(Folder()).isDir());
    EXPECT_EQ(form.ListView1->Count(), 0);
    for (const char *name : {"a.PNG", "b.bmp", "c.jpg", "d.JPEG", "e.tif", "f.gif", "g.txt", "h.png.bak", "i.tiff", "png"})
        Put(Folder(), name);
    // The files were put after the form was built, so the fill action rescans the folder to list
    // them.
    form.pmFill->trigger();
    QStringList names = form.ListView1->Names();
    // Sorted because the list order is not what is checked.
    names.sort();
    EXPECT_EQ(names, (QStringList{"a.PNG", "b.bmp", "c.jpg", "d.JPEG", "e.tif", "f.gif"}));
    EXPECT_EQ(form.windowTitle(), "Выбор картинки");
    EXPECT_EQ(form.ButtonImport->toolTip(), "Добавить файлы картинок в проект...\n"
                                            "Выбранные файлы копируются в проект...\n"
                                            "Также можно перетаскивать картинки в это окно...");
    form.done(mrCancel);
}

TEST_F(Pictures, DropCopiesNewPicturesOnly)
{
    // The project already holds old.jpg with content old, so the drop must not overwrite it.
    Put(Folder(), "old.jpg", "old");
    TFormPictures form;
    form.show();
    // A directory whose name ends in .png passes the extension check but cannot be copied; the
    // second drop uses it.
    ASSERT_TRUE(QDir().mkpath(SourceDir() + "dir.png"));
    const QString text = Source("notes.txt");
    const QString png = SourcePicture("new.PNG");
    const QString jpg = Source("old.jpg", "new");
    // PNG data under a .gif name: the drop goes by extension, not by content.
    const QString gif = SourcePicture("anim.gif", "PNG");
    // Cleared so only dialogs raised by the drops are counted.
    dialogs.calls.clear();

    // The text file is skipped with no report line, new.PNG and anim.gif are copied, and old.jpg
    // gets an already-present line; report lines follow the drop order.
    form.FilesDropped({text, png, jpg, gif});
    EXPECT_FALSE(QFileInfo::exists(Folder() + "notes.txt"));
    EXPECT_EQ(ReadAll(Folder() + "new.PNG"), ReadAll(png));
    EXPECT_EQ(ReadAll(Folder() + "old.jpg"), "old");
    EXPECT_TRUE(QFileInfo::exists(Folder() + "anim.gif"));
    // The list was filled again: the new picture and the gif are there.
    EXPECT_TRUE(form.ListView1->Names().contains("new.PNG"));
    EXPECT_TRUE(form.ListView1->Names().contains("anim.gif"));
    EXPECT_EQ(form.ImportReport.Lines(), (QStringList{"Импортирована картинка: new.PNG",
                                                      "КАРТИНКА УЖЕ имеется в проекте: old.jpg",
                                                      "Импортирована картинка: anim.gif"}));
    // Nothing failed: nothing is said.
    EXPECT_TRUE(dialogs.calls.empty());

    // A drop that fails says so, once per name; a .tif is not taken.
    form.FilesDropped({SourceDir() + "dir.png", SourceDir() + "dir.png", Source("scan.tif")});
    EXPECT_FALSE(QFileInfo::exists(Folder() + "scan.tif"));
    // One line although dir.png was dropped twice, and the three lines of the first drop are gone,
    // so the report is reset for each drop.
    ASSERT_EQ(form.ImportReport.Lines().size(), 1);
    EXPECT_TRUE(form.ImportReport.Lines()[0].startsWith("НЕ УДАЁТСЯ копировать файл: dir.png"));
    // Each report line of the failed drop is also shown as an error message.
    EXPECT_EQ(Texts(TKind::MessageError), form.ImportReport.Lines());
    form.done(mrCancel);
}

TEST_F(Pictures, ButtonImportAsksBeforeReplacing)
{
    // The project's plan.png holds old, so choosing a real plan.png triggers the replace question.
    Put(Folder(), "plan.png", "old");
    TFormPictures form;
    form.show();
    const QString plan = SourcePicture("plan.png");

    chosen = {{plan}};
    // The fake answers No, so the project file keeps its old content.
    dialogs.yesNoAnswers = {false};
    form.ButtonImportClick();
    EXPECT_EQ(ReadAll(Folder() + "plan.png"), "old");
    const auto asked = dialogs.CallsOf(TKind::YesNo);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Картинка уже существует в проекте ...\nЗаменить файл на выбранный?");
    EXPECT_EQ(asked[0].caption, "Выбор картинки ...");
    // One chooser request in single-file mode; its first filter covers the five import extensions,
    // without tif.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].multiple);
    EXPECT_EQ(requests[0].filters.value(0),
              "All (*.gif;*.jpg;*.jpeg;*.png;*.bmp) (*.gif *.jpg *.jpeg *.png *.bmp)");

    chosen = {{plan}};
    // A Yes answer replaces the project file with the chosen one.
    dialogs.yesNoAnswers = {true};
    form.ButtonImportClick();
    EXPECT_EQ(ReadAll(Folder() + "plan.png"), ReadAll(plan));

    // The library's own file: no question, left whole.
    dialogs.calls.clear();
    // Choosing the project's own file asks nothing and leaves the file as it was.
    chosen = {{Folder() + "plan.png"}};
    form.ButtonImportClick();
    EXPECT_TRUE(dialogs.calls.empty());
    EXPECT_EQ(ReadAll(Folder() + "plan.png"), ReadAll(plan));

    // A gif comes in and is listed; a copy that fails is said.
    chosen = {{SourcePicture("a.gif", "PNG")}, {SourceDir() + "missing.png"}};
    form.ButtonImportClick();
    EXPECT_TRUE(form.ListView1->Names().contains("a.gif"));
    form.ButtonImportClick();
    // Only one error, because the earlier imports all succeeded.
    const QStringList errors = Texts(TKind::MessageError);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("НЕ УДАЁТСЯ копировать файл: missing.png"));
    form.done(mrCancel);
}

TEST_F(Pictures, ClickPreviewsAndThePopupFollowsTheSelection)
{
    SourcePicture("plan.png");
    // The folder is made by hand because the form, which would create it, is built only
    // afterwards.
    ASSERT_TRUE(QDir().mkpath(Folder()));
    ASSERT_TRUE(QFile::copy(SourceDir() + "plan.png", Folder() + "plan.png"));
    // A .png holding text is listed but cannot load as a picture.
    Put(Folder(), "broken.png", "not a picture");
    TFormPictures form;
    form.show();
    // Emitting aboutToShow runs the menu's update without opening it; with nothing selected, the
    // file items are off and the folder and fill items are on.
    Q_EMIT form.PopupMenu1->aboutToShow();
    EXPECT_FALSE(form.pmShowFile->isEnabled());
    EXPECT_FALSE(form.pmDelFile->isEnabled());
    EXPECT_TRUE(form.pmFolder->isEnabled());
    EXPECT_TRUE(form.pmFill->isEnabled());

    ASSERT_TRUE(Select(form.ListView1, "plan.png"));
    // The click copies the selected name into the edit box and loads the preview.
    form.ListView1Click();
    EXPECT_EQ(form.EditName->text(), "plan.png");
    EXPECT_FALSE(form.Image1->Picture().isNull());
    // With a row selected, the show and delete items turn on.
    Q_EMIT form.PopupMenu1->aboutToShow();
    EXPECT_TRUE(form.pmShowFile->isEnabled());
    EXPECT_TRUE(form.pmDelFile->isEnabled());

    ASSERT_TRUE(Select(form.ListView1, "broken.png"));
    form.ListView1Click();
    EXPECT_EQ(form.EditName->text(), "broken.png");
    // A file that fails to load leaves the preview empty and raises no dialog.
    EXPECT_TRUE(form.Image1->Picture().isNull());
    EXPECT_TRUE(dialogs.calls.empty());
    form.done(mrCancel);
}

TEST_F(Pictures, ListWidthIsKept)
{
    // The stored width 300 is applied to the splitter's first pane when the form is shown.
    Store("FormPictures", "LViewWidth", 300);
    {
        TFormPictures form;
        form.show();
        EXPECT_EQ(form.Splitter1->sizes().value(0), 300);
        // The block ends the form before the setting is read, so the width 350 may be saved on
        // close or in the destructor.
        form.Splitter1->setSizes({350, 400});
        form.done(mrCancel);
    }
    EXPECT_EQ(StoredInt("FormPictures", "LViewWidth"), 350);
}

TEST_F(Pictures, SelectPictureGivesTheChoice)
{
    Put(Folder(), "a.png");
    Put(Folder(), "b.png");
    // act drives the modal form; result is what SelectPicture returns and chosen is the name it
    // leaves behind.
    const struct {
        const char *name;
        std::function<void(TFormPictures &)> act;
        bool result;
        const char *chosen;
    } kCases[] = {
        {"no picture", [](TFormPictures &f) { f.ButtonNoPict->click(); f.ButtonSelect->click(); }, true, ""},
        {"cancel", [](TFormPictures &f) { f.ButtonNoPict->click(); f.ButtonCancel->click(); }, false, "start.png"},
        {"close box", [](TFormPictures &f) { f.ButtonNoPict->click(); f.close(); }, false, "start.png"},
        {"double click",
         [](TFormPictures &f) {
             // The row is looked up by name, since the list order is not fixed.
             f.ListView1->SelectRow(int(f.ListView1->Names().indexOf("b.png")));
             Q_EMIT f.ListView1->DoubleClicked();
         },
         true, "b.png"},
        {"preset name kept",
         [](TFormPictures &f) {
             // Shown in the box only: nothing selected, no preview.
             EXPECT_EQ(f.EditName->text(), "start.png");
             EXPECT_EQ(f.ListView1->SelectedRow(), -1);
             EXPECT_TRUE(f.Image1->Picture().isNull());
             f.ButtonSelect->click();
         },
         true, "start.png"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The callback is installed before SelectPicture, whose modal form it then receives.
        WhenModal([&c](QWidget *modal) {
            auto *form = qobject_cast<TFormPictures *>(modal);
            ASSERT_NE(form, nullptr);
            c.act(*form);
        });
        // Each case starts from start.png, which is not in the folder; cancel and close leave it
        // unchanged, while ButtonNoPict empties it.
        QString name = "start.png";
        EXPECT_EQ(SelectPicture(nullptr, name), c.result);
        EXPECT_EQ(name, c.chosen);
    }
}

// Only the file name part is compared with the folder, so any directory prefix is ignored; an
// empty name gives false.
TEST_F(Pictures, PictureExistsInProjectLooksAtTheNameOnly)
{
    Put(Folder(), "plan.png");
    EXPECT_TRUE(PictureExistsInProject("plan.png"));
    EXPECT_TRUE(PictureExistsInProject("/somewhere/else/plan.png"));
    EXPECT_FALSE(PictureExistsInProject("other.png"));
    EXPECT_FALSE(PictureExistsInProject(""));
}

// --- the map page's commands ------------------------------------------------------------

class MapFiles : public kortest::TMapsFixture
{
protected:
    // Clears the chooser, file and thread hooks and empties MapsList before the base teardown, so
    // no later test sees this test's hooks or maps.
    void TearDown() override
    {
        SetPictureChooser({});
        SetOpenFilesChooser({});
        MapsList.Clear();
        SetMapThreadSetup({});
        TMapsFixture::TearDown();
    }
    TFakeDialogs dialogs;
};

TEST_F(MapFiles, BackgroundCommandChoosesFromTheLibrary)
{
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(QDir().mkpath(GetProjectSubDir("Pictures")));
    ASSERT_TRUE(image.save(GetProjectSubDir("Pictures") + "plan.png", "PNG"));
    TMapItem *map = AddMap("m", "m");
    // The frame's background command calls the installed chooser, here the real SelectPicture.
    SetPictureChooser(&SelectPicture);
    WhenModal([](QWidget *modal) {
        auto *form = qobject_cast<TFormPictures *>(modal);
        ASSERT_NE(form, nullptr);
        // The first row is plan.png, the only picture in the folder; double-clicking it chooses
        // it.
        form->ListView1->SelectRow(0);
        Q_EMIT form->ListView1->DoubleClicked();
    });
    map->Frame()->pmSelPictClick();
    EXPECT_EQ(map->Picture(), "plan.png");
    EXPECT_EQ(map->Frame()->PictureName(), "plan.png");
}

TEST_F(MapFiles, FilesCommandShowsTheControllersFolder)
{
    TMapItem *map = AddMap("m", "m");
    TFrameMap *frame = map->Frame();
    // A controller with its own folder holding one file, which the import form is expected to
    // list.
    TPlc *plc = frame->Plcs()->FindOrAddByIp("127.0.0.41");
    plc->SetName("Котёл");
    plc->SetFolder("kotel");
    ASSERT_TRUE(QDir().mkpath(plc->GetFolderPath()));
    ASSERT_TRUE(WriteAll(plc->GetFolderPath() + "scheme.fbd", "scheme"));
    // PopupComponent is the widget the menu was opened on; the controller's icon makes the import
    // item visible and enabled.
    frame->PopupComponent = dynamic_cast<QWidget *>(plc->Icon());
    Q_EMIT frame->PopupMenuPlc->aboutToShow();
    EXPECT_TRUE(frame->pmImport->isVisible());
    EXPECT_TRUE(frame->pmImport->isEnabled());

    QStringList listed;
    QString caption;
    bool global = false;
    // While the form is modal, records whether the global FormImportType points at it, what it
    // lists and its top panel's text, then cancels.
    WhenModal([&](QWidget *modal) {
        auto *form = qobject_cast<TFormImportType *>(modal);
        ASSERT_NE(form, nullptr);
        global = FormImportType == form;
        listed = form->ListView1->Names();
        caption = form->PanelTop->text();
        form->ButtonCancel->click();
    });
    frame->pmImport->trigger();
    EXPECT_TRUE(global);
    // The global is cleared again once the dialog has closed.
    EXPECT_EQ(FormImportType, nullptr);
    EXPECT_EQ(listed, QStringList{"scheme.fbd"});
    EXPECT_TRUE(caption.endsWith("Котёл"));

    // Opened on something that is no controller: nothing.
    frame->PopupComponent = frame->Image1;
    frame->pmImportClick();
    EXPECT_EQ(FormImportType, nullptr);
}

} // namespace
