/*
 * Drives the controller dialog TFormPlc through its public widgets and handlers, checking address
 * suggestion, the uniqueness and validity markers, the OK button, applying entries to a TPlc, the
 * entries remembered in params.ini, and the log commands. The fixture builds two maps, A and B,
 * each a TMapHost naming its own folder under a temporary data root and a TPlcList bound to that
 * host. AllPlcs hands a dialog a source listing the controllers of both maps, which is how
 * uniqueness across maps is checked. SetUp must set the data root and open params.ini before any
 * dialog is built, since a dialog starts from the entries stored there. TFakeDialogs collects the
 * message boxes a handler asks for in its calls list.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "common/WindowSystemClick.h"
#include "plc/Plc.h"
#include "plc/Ufplc.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/Settings.h"
#include "shell/Ufviewtext.h"

namespace {

// Host for map A or B: it makes no icon widget, reports icon style 0 and ignores C-variable area
// requests, so only the folder it returns affects the dialog and the controllers' folder paths.
class TMapHost : public TPlcHost
{
public:
    explicit TMapHost(QString path) : MapPath(std::move(path)) {}
    std::unique_ptr<TPlcIconView> CreatePlcIcon() override { return nullptr; }
    QString MapFolderPath() const override { return MapPath; }
    int PlcIconStyle() const override { return 0; }
    void AddSetCVarArea(TPlc *, std::uint32_t, std::uint16_t) override {}
    // Always ends in a slash, as built by the fixture's MapPath, so a controller folder name is
    // appended to it directly.
    QString MapPath;
};

// Two maps, each with its folder, a host and a controller list, in a
// temporary data root with an open window-state file.
class FormPlcTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        // Everything the dialog and the ini file touch resolves under the temporary root, which
        // QTemporaryDir deletes when the fixture is destroyed.
        SetDataRootDir(m_root.path());
        // Opened before any dialog exists, since dialogs read their remembered entries from this
        // file and write them back on closing.
        ASSERT_TRUE(OpenParamsIni(GetDataRootFile(QStringLiteral("params.ini"))));
        // Both map folders must exist for controller folders to be created, moved and checked
        // inside them.
        ASSERT_TRUE(QDir().mkpath(MapPath(QStringLiteral("A"))));
        ASSERT_TRUE(QDir().mkpath(MapPath(QStringLiteral("B"))));
    }
    void TearDown() override
    {
        // Closed before the root is cleared, so no later test finds this file open or this root
        // still set.
        CloseParamsIni();
        SetDataRootDir(QString());
    }

    // A root of /tmp/r with map A gives /tmp/r/A/; the trailing slash is relied on wherever folder
    // names are appended.
    QString MapPath(const QString &map) const { return m_root.path() + QLatin1Char('/') + map + QLatin1Char('/'); }

    // Adds a controller at the given address to one map, names it, gives it a folder and returns
    // it so a test can edit, apply or delete it.
    TPlc *Add(TPlcList &list, const QString &ip, const QString &name, const QString &folder)
    {
        TPlc *plc = list.FindOrAddByIp(ip);
        plc->SetName(name);
        plc->SetFolder(folder);
        return plc;
    }

    // The source reads both lists each time it is called, not once, so controllers added or
    // deleted after a dialog is built are seen; ControllerDeletedWhileTheDialogIsOpenIsNotTouched
    // depends on this.
    TAllPlcsSource AllPlcs()
    {
        return [this] {
            std::vector<TPlc *> plcs;
            for (TPlcList *list : {&m_listA, &m_listB})
                for (int i = 0; i < list->Count(); ++i)
                    plcs.push_back(list->Get(i));
            return plcs;
        };
    }

    // Declared first: members are built in declaration order, and the host initializers below call
    // MapPath, which reads this directory's path.
    QTemporaryDir m_root;
    TMapHost m_hostA{MapPath(QStringLiteral("A"))};
    TMapHost m_hostB{MapPath(QStringLiteral("B"))};
    // Each list keeps a pointer to its host, so the hosts are built before the lists and destroyed
    // after them.
    TPlcList m_listA{&m_hostA};
    TPlcList m_listB{&m_hostB};
};

// The dialog flags a field by showing its image label; isHidden tests the label's own hidden flag,
// so this works although the dialog is never shown.
bool Shown(const QLabel *image)
{
    return !image->isHidden();
}

} // namespace

TEST_F(FormPlcTest, SuggestIpSkipsUsedZeroAndBroadcast)
{
    Add(m_listA, QStringLiteral("192.168.1.237"), QStringLiteral("a"), QStringLiteral("a"));
    Add(m_listA, QStringLiteral("192.168.1.238"), QStringLiteral("b"), QStringLiteral("b"));
    Add(m_listB, QStringLiteral("10.0.0.6"), QStringLiteral("c"), QStringLiteral("c"));
    const struct {
        const char *label;
        QString text;
        QString want;
    } kCases[] = {
        {"next after the last entered", QStringLiteral("10.0.0.3"), QStringLiteral("10.0.0.4")},
        {"255 and 0 are skipped", QStringLiteral("10.0.0.254"), QStringLiteral("10.0.0.1")},
        {"used on this map are skipped", QStringLiteral("192.168.1.236"), QStringLiteral("192.168.1.239")},
        {"empty means the default", QString(), QStringLiteral("192.168.1.239")},
        {"trimmed first", QStringLiteral(" \t10.0.0.3 "), QStringLiteral("10.0.0.4")},
        {"other maps do not count", QStringLiteral("10.0.0.5"), QStringLiteral("10.0.0.6")},
        {"the given address is never proposed", QStringLiteral("192.168.1.5"), QStringLiteral("192.168.1.6")},
    };
    // Map A is the form's own list and both maps form the source; only the own list decides which
    // addresses are skipped.
    TFormPlc form(nullptr, &m_listA, AllPlcs());
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(form.SuggestIp(c.text), c.want);
    }

    // With neither list nor source there is nothing to search, so the text comes back as given,
    // blanks included.
    TFormPlc noList(nullptr, nullptr);
    EXPECT_EQ(noList.SuggestIp(QStringLiteral(" 10.0.0.3 ")), QStringLiteral(" 10.0.0.3 "));
}

TEST_F(FormPlcTest, SuggestIpGivesTheTextBackWhenTheNetworkIsFull)
{
    for (int i = 1; i <= 254; ++i)
        m_listA.FindOrAddByIp(QStringLiteral("10.1.1.%1").arg(i));
    TFormPlc form(nullptr, &m_listA);
    // A full network still trims the text, unlike the form without a list.
    EXPECT_EQ(form.SuggestIp(QStringLiteral(" 10.1.1.7 ")), QStringLiteral("10.1.1.7"));
}

TEST_F(FormPlcTest, NewDialogStartsFromTheLastEntriesAndTheNextFreeAddress)
{
    TFastIni *ini = ParamsIni();
    ini->WriteString(QStringLiteral("FormPlc"), QStringLiteral("Name"), QStringLiteral("Котельная"));
    ini->WriteString(QStringLiteral("FormPlc"), QStringLiteral("Ip"), QStringLiteral("10.0.0.254"));
    ini->WriteString(QStringLiteral("FormPlc"), QStringLiteral("Dir"), QStringLiteral("kotel"));
    // The type is stored as the index of the chosen radio button, read back through ItemIndex
    // below.
    ini->WriteInteger(QStringLiteral("FormPlc"), QStringLiteral("Type"), 2);

    TFormPlc form(nullptr, &m_listA, AllPlcs());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Новый контроллер Korvel-PLC"));
    EXPECT_EQ(form.EditName->text(), QStringLiteral("Котельная"));
    EXPECT_EQ(form.EditIp->text(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(form.EditDir->text(), QStringLiteral("kotel"));
    EXPECT_EQ(form.RadioGroupType->ItemIndex(), 2);
    EXPECT_TRUE(form.ButtonOk->isEnabled());

    // A new controller has no folder yet, so no log to open or clear.
    EXPECT_TRUE(form.IsNewPlc());
    EXPECT_FALSE(form.pmOpenLogFile->isEnabled());
    EXPECT_FALSE(form.pmOpenLogDir->isEnabled());
    EXPECT_FALSE(form.pmClearLog->isEnabled());
    EXPECT_TRUE(form.GetLogFileName().isEmpty());
    // Created after the dialog, it collects every message box asked for until it goes out of
    // scope; none is expected, since without a folder the three log commands have no file to act
    // on.
    kortest::TFakeDialogs dialogs;
    form.pmOpenLogFileClick();
    form.pmClearLogClick();
    form.pmOpenLogDirClick();
    EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(FormPlcTest, EmptyIniGivesTheDefaults)
{
    // No FormPlc values were written, so each field takes its built-in default, and with map A
    // empty the default address is not moved on.
    TFormPlc form(nullptr, &m_listA);
    EXPECT_EQ(form.EditName->text(), QStringLiteral("My location"));
    EXPECT_EQ(form.EditDir->text(), QStringLiteral("My location"));
    EXPECT_EQ(form.EditIp->text(), QStringLiteral("192.168.1.237"));
    EXPECT_EQ(form.RadioGroupType->ItemIndex(), 0);
    EXPECT_TRUE(form.CheckBoxActive->isChecked());
}

TEST_F(FormPlcTest, NameFolderAndAddressMustBeUniqueOnAllMaps)
{
    TPlc *own = Add(m_listA, QStringLiteral("10.0.0.1"), QStringLiteral("Котёл"), QStringLiteral("Kotel"));
    Add(m_listB, QStringLiteral("10.0.0.2"), QStringLiteral("Насос Ёж"), QStringLiteral("Pump"));

    const struct {
        const char *label;
        QString name, dir, ip;
        bool nameUsed, dirUsed, ipUsed;
    } kCases[] = {
        {"all free", QStringLiteral("Новый"), QStringLiteral("new"), QStringLiteral("10.0.0.3"), false, false, false},
        {"name of another map, other case", QStringLiteral("НАСОС ёЖ"), QStringLiteral("new"),
         QStringLiteral("10.0.0.3"), true, false, false},
        {"name of this map, trimmed", QStringLiteral("  котёл "), QStringLiteral("new"), QStringLiteral("10.0.0.3"),
         true, false, false},
        {"folder of another map, other case", QStringLiteral("Новый"), QStringLiteral("PUMP"),
         QStringLiteral("10.0.0.3"), false, true, false},
        {"folder after sanitizing", QStringLiteral("Новый"), QStringLiteral(" kotel\t"), QStringLiteral("10.0.0.3"),
         false, true, false},
        {"address of another map", QStringLiteral("Новый"), QStringLiteral("new"), QStringLiteral("10.0.0.2"), false,
         false, true},
        {"same address written with zeros", QStringLiteral("Новый"), QStringLiteral("new"),
         QStringLiteral("010.000.000.002"), false, false, true},
    };

    TFormPlc form(nullptr, &m_listA, AllPlcs());
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        form.EditName->setText(c.name);  // also copies the name into the folder
        // Set after the name, whose edit overwrites the folder field, so each case's own folder is
        // the one checked.
        form.EditDir->setText(c.dir);
        form.EditIp->setText(c.ip);
        EXPECT_EQ(Shown(form.ImageName), c.nameUsed);
        EXPECT_EQ(Shown(form.ImageDir), c.dirUsed);
        EXPECT_EQ(Shown(form.ImageIp), c.ipUsed);
        // OK is enabled exactly when none of the three markers is shown.
        EXPECT_EQ(form.ButtonOk->isEnabled(), !c.nameUsed && !c.dirUsed && !c.ipUsed);
    }
    form.EditName->setText(QStringLiteral("НАСОС ЁЖ"));
    // The marker's tooltip carries the reason shown to the user for a name already in use.
    EXPECT_EQ(form.ImageName->toolTip(), QStringLiteral("Такое расположение уже используется ..."));

    // Editing a controller: its own values never count as used.
    TFormPlc edit(nullptr, &m_listA, AllPlcs());
    // SetPlc switches the dialog to editing this controller and fills the fields from it; its own
    // name, folder and address then drop out of the used sets.
    edit.SetPlc(own);
    EXPECT_EQ(edit.windowTitle(), QStringLiteral("Свойства контроллера Korvel-PLC"));
    EXPECT_EQ(edit.EditDir->text(), QStringLiteral("Kotel"));  // filling does not copy the name
    EXPECT_FALSE(Shown(edit.ImageName));
    EXPECT_FALSE(Shown(edit.ImageDir));
    EXPECT_FALSE(Shown(edit.ImageIp));
    EXPECT_TRUE(edit.ButtonOk->isEnabled());
    // Map B's address still counts as used while editing.
    edit.EditIp->setText(QStringLiteral("10.0.0.2"));
    EXPECT_TRUE(Shown(edit.ImageIp));
    EXPECT_FALSE(edit.ButtonOk->isEnabled());
}

TEST_F(FormPlcTest, InvalidEntriesKeepOkDisabledAndSayWhy)
{
    const struct {
        const char *label;
        QString name, dir, ip;
        // Member pointer to the label expected to show, applied to each form with .* below.
        QLabel *TFormPlc::*image;
        const char16_t *hint;
    } kCases[] = {
        {"three parts", QStringLiteral("n"), QStringLiteral("d"), QStringLiteral("10.0.0"), &TFormPlc::ImageIp,
         u"Неверный IP адрес ..."},
        {"part over 255", QStringLiteral("n"), QStringLiteral("d"), QStringLiteral("300.1.1.1"), &TFormPlc::ImageIp,
         u"Неверный IP адрес ..."},
        {"letters", QStringLiteral("n"), QStringLiteral("d"), QStringLiteral("abc"), &TFormPlc::ImageIp,
         u"Неверный IP адрес ..."},
        {"empty address", QStringLiteral("n"), QStringLiteral("d"), QStringLiteral("  "), &TFormPlc::ImageIp,
         u"Неверный IP адрес ..."},
        {"folder ..", QStringLiteral("n"), QStringLiteral(".."), QStringLiteral("10.0.0.9"), &TFormPlc::ImageDir,
         u"Недопустимое имя каталога ..."},
        {"empty folder", QStringLiteral("n"), QStringLiteral(" "), QStringLiteral("10.0.0.9"), &TFormPlc::ImageDir,
         u"Недопустимое имя каталога ..."},
        {"blank name", QStringLiteral("  "), QStringLiteral("d"), QStringLiteral("10.0.0.9"), &TFormPlc::ImageName,
         u"Название не задано ..."},
    };
    // The validity checks need no list: a form built without one must mark the same fields with
    // the same hints.
    for (TPlcList *list : {&m_listA, static_cast<TPlcList *>(nullptr)}) {
        SCOPED_TRACE(list ? "with a list" : "without a list");
        TFormPlc form(nullptr, list);
        // One form runs every case in turn; each case sets all three fields, so the previous bad
        // entry is replaced before the marker is checked.
        for (const auto &c : kCases) {
            SCOPED_TRACE(c.label);
            form.EditName->setText(c.name);
            form.EditDir->setText(c.dir);
            form.EditIp->setText(c.ip);
            EXPECT_TRUE(Shown(form.*c.image));
            EXPECT_EQ((form.*c.image)->toolTip(), QString::fromUtf16(c.hint));
            EXPECT_FALSE(form.ButtonOk->isEnabled());
        }
        // Valid entries after the last bad case must clear every marker and enable OK again.
        form.EditName->setText(QStringLiteral("n"));
        form.EditDir->setText(QStringLiteral("d"));
        form.EditIp->setText(QStringLiteral("10.0.0.9"));
        EXPECT_TRUE(form.ButtonOk->isEnabled());
    }
}

TEST_F(FormPlcTest, ApplyCopiesEveryChangedField)
{
    TPlc *plc = Add(m_listA, QStringLiteral("10.0.0.1"), QStringLiteral("Old"), QStringLiteral("old"));
    plc->SetType(ptCScript);
    // A file in the old folder shows that renaming the folder moves its contents too.
    ASSERT_TRUE(QDir().mkpath(plc->GetFolderPath()));
    ASSERT_TRUE(kortest::WriteAll(plc->GetFolderPath() + QStringLiteral("main.c"), "x"));

    TFormPlc form(nullptr, &m_listA, AllPlcs());
    form.SetPlc(plc);
    EXPECT_EQ(form.RadioGroupType->ItemIndex(), int(ptCScript));
    form.EditName->setText(QStringLiteral("  Новое имя "));
    form.EditDir->setText(QStringLiteral("new:dir"));
    form.EditIp->setText(QStringLiteral("10.0.0.020"));
    form.CheckBoxActive->setChecked(false);
    form.EditUser->setText(QStringLiteral(" Иванов "));
    form.MemoDescription->setPlainText(QStringLiteral("line 1\nline 2"));
    form.RadioGroupScale->SetItemIndex(2);
    form.CheckBoxUseLog->setChecked(true);

    // Returns true because the map itself changed; each changed field also sets its own flag,
    // checked below.
    EXPECT_TRUE(form.ApplyToPlc(form.FindPlc()));
    EXPECT_EQ(plc->Name(), QStringLiteral("Новое имя"));
    EXPECT_EQ(plc->Folder(), QStringLiteral("new_dir"));
    EXPECT_EQ(plc->Ip(), QStringLiteral("10.0.0.20"));
    EXPECT_FALSE(plc->Active());
    EXPECT_EQ(plc->User(), QStringLiteral("Иванов"));
    // The line break of the description is stored as a '$'.
    EXPECT_EQ(plc->Description(), QStringLiteral("line 1$line 2"));
    EXPECT_EQ(plc->Scale(), 2);
    EXPECT_TRUE(plc->UseLog());
    EXPECT_EQ(plc->Type(), int(ptCScript));
    EXPECT_TRUE(form.IpChanged);
    EXPECT_TRUE(form.FolderChanged);
    EXPECT_TRUE(form.ActiveChanged);
    EXPECT_TRUE(form.ScaleChanged);
    EXPECT_TRUE(form.LogChanged);
    // The folder moved with its files under the new name.
    EXPECT_FALSE(QFileInfo::exists(MapPath(QStringLiteral("A")) + QStringLiteral("old")));
    EXPECT_EQ(kortest::ReadAll(MapPath(QStringLiteral("A")) + QStringLiteral("new_dir/main.c")), "x");

    // Applying the same entries again changes nothing.
    EXPECT_FALSE(form.ApplyToPlc(plc));
    EXPECT_FALSE(form.IpChanged || form.FolderChanged || form.ActiveChanged || form.ScaleChanged
                 || form.LogChanged);
}

TEST_F(FormPlcTest, LogSwitchAloneIsNoChangeOfTheMap)
{
    TPlc *plc = Add(m_listA, QStringLiteral("10.0.0.1"), QStringLiteral("P"), QStringLiteral("p"));
    TFormPlc form(nullptr, &m_listA, AllPlcs());
    form.SetPlc(plc);
    // Only the log switch differs: UseLog is stored and LogChanged set, yet ApplyToPlc returns
    // false because the map is unchanged.
    form.CheckBoxUseLog->setChecked(true);
    EXPECT_FALSE(form.ApplyToPlc(plc));
    EXPECT_TRUE(form.LogChanged);
    EXPECT_TRUE(plc->UseLog());
}

TEST_F(FormPlcTest, InvalidEntriesAreNeverStored)
{
    TPlc *plc = Add(m_listA, QStringLiteral("10.0.0.1"), QStringLiteral("P"), QStringLiteral("p"));
    TFormPlc form(nullptr, &m_listA, AllPlcs());
    form.SetPlc(plc);
    form.EditName->setText(QStringLiteral(" "));
    form.EditDir->setText(QStringLiteral(".."));
    form.EditIp->setText(QStringLiteral("10.0.0.1.5"));
    // With any field invalid nothing is written, and the controller keeps all three old values.
    EXPECT_FALSE(form.ApplyToPlc(plc));
    EXPECT_EQ(plc->Name(), QStringLiteral("P"));
    EXPECT_EQ(plc->Folder(), QStringLiteral("p"));
    EXPECT_EQ(plc->Ip(), QStringLiteral("10.0.0.1"));
}

TEST_F(FormPlcTest, ControllerDeletedWhileTheDialogIsOpenIsNotTouched)
{
    TPlc *plc = Add(m_listB, QStringLiteral("10.0.0.7"), QStringLiteral("P"), QStringLiteral("p"));
    // The controller is on map B while the form belongs to map A, so FindPlc can reach it only
    // through the AllPlcs source.
    TFormPlc form(nullptr, &m_listA, AllPlcs());
    form.SetPlc(plc);
    EXPECT_EQ(form.FindPlc(), plc);
    // Deleted while the dialog holds it; FindPlc then returns null, and apply and the log lookup
    // have nothing to act on.
    m_listB.DeletePlc(plc);
    EXPECT_EQ(form.FindPlc(), nullptr);
    EXPECT_FALSE(form.ApplyToPlc(form.FindPlc()));
    EXPECT_TRUE(form.GetLogFileName().isEmpty());
    // Its values no longer count as used.
    form.EditIp->setText(QStringLiteral("10.0.0.7"));
    EXPECT_FALSE(Shown(form.ImageIp));
}

TEST_F(FormPlcTest, CancelStillRemembersTheEntries)
{
    TFormPlc form(nullptr, &m_listA);
    form.EditName->setText(QStringLiteral("Насосная"));
    form.EditDir->setText(QStringLiteral("pumps"));
    form.EditIp->setText(QStringLiteral("10.2.3.4"));
    form.RadioGroupType->SetItemIndex(1);
    // Shown so the click closes a real window and writes the entries back; a Left value is stored
    // next to them.
    form.show();
    form.ButtonCancel->click();
    EXPECT_EQ(form.result(), mrCancel);

    const TFastIni *ini = ParamsIni();
    EXPECT_EQ(ini->ReadString(QStringLiteral("FormPlc"), QStringLiteral("Name"), {}), QStringLiteral("Насосная"));
    EXPECT_EQ(ini->ReadString(QStringLiteral("FormPlc"), QStringLiteral("Dir"), {}), QStringLiteral("pumps"));
    EXPECT_EQ(ini->ReadString(QStringLiteral("FormPlc"), QStringLiteral("Ip"), {}), QStringLiteral("10.2.3.4"));
    EXPECT_EQ(ini->ReadInteger(QStringLiteral("FormPlc"), QStringLiteral("Type"), -1), 1);
    EXPECT_TRUE(ini->ValueExists(QStringLiteral("FormPlc"), QStringLiteral("Left")));
}

TEST_F(FormPlcTest, OkOnlyWhileTheEntriesAreAccepted)
{
    Add(m_listB, QStringLiteral("10.0.0.2"), QStringLiteral("B"), QStringLiteral("b"));
    TFormPlc form(nullptr, &m_listA, AllPlcs());
    form.EditIp->setText(QStringLiteral("10.0.0.2"));
    form.show();
    form.ButtonOk->click();
    EXPECT_TRUE(form.isVisible());
    form.EditIp->setText(QStringLiteral("10.0.0.3"));
    form.ButtonOk->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), mrOk);
    EXPECT_EQ(form.EnteredIp(), QStringLiteral("10.0.0.3"));
}

TEST_F(FormPlcTest, LogCommandsWorkOnTheControllersLog)
{
    TPlc *plc = Add(m_listA, QStringLiteral("10.0.0.1"), QStringLiteral("P"), QStringLiteral("p"));
    ASSERT_TRUE(QDir().mkpath(plc->GetFolderPath()));
    // The log is plc.log inside the controller's folder.
    const QString log = plc->GetFolderPath() + QStringLiteral("plc.log");

    TFormPlc form(nullptr, &m_listA, AllPlcs());
    form.SetPlc(plc);
    EXPECT_TRUE(form.pmOpenLogFile->isEnabled());
    EXPECT_TRUE(form.pmClearLog->isEnabled());
    EXPECT_EQ(form.GetLogFileName(), log);

    // The log file does not exist yet, so opening it gives one message box instead of a viewer.
    kortest::TFakeDialogs dialogs;
    form.pmOpenLogFileClick();
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, kortest::TFakeDialogs::TKind::MessageOk);
    EXPECT_EQ(dialogs.calls[0].text, QStringLiteral("Файл лога \"plc.log\" не найден ..."));
    EXPECT_EQ(dialogs.calls[0].caption, QStringLiteral("Промотр лога"));

    ASSERT_TRUE(kortest::WriteAll(log, "line\r\n"));
    // The dialog is modal, as the map page shows it; its log can still be
    // read, and shows above it.
    form.setModal(true);
    form.show();
    form.pmOpenLogFileClick();
    EXPECT_EQ(dialogs.calls.size(), 1u);
    TFormViewText *viewer = nullptr;
    // The viewer is looked up among the application's top-level windows, the last match kept.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *v = qobject_cast<TFormViewText *>(w))
            viewer = v;
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->windowTitle().startsWith(QStringLiteral("Лог работы PLC ...")));
    EXPECT_EQ(viewer->windowHandle()->transientParent(), form.windowHandle());
    EXPECT_TRUE(kortest::ClickReaches(viewer->Memo->viewport(), QPoint(4, 4)));
    // Deleted here so no viewer window is left over for later tests.
    delete viewer;
    form.hide();

    // Clearing deletes the log file but keeps the controller's folder.
    form.pmClearLogClick();
    EXPECT_FALSE(QFileInfo::exists(log));
    EXPECT_TRUE(QFileInfo(plc->GetFolderPath()).isDir());
    form.pmClearLogClick();  // nothing left to clear: nothing happens
    // Still only the box from the first open: neither clear asked for a message.
    EXPECT_EQ(dialogs.calls.size(), 1u);
}

TEST_F(FormPlcTest, PanelLogClickOpensAndClosesTheLogStrip)
{
    TFormPlc form(nullptr, &m_listA);
    // Collapsed the strip is 4 pixels high; each click toggles it to 32 and back.
    EXPECT_EQ(form.PanelLog->height(), 4);
    form.PanelLogClick();
    EXPECT_EQ(form.PanelLog->height(), 32);
    EXPECT_FALSE(form.CheckBoxUseLog->isHidden());
    form.PanelLogClick();
    EXPECT_EQ(form.PanelLog->height(), 4);
}

TEST_F(FormPlcTest, DescriptionIsCutAtItsLimit)
{
    TFormPlc form(nullptr, &m_listA);
    // 1200 characters are put in and the memo keeps 1000.
    form.MemoDescription->setPlainText(QString(1200, QLatin1Char('x')));
    EXPECT_EQ(form.MemoDescription->toPlainText().size(), 1000);
}
