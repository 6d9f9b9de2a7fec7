// The settings dialog on its own: what it shows, what OK stores in the
// settings, what it refuses. The main window's part (style, projects folder,
// the file on disk) is in UfmainSetupTest.

#include <gtest/gtest.h>

#include "common/FakeDialogs.h"
#include "maps/Devenv.h"
#include "maps/Mapslist.h"
#include "plc/Localaddr.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/Project.h"
#include "shell/Settings.h"
#include "shell/SettingsUi.h"
#include "app/Ufmain.h"
#include "app/UfmainStyles.h"
#include "app/Ufsetup.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace {

using kortest::TFakeDialogs;

// The settings section that every key checked in these tests belongs to.
const QString kSetup = QStringLiteral("Setup");

TIpAddress Ip(quint8 a, quint8 b, quint8 c, quint8 d)
{
    return TIpAddress{{a, b, c, d}};
}

TNetAdapter Adapter(const char *name, int type, std::vector<TIfAddress> addresses)
{
    TNetAdapter a;
    a.Name = QString::fromLatin1(name);
    // The description copies the name.
    a.Description = a.Name;
    a.Type = type;
    a.Addresses = std::move(addresses);
    return a;
}

// Loopback, two addresses in one network and one in another. The list comes
// ordered by address: 10.1.2.3, 127.0.0.1, 192.168.1.10, 192.168.1.20.
std::vector<TNetAdapter> Adapters()
{
    // With mask24 the last byte is shown as "x", so both eth0 addresses appear under the same
    // text.
    const TIpAddress mask24 = Ip(255, 255, 255, 0);
    return {
        Adapter("lo", kAdapterLoopback, {{Ip(127, 0, 0, 1), Ip(255, 0, 0, 0)}}),
        Adapter("eth0", kAdapterEthernet, {{Ip(192, 168, 1, 20), mask24}, {Ip(192, 168, 1, 10), mask24}}),
        Adapter("eth1", kAdapterEthernet, {{Ip(10, 1, 2, 3), Ip(255, 0, 0, 0)}}),
    };
}

// A data root of its own with an open settings file, a fake adapter list and
// a project record; no main window.
class SetupDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A temporary folder that cannot be made stops the test here, before any global state is
        // changed.
        ASSERT_TRUE(m_root.isValid());
        SetDataRootDir(m_root.path());
        SetCurrentProjectName(QString());
        ASSERT_TRUE(OpenSettingsIni(QStringLiteral("KorPlcStudio.ini")));
        SetAdapterProvider([] { return Adapters(); });
        m_savedLocal = LocalInterfaceAddress;
        LocalInterfaceAddress = QStringLiteral("0.0.0.0");
        TMapsList::SetModified(false);
    }
    void TearDown() override
    {
        // The dialog is destroyed first, before the adapter provider, the global and the settings
        // file it worked with are reset.
        m_form.reset();
        SetAdapterProvider({});
        LocalInterfaceAddress = m_savedLocal;
        CloseSettingsIni();
        SetProjectsDirSetting({});
        SetDataRootDir(QString());
        TMapsList::SetModified(false);
    }

    TFastIni &Ini() { return *SettingsIni(); }
    QString Stored(const QString &key) { return Ini().ReadString(kSetup, key, QStringLiteral("<none>")); }

    // The dialog as the menu command shows it (filled by its show).
    TFormSetup &Open()
    {
        // Assigning here destroys the dialog from the previous Open, so loops can reopen freely.
        m_form = std::make_unique<TFormSetup>(nullptr, &m_project);
        m_form->show();
        return *m_form;
    }
    void Ok() { m_form->ButtonOk->click(); }
    // Both parts are needed: a refused OK leaves the dialog visible, as the refusal test checks.
    bool Accepted() const { return m_form->result() == mrOk && !m_form->isVisible(); }

    QTemporaryDir m_root;
    QString m_savedLocal;
    TProjectInfo m_project;
    std::unique_ptr<TFormSetup> m_form;
};

TEST_F(SetupDialog, ProjectsFolderIsStoredOnlyWhenItDiffersAndTheDefaultAsNothing)
{
    const QString def = GetDefaultProjectsDir();
    const QString custom = m_root.path() + QStringLiteral("/mine/");
    // The default ends in "/", since a chooser answer without it shows up equal to the default.
    // chopped(1) drops that slash.
    const QString withoutSlash = def.chopped(1);
    struct TCase
    {
        const char *name;
        std::optional<QString> stored;
        std::function<void(TFormSetup &, TFakeDialogs &)> act;
        bool changed;
        QString newDir;
    };
    // "stored" is the key present before opening. "changed" and "newDir" are what the dialog
    // reports; an empty newDir means back to the default. A chooser answer gets its slash appended
    // and can match the default. Typed text is taken as is, so the default without its slash
    // counts as another folder.
    const TCase cases[] = {
        {"nothing stored, nothing touched", std::nullopt, {}, false, {}},
        {"custom stored, nothing touched", custom, {}, false, {}},
        {"default by its button after a custom one", custom,
         [](TFormSetup &f, TFakeDialogs &) { f.ButtonDefaultProjectsDirs->click(); }, true, {}},
        {"default chosen in the folder chooser", custom,
         [&](TFormSetup &f, TFakeDialogs &d) {
             d.folderAnswers.push_back(withoutSlash);  // choosers give no trailing "/"
             f.SpeedButtonSelDir->click();
             EXPECT_EQ(f.EditProjectsDir->text(), def);
         },
         true, {}},
        {"another folder chosen", std::nullopt,
         [&](TFormSetup &f, TFakeDialogs &d) {
             d.folderAnswers.push_back(m_root.path());
             f.SpeedButtonSelDir->click();
         },
         true, m_root.path() + QLatin1Char('/')},
        {"default typed without its trailing slash", std::nullopt,
         [&](TFormSetup &f, TFakeDialogs &) { f.EditProjectsDir->setText(withoutSlash); }, true, withoutSlash},
        {"chooser cancelled", custom,
         [](TFormSetup &f, TFakeDialogs &) { f.SpeedButtonSelDir->click(); }, false, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty section, then writes its own key if it has one.
        Ini().EraseSection(kSetup);
        if (c.stored)
            Ini().WriteString(kSetup, QStringLiteral("ProjectsDir"), *c.stored);
        // A fake with no queued answer acts as a cancelled chooser, which is the last case.
        TFakeDialogs dialogs;
        TFormSetup &form = Open();
        // With no key stored, the field shows the default folder rather than staying empty.
        EXPECT_EQ(form.EditProjectsDir->text(), c.stored ? *c.stored : def) << "the default shown for nothing";
        if (c.act)
            c.act(form, dialogs);
        Ok();
        ASSERT_TRUE(Accepted());
        // The dialog only reports the change; the key in the file is left as it was.
        EXPECT_EQ(form.ProjectsDirChanged, c.changed);
        if (c.changed) {
            EXPECT_EQ(form.NewProjectsDir, c.newDir);
        }
        // The main window stores it, after its own checks.
        EXPECT_EQ(Stored(QStringLiteral("ProjectsDir")), c.stored ? *c.stored : QStringLiteral("<none>"));
    }
}

TEST_F(SetupDialog, OkWithoutChangesWritesEveryKeyItShows)
{
    // Nothing is edited: OK must write the values shown, which here are the defaults.
    TFormSetup &form = Open();
    EXPECT_EQ(form.PageControl1->currentIndex(), 0);
    EXPECT_EQ(form.EditFbd->text(), DefaultFbdEditorPath());
    EXPECT_EQ(form.EditCScript->text(), DefaultCScriptEditorPath());
    Ok();
    ASSERT_TRUE(Accepted());
    // An empty password is still written as a key, unlike ProjectsDir, which stays absent.
    EXPECT_EQ(Stored(QStringLiteral("Pass")), QString());
    EXPECT_EQ(Stored(QStringLiteral("Schemedit")), DefaultFbdEditorPath());
    EXPECT_EQ(Stored(QStringLiteral("CScript")), DefaultCScriptEditorPath());
    EXPECT_EQ(Stored(QStringLiteral("HintFontSize")), QStringLiteral("14"));
    EXPECT_EQ(Stored(QStringLiteral("MenuFontSize")), QStringLiteral("12"));
    EXPECT_EQ(Stored(QStringLiteral("LocalNetInterface")), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(Stored(QStringLiteral("ProjectsDir")), QStringLiteral("<none>"));
    EXPECT_EQ(Stored(QStringLiteral("Pict")), QStringLiteral("<none>")) << "the icon style did not change";
    EXPECT_FALSE(TMapsList::GetModified());
}

TEST_F(SetupDialog, EditedTextsAreStoredAsTyped)
{
    Ini().WriteString(kSetup, QStringLiteral("Pass"), QStringLiteral("old"));
    TFormSetup &form = Open();
    EXPECT_EQ(form.EditPassword->text(), QStringLiteral("old"));
    // The password field does not mask its text.
    EXPECT_EQ(form.EditPassword->echoMode(), QLineEdit::Normal) << "shown as typed";
    form.EditPassword->setText(QStringLiteral(" Пароль 1 "));
    // A cleared editor path is not replaced by the default on OK.
    form.EditFbd->clear();
    form.EditCScript->setText(QStringLiteral("/usr/local/bin/KorScript"));
    Ok();
    ASSERT_TRUE(Accepted());
    EXPECT_EQ(Stored(QStringLiteral("Pass")), QStringLiteral(" Пароль 1 "));
    EXPECT_EQ(Stored(QStringLiteral("Schemedit")), QString()) << "an emptied path stays empty";
    EXPECT_EQ(Stored(QStringLiteral("CScript")), QStringLiteral("/usr/local/bin/KorScript"));
}

TEST_F(SetupDialog, EditorChoosersStartInTheFolderOfThePathAndTakeTheFile)
{
    TFakeDialogs dialogs;
    TFormSetup &form = Open();
    form.EditFbd->setText(QStringLiteral("/opt/tools/schemedit"));
    dialogs.fileAnswers.push_back(QStringLiteral("/usr/bin/schemedit"));
    form.SpeedButtonFbd->click();
    // No answer is queued for this second chooser, so its field keeps its default.
    form.SpeedButtonCScript->click();  // cancelled
    const auto calls = dialogs.CallsOf(TFakeDialogs::TKind::OpenFile);
    ASSERT_EQ(calls.size(), 2u);
    // The chooser starts in the folder of the path in the field, not in the path itself.
    EXPECT_EQ(calls[0].text, QStringLiteral("/opt/tools"));
    EXPECT_EQ(form.EditFbd->text(), QStringLiteral("/usr/bin/schemedit"));
    EXPECT_EQ(form.EditCScript->text(), DefaultCScriptEditorPath());
}

TEST_F(SetupDialog, InterfaceListShowsNetworksAndStoresTheFullAddressOfThePosition)
{
    struct TCase
    {
        const char *name;
        QString local;      // LocalInterfaceAddress and the stored key before
        int selected;       // the entry selected when shown
        int choose;         // the entry chosen before OK; -1: none touched
        QString stored;     // the key and the global afterwards
    };
    const TCase cases[] = {
        {"any interface", "0.0.0.0", 0, -1, "0.0.0.0"},
        {"second address of a network", "192.168.1.20", 3, -1, "192.168.1.20"},
        {"same text, other position", "192.168.1.20", 3, 2, "192.168.1.10"},
        {"another network chosen", "0.0.0.0", 0, 1, "10.1.2.3"},
        {"address no longer present", "172.16.0.9", -1, -1, "172.16.0.9"},
        {"loopback is never listed", "127.0.0.1", -1, -1, "127.0.0.1"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        LocalInterfaceAddress = c.local;
        Ini().WriteString(kSetup, QStringLiteral("LocalNetInterface"), c.local);
        TFormSetup &form = Open();
        QStringList shown;
        for (int i = 0; i < form.ComboBox1->count(); ++i)
            shown << form.ComboBox1->itemText(i);
        EXPECT_EQ(shown, (QStringList{"0.0.0.0", "10.x.x.x", "192.168.1.x", "192.168.1.x"}));
        // InterfaceAddresses runs parallel to the combo items and holds the full address of each.
        EXPECT_EQ(form.InterfaceAddresses, (QStringList{"0.0.0.0", "10.1.2.3", "192.168.1.10", "192.168.1.20"}));
        EXPECT_EQ(form.ComboBox1->currentIndex(), c.selected);
        if (c.choose >= 0)
            form.ComboBox1->setCurrentIndex(c.choose);
        Ok();
        ASSERT_TRUE(Accepted());
        EXPECT_EQ(LocalInterfaceAddress, c.stored);
        EXPECT_EQ(Stored(QStringLiteral("LocalNetInterface")), c.stored);
    }
}

TEST(SetupInterfaceText, MaskedBytesShowAsX)
{
    const struct
    {
        TIpAddress address, mask;
        const char *want;
    } cases[] = {
        {Ip(192, 168, 1, 10), Ip(255, 255, 255, 0), "192.168.1.x"},
        {Ip(10, 1, 2, 3), Ip(255, 0, 0, 0), "10.x.x.x"},
        {Ip(172, 16, 5, 4), Ip(255, 255, 252, 0), "172.16.5.x"},
        {Ip(10, 0, 0, 1), Ip(0, 0, 0, 0), "x.x.x.x"},
        {Ip(10, 0, 0, 1), Ip(255, 255, 255, 255), "10.0.0.1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(InterfaceShownText(c.address, c.mask), QLatin1String(c.want)) << c.want;
}

TEST_F(SetupDialog, FontSizesFromTheFileAreBroughtIntoRange)
{
    const struct
    {
        const char *stored;
        int hint, menu;
    } cases[] = {
        {nullptr, 14, 12},
        {"3", kMinFontSize, kMinFontSize},
        {"500", kMaxFontSize, kMaxFontSize},
        {"-20", kMinFontSize, kMinFontSize},
        {"11", 11, 11},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "none");
        Ini().EraseSection(kSetup);
        if (c.stored) {
            Ini().WriteString(kSetup, QStringLiteral("HintFontSize"), QLatin1String(c.stored));
            Ini().WriteString(kSetup, QStringLiteral("MenuFontSize"), QLatin1String(c.stored));
        }
        TFormSetup &form = Open();
        EXPECT_EQ(form.UpDownHintFontSize->value(), c.hint);
        EXPECT_EQ(form.UpDownMenuFontSize->value(), c.menu);
        // The sample texts take the same point size as their spin boxes when the dialog opens.
        EXPECT_EQ(form.MemoHint->font().pointSize(), c.hint);
        EXPECT_EQ(form.MemoMenu->font().pointSize(), c.menu);
    }
}

TEST_F(SetupDialog, SampleTextsFollowTheSizesAndOkStoresThem)
{
    TFormSetup &form = Open();
    form.UpDownHintFontSize->setValue(20);
    form.UpDownMenuFontSize->setValue(9);
    // The samples follow the spin boxes at once, before OK.
    EXPECT_EQ(form.MemoHint->font().pointSize(), 20);
    EXPECT_EQ(form.MemoMenu->font().pointSize(), 9);
    Ok();
    EXPECT_EQ(Stored(QStringLiteral("HintFontSize")), QStringLiteral("20"));
    EXPECT_EQ(Stored(QStringLiteral("MenuFontSize")), QStringLiteral("9"));
}

TEST_F(SetupDialog, TextTheSettingsFileCannotHoldIsRefusedAndNothingIsStored)
{
    // The Chinese characters are text the settings file cannot hold; Cyrillic, tried below, is
    // accepted.
    const QString foreign = QStringLiteral("/srv/数据/");
    struct TCase
    {
        const char *name;
        // A pointer to member lets one loop put the text into each field in turn.
        QLineEdit *TFormSetup::*edit;
        // The tab that holds the field, which the dialog must switch to when it refuses the text.
        int page;
    };
    const TCase cases[] = {
        {"projects folder", &TFormSetup::EditProjectsDir, 0},
        {"password", &TFormSetup::EditPassword, 1},
        {"FBD editor", &TFormSetup::EditFbd, 2},
        {"Z-Urirez editor", &TFormSetup::EditCScript, 2},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        Ini().EraseSection(kSetup);
        TFakeDialogs dialogs;
        TFormSetup &form = Open();
        // The tabs are moved away from the field first, so the check below shows that the refusal
        // itself brings the field's tab forward.
        form.PageControl1->setCurrentIndex(5);
        (form.*c.edit)->setText(foreign);
        Ok();
        EXPECT_TRUE(form.isVisible()) << "the dialog stays open";
        // Exactly one dialog appears: the error naming the text. No chooser or second message
        // follows.
        ASSERT_EQ(dialogs.calls.size(), 1u);
        EXPECT_EQ(dialogs.calls[0].kind, TFakeDialogs::TKind::MessageError);
        EXPECT_TRUE(dialogs.calls[0].text.contains(foreign));
        EXPECT_EQ(form.PageControl1->currentIndex(), c.page) << "the page of the field";
        // The section was erased before opening, so its absence means OK wrote no key at all, not
        // just no bad one.
        EXPECT_FALSE(Ini().SectionExists(kSetup)) << "nothing stored";
        // A refused OK does not report a new projects folder either.
        EXPECT_FALSE(form.ProjectsDirChanged);
    }
    // Cyrillic is what the file holds: accepted.
    TFakeDialogs dialogs;
    TFormSetup &form = Open();
    form.EditFbd->setText(QStringLiteral("/opt/Редактор/schemedit"));
    Ok();
    EXPECT_TRUE(Accepted());
    EXPECT_TRUE(dialogs.calls.empty());
    EXPECT_EQ(Stored(QStringLiteral("Schemedit")), QStringLiteral("/opt/Редактор/schemedit"));

    // The default folder is stored as nothing, so its own name never needs
    // to fit the file.
    SetDataRootDir(m_root.path() + QStringLiteral("/数据"));
    // The data root now has a name the file cannot hold, and so does the default folder under it.
    TFormSetup &underDefault = Open();
    EXPECT_EQ(underDefault.EditProjectsDir->text(), GetDefaultProjectsDir());
    Ok();
    EXPECT_TRUE(Accepted());
    EXPECT_TRUE(dialogs.calls.empty());
    // An untouched default reports no change, so no error is raised for its name.
    EXPECT_FALSE(underDefault.ProjectsDirChanged);
}

TEST_F(SetupDialog, IconStyleIsShownAndANewOneMarksTheProject)
{
    const struct
    {
        int pict;
        const char *button;
    } shown[] = {{0, "RadioButtonPict0"}, {1, "RadioButtonPict1"}, {2, "RadioButtonPict2"},
                 {3, "RadioButtonPict3"}, {7, "RadioButtonPict0"}, {-1, "RadioButtonPict0"}};
    for (const auto &c : shown) {
        SCOPED_TRACE(c.pict);
        m_project.Pict = c.pict;
        TFormSetup &form = Open();
        auto *button = form.findChild<QRadioButton *>(QLatin1String(c.button));
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isChecked());
    }

    // Opening with style 1 and pressing OK writes no "Pict" key and leaves the project unmarked.
    m_project.Pict = 1;
    Open();
    Ok();
    EXPECT_FALSE(TMapsList::GetModified()) << "the same style";
    EXPECT_EQ(Stored(QStringLiteral("Pict")), QStringLiteral("<none>"));

    TFormSetup &form = Open();
    // The style buttons are exclusive: checking 3 unchecks 1.
    form.RadioButtonPict3->click();
    EXPECT_TRUE(form.RadioButtonPict3->isChecked());
    EXPECT_FALSE(form.RadioButtonPict1->isChecked());
    Ok();
    EXPECT_EQ(m_project.Pict, 3);
    EXPECT_EQ(Stored(QStringLiteral("Pict")), QStringLiteral("3"));
    EXPECT_TRUE(TMapsList::GetModified()) << "project.ini keeps the style too";
}

TEST_F(SetupDialog, FolderButtonsOpenTheirFolders)
{
    QStringList opened;
    // The opener only records the local path and reports success, so no real folder window opens.
    SetUrlOpener([&](const QUrl &url) {
        opened << url.toLocalFile();
        return true;
    });
    // The project folder buttons need a current project to build their paths.
    SetCurrentProjectName(QStringLiteral("Plant"));
    TFormSetup &form = Open();
    form.ButtonOpenProjDoc->click();
    form.ButtonOpenProjPictures->click();
    form.ButtonOpenLogDir->click();
    // The field is cleared before the projects-folder button, so that button must fall back to the
    // default folder.
    form.EditProjectsDir->clear();
    form.ButtonOpenProjectsDirs->click();
    SetUrlOpener({});
    SetCurrentProjectName(QString());
    const QString project = GetProjectsDir() + QStringLiteral("Plant/");
    // One open per click. Entry 1, the pictures folder, is checked below only by the folder now
    // existing.
    ASSERT_EQ(opened.size(), 4);
    EXPECT_TRUE(opened[0].startsWith(project + QStringLiteral("Documents")));
    // The button creates the documents folder when it is missing, before opening it.
    EXPECT_TRUE(QFileInfo(project + QStringLiteral("Documents")).isDir()) << "made when missing";
    EXPECT_TRUE(QFileInfo(project + QStringLiteral("Pictures")).isDir());
    EXPECT_TRUE(opened[2].startsWith(GetLogDir().chopped(1)));
    EXPECT_TRUE(opened[3].startsWith(GetDefaultProjectsDir().chopped(1))) << "an empty field opens the default";
}

TEST_F(SetupDialog, StyleListHoldsEveryStyleWithTheActiveOneSelected)
{
    TFormSetup &form = Open();
    QStringList names;
    for (int i = 0; i < form.ListBoxStyles->count(); ++i)
        names << form.ListBoxStyles->item(i)->text();
    // The list holds every registered style name in registration order.
    EXPECT_EQ(names, RegisteredStyleNames());
    ASSERT_NE(form.ListBoxStyles->currentItem(), nullptr);
    EXPECT_EQ(form.ListBoxStyles->currentItem()->text(), ActiveStyleName());
    // With nothing chosen, ChosenStyle starts as the active style.
    EXPECT_EQ(form.ChosenStyle, ActiveStyleName());
}

} // namespace
