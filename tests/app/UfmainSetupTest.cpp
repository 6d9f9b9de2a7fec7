// "Настройки ..." and "Проект / Свойства ..." from the main window's menu:
// what the window does with the settings dialog's result (style, projects
// folder, the settings file on disk) and with the project properties.

#include "app/MainSetupFixture.h"

#include "plc/Plc.h"
#include "plc/Ufplc.h"
#include "shell/Fastini.h"
#include "shell/Project.h"
#include "app/Ufprojprop.h"
#include "app/Ufsetup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <functional>

namespace {

using kortest::ReadAll;
using kortest::TFakeDialogs;
using kortest::WhenModal;

// The settings dialog that opens next: act, then OK (or Cancel).
void AnswerSetup(std::function<void(TFormSetup &)> act, bool ok = true)
{
    // The callback runs later, while OpenSettings is showing the dialog and after AnswerSetup has
    // returned. That is why act and ok are captured by value: references to this function's
    // arguments would no longer be valid by then.
    WhenModal([act, ok](QWidget *modal) {
        // qobject_cast gives null when the next modal window is some other dialog. The ASSERT then
        // leaves only this callback, not the whole test.
        auto *dialog = qobject_cast<TFormSetup *>(modal);
        ASSERT_NE(dialog, nullptr);
        // While the dialog is modal, the global FormSetup must point at it.
        // SettingsAreOnDiskRightAfterOk checks that it is null again once OK has closed it.
        EXPECT_EQ(FormSetup, dialog);
        // An empty std::function would throw if called. The check lets a caller answer with a bare
        // OK or Cancel and no edits.
        if (act)
            act(*dialog);
        (ok ? dialog->ButtonOk : dialog->ButtonCancel)->click();
    });
}

void SelectStyle(TFormSetup &dialog, const QString &name)
{
    // An exact match must find exactly one entry, so a missing or repeated style name fails here.
    // Making the item current is what starts the live preview that
    // StylePreviewsAreKeptByOkAndTakenBackByCancel checks.
    const QList<QListWidgetItem *> items = dialog.ListBoxStyles->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    dialog.ListBoxStyles->setCurrentItem(items.first());
}

// Shortcuts over the shared fixture: open the settings dialog, read the settings file and its
// stored values, and reach the first controller of the first map.
class MainSetup : public kortest::TMainSetupFixture
{
protected:
    // Triggering the action runs the modal dialog right away, so the answer must already be queued
    // with AnswerSetup.
    void OpenSettings() { m_form->mSetup->trigger(); }
    // Reads the raw bytes of the file, so a test sees what actually reached the disk and not just
    // the ini held in memory.
    QByteArray SettingsOnDisk() const { return ReadAll(SettingsFile()); }
    QString StoredSetting(const QString &key) const
    {
        return SettingsIni()->ReadString(QStringLiteral("Setup"), key, QStringLiteral("<none>"));
    }
    // Valid only when map 0 holds at least one controller, so the tests that call it first write a
    // project with one.
    TPlc *Controller() const { return MapsList.Get(0)->Plcs()->Get(0); }
};

TEST_F(MainSetup, BothCommandsAreAvailable)
{
    Start();
    EXPECT_TRUE(m_form->mSetup->isEnabled());
    EXPECT_TRUE(m_form->mProjProperties->isEnabled());
}

// A password typed in the dialog must reach the file at once on OK. It is written in the ANSI code
// page with CRLF endings, along with values the dialog never touched and the active style.
// IsModified false means no write is left pending.
TEST_F(MainSetup, SettingsAreOnDiskRightAfterOk)
{
    Start();
    AnswerSetup([](TFormSetup &d) { d.EditPassword->setText(QStringLiteral("тайна")); });
    OpenSettings();
    EXPECT_EQ(FormSetup, nullptr);
    const QByteArray disk = SettingsOnDisk();
    EXPECT_TRUE(disk.contains("Pass=" + StringToAnsi(u"тайна") + "\r\n")) << disk.constData();
    EXPECT_TRUE(disk.contains("HintFontSize=14\r\n"));
    EXPECT_TRUE(disk.contains("Style=")) << "the look in effect is stored";
    EXPECT_FALSE(SettingsIni()->IsModified());
    // Saving the settings on OK shows no message of any kind.
    EXPECT_TRUE(m_dialogs.calls.empty());
}

TEST_F(MainSetup, AFailedWriteOfTheSettingsIsReported)
{
    Start();
    // The file's bytes are taken before the failing write, so the check can show the old file was
    // left whole.
    const QByteArray before = SettingsOnDisk();
    AnswerSetup([](TFormSetup &d) { d.EditPassword->setText(QStringLiteral("secret")); });
    {
        // The braces end the limit object's life before the file is read again below.
        kortest::TFileSizeLimit limit(16);
        OpenSettings();
    }
    ASSERT_EQ(m_dialogs.calls.size(), 1u);
    EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::MessageError);
    EXPECT_TRUE(m_dialogs.calls[0].text.startsWith(QStringLiteral("Не удаётся записать файл настроек:\n")));
    EXPECT_EQ(SettingsOnDisk(), before) << "the old file stays whole";
    // The ini keeps its unsaved state, so a later write can still store the changes.
    EXPECT_TRUE(SettingsIni()->IsModified()) << "written again when the program ends";
}

TEST_F(MainSetup, ProjectsFolderChange)
{
    // Changed: the new folder is taken. Refused: the save question was cancelled. NotMade: the
    // folder cannot be created.
    enum class TWant { Changed, Refused, NotMade };
    struct TCase
    {
        const char *name;
        bool modified;
        int exitAnswer;   // the save question's answer; 0: not asked
        const char *folder;
        TWant want;
        // The folder was there before the change (the program did not make
        // it): a change called off leaves it.
        bool existed = false;
    };
    // "file.txt/sub" cannot be created because file.txt is written as a plain file before each
    // case, so a folder cannot be made under it.
    const TCase cases[] = {
        {"unchanged project", false, 0, "new", TWant::Changed},
        {"save answered yes", true, mrYes, "new", TWant::Changed},
        {"save question cancelled", true, mrCancel, "new", TWant::Refused},
        {"save question cancelled, folder there before", true, mrCancel, "there", TWant::Refused, true},
        {"folder cannot be made", true, 0, "file.txt/sub", TWant::NotMade},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts a new window in a fresh documents folder, so no settings or projects
        // carry over from the case before.
        NewFolder();
        ASSERT_TRUE(kortest::WriteAll(Docs() + QStringLiteral("file.txt"), "a file, not a folder"));
        Start();
        const QString oldProject = CurrentProjectName();
        const QString folder = Docs() + QLatin1String(c.folder) + QLatin1Char('/');
        if (c.existed) {
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        TMapsList::SetModified(c.modified);
        // An exit answer is queued only when the save question is expected. The count of Exit
        // calls below then shows whether the question was asked.
        if (c.exitAnswer)
            m_dialogs.exitAnswers.push_back(c.exitAnswer);
        // The window's own startup dialogs are cleared, so only this change's questions and errors
        // are counted.
        m_dialogs.calls.clear();
        AnswerSetup([&](TFormSetup &d) { d.EditProjectsDir->setText(folder); });
        OpenSettings();

        const auto questions = m_dialogs.CallsOf(TFakeDialogs::TKind::Exit);
        EXPECT_EQ(questions.size(), c.exitAnswer ? 1u : 0u);
        const auto errors = m_dialogs.CallsOf(TFakeDialogs::TKind::MessageError);
        // On success an automatic "Project 1" is made in the new folder. The old project stays in
        // the default folder, and the new one starts unmodified.
        if (c.want == TWant::Changed) {
            EXPECT_TRUE(errors.empty());
            EXPECT_EQ(GetProjectsDir(), folder);
            EXPECT_EQ(StoredSetting(QStringLiteral("ProjectsDir")), folder);
            EXPECT_TRUE(SettingsOnDisk().contains("ProjectsDir=" + folder.toUtf8() + "\r\n"));
            EXPECT_EQ(CurrentProjectName(), QStringLiteral("Project 1")) << "a new automatic project";
            EXPECT_TRUE(QFileInfo(folder + QStringLiteral("Project 1/project.ini")).isFile());
            EXPECT_TRUE(QFileInfo(Projects() + oldProject + QStringLiteral("/project.ini")).isFile())
                << "the old project stays where it was";
            EXPECT_FALSE(TMapsList::GetModified());
            continue;
        }
        // Both failure paths report exactly one error.
        ASSERT_EQ(errors.size(), 1u);
        if (c.want == TWant::Refused) {
            EXPECT_EQ(errors[0].text, QStringLiteral("Не удалось установить новое расположение всех проектов т.к. "
                                                     "текущий проект не сохранён !..."));
            // A cancelled change removes a folder that only the change itself made, and keeps one
            // that was there before.
            EXPECT_EQ(QFileInfo(folder).isDir(), c.existed) << "no empty folder of ours is left behind";
        } else
            EXPECT_EQ(errors[0].text, QStringLiteral("Не удаётся создать каталог проектов:\n") + folder);
        EXPECT_EQ(errors[0].caption, QStringLiteral("Ошибка"));
        EXPECT_EQ(StoredSetting(QStringLiteral("ProjectsDir")), QStringLiteral("<none>"));
        EXPECT_EQ(GetProjectsDir(), Projects());
        EXPECT_EQ(CurrentProjectName(), oldProject);
        EXPECT_EQ(MapsList.Count(), 1) << "the open project stays open";
        EXPECT_TRUE(TMapsList::GetModified()) << "and keeps its changes";
    }
}

TEST_F(MainSetup, BackToTheDefaultProjectsFolder)
{
    const QString custom = Docs() + QStringLiteral("custom/");
    ASSERT_TRUE(QDir().mkpath(custom));
    // The custom folder is stored before the start, so the window opens with it and the button has
    // a folder to undo.
    WriteSettings("ProjectsDir=" + custom.toUtf8() + "\r\n");
    Start();
    ASSERT_EQ(GetProjectsDir(), custom);
    AnswerSetup([](TFormSetup &d) { d.ButtonDefaultProjectsDirs->click(); });
    OpenSettings();
    EXPECT_EQ(StoredSetting(QStringLiteral("ProjectsDir")), QString());
    EXPECT_EQ(GetProjectsDir(), Projects());
    EXPECT_TRUE(QFileInfo(Projects() + CurrentProjectName() + QStringLiteral("/project.ini")).isFile());
}

TEST_F(MainSetup, StylePreviewsAreKeptByOkAndTakenBackByCancel)
{
    struct TCase
    {
        const char *name;
        // An empty value means no "Style=" line is written at all.
        QByteArray stored;  // "Style" before
        bool ok;
        const char *after;  // the style in effect afterwards; null: the one before
        const char *storedAfter;
    };
    const TCase cases[] = {
        {"cancel returns to the stored style", "Obsidian", false, "Obsidian", "Obsidian"},
        {"cancel with none stored returns to the look before", "", false, nullptr, ""},
        {"ok keeps the last one clicked", "Obsidian", true, "Sky", "Sky"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        NewFolder();
        // Every case begins from the system style, so "the look before" is the same whatever the
        // previous case left behind.
        TrySetStyle(QLatin1String(kSystemStyleName));
        WriteSettings(c.stored.isEmpty() ? QByteArray() : "Style=" + c.stored + "\r\n");
        Start();
        const QString before = ActiveStyleName();
        QString previewed;
        QColor previewWindow;
        // Two styles are clicked in a row. The look and the window colour are recorded inside the
        // dialog, before OK or Cancel decides what stays.
        AnswerSetup(
            [&](TFormSetup &d) {
                SelectStyle(d, QStringLiteral("Light"));
                SelectStyle(d, QStringLiteral("Sky"));
                previewed = ActiveStyleName();
                previewWindow = QApplication::palette().color(QPalette::Window);
            },
            c.ok);
        OpenSettings();
        EXPECT_EQ(previewed, QStringLiteral("Sky")) << "a click changes the look at once";
        EXPECT_EQ(previewWindow, StylePalette(QStringLiteral("Sky")).color(QPalette::Window));
        // With after null, Cancel with no stored style must bring back the look that was active
        // when the window started.
        EXPECT_EQ(ActiveStyleName(), c.after ? QLatin1String(c.after) : before);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window),
                  StylePalette(ActiveStyleName()).color(QPalette::Window));
        EXPECT_EQ(SettingsIni()->ReadString(QStringLiteral("Setup"), QStringLiteral("Style"), QString()),
                  QLatin1String(c.storedAfter));
    }
}

TEST_F(MainSetup, ScaleButtonsActAtOnceAndCancelKeepsThem)
{
    // A project with one controller lets the icon width show which scale was applied.
    WriteProjectWithController(QStringLiteral("Plant"), QStringLiteral("127.0.201.7"));
    Start();
    ASSERT_EQ(MapsList.Count(), 1);
    ASSERT_EQ(MapsList.Get(0)->Plcs()->Count(), 1);
    ASSERT_FALSE(TMapsList::GetModified());
    int widthAfterAll = 0;
    AnswerSetup(
        [&](TFormSetup &d) {
            // Going by the expectations below, index 2 with "to all" gives half the base width,
            // and index 3 with "to map" then gives a quarter. Cancel undoes neither, and the
            // project counts as changed.
            d.RadioGroupScale->SetItemIndex(2);
            d.ButtonScaleToAll->click();
            widthAfterAll = Controller()->Icon()->Width();
            d.RadioGroupScale->SetItemIndex(3);
            d.ButtonScaleToMap->click();
        },
        false);
    OpenSettings();
    EXPECT_EQ(widthAfterAll, kPlcPictureBaseWidth / 2);
    EXPECT_EQ(Controller()->Icon()->Width(), kPlcPictureBaseWidth / 4) << "the active page's map";
    EXPECT_TRUE(TMapsList::GetModified());
}

TEST_F(MainSetup, ANewIconStyleTakesEffectWithOkOnly)
{
    WriteProjectWithController(QStringLiteral("Plant"), QStringLiteral("127.0.201.8"));
    Start();
    const QString before = Controller()->Icon()->Picture();
    // Cancel after choosing a new icon style changes nothing: the project keeps Pict 0, the
    // picture stays the same and no change is marked.
    AnswerSetup([](TFormSetup &d) { d.RadioButtonPict3->click(); }, false);
    OpenSettings();
    EXPECT_EQ(m_form->ProjectInfo.Pict, 0);
    EXPECT_EQ(Controller()->Icon()->Picture(), before);
    EXPECT_FALSE(TMapsList::GetModified());

    AnswerSetup([](TFormSetup &d) { d.RadioButtonPict3->click(); });
    OpenSettings();
    EXPECT_EQ(m_form->ProjectInfo.Pict, 3);
    // The controller is unreachable, so the picture taken is the red variant of style 3. Pict is
    // also stored in the settings.
    EXPECT_EQ(Controller()->Icon()->Picture(), QStringLiteral("PNG_FBD_RED_3")) << "not reached: the red one";
    EXPECT_TRUE(TMapsList::GetModified());
    EXPECT_EQ(StoredSetting(QStringLiteral("Pict")), QStringLiteral("3"));
}

TEST_F(MainSetup, ProjectPropertiesAreSavedWithTheProject)
{
    Start();
    // The creation stamp of the automatic project must survive editing the version and saving.
    const QString created = m_form->ProjectInfo.Created;
    ASSERT_FALSE(created.isEmpty());
    WhenModal([](QWidget *modal) {
        auto *dialog = qobject_cast<TFormProjProp *>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(FormProjProp, dialog);
        dialog->EditVersion->setText(QStringLiteral("2.1"));
        dialog->ButtonOk->click();
    });
    m_form->mProjProperties->trigger();
    EXPECT_EQ(FormProjProp, nullptr);
    EXPECT_EQ(m_form->ProjectInfo.Version, QStringLiteral("2.1"));
    EXPECT_TRUE(TMapsList::GetModified());

    // The edited version and the unchanged creation stamp are read back from project.ini on disk,
    // not from ProjectInfo.
    ASSERT_TRUE(m_form->SaveProject());
    TFastIni ini(GetProjectDir() + QStringLiteral("project.ini"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("PROJECT"), QStringLiteral("Version"), QString()), QStringLiteral("2.1"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("PROJECT"), QStringLiteral("Created"), QString()), created);
}

} // namespace
