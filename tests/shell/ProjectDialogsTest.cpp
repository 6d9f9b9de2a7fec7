/*
 * Tests for the new-project name dialog (TFormNewProj) and the project chooser (TFormSelProj), run
 * against a temporary data root. The fixture points the data root and params.ini into a temporary
 * folder, makes three projects plus a folder without project.ini, and marks "Open" as the current
 * project. Tests drive the dialogs through their widgets, menu slots and synthetic key or mouse
 * events. TFakeDialogs is set up before each action with the yes/no and input answers it will hand
 * out, and each question it is asked is recorded in m_dialogs.calls for checking afterwards.
 */
#include <gtest/gtest.h>

#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "shell/Dirs.h"
#include "shell/Settings.h"
#include "shell/Ufnewproj.h"
#include "shell/Ufselproj.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

using kortest::TFakeDialogs;
using kortest::WriteAll;

// A projects folder with the open project "Open", two other projects and a
// folder that is no project.
class ProjectDialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        // The data root is set before any project is made, so GetDefaultProjectsDir, used from
        // here on, resolves under the temporary folder.
        SetDataRootDir(m_root.path());
        OpenParamsIni(m_root.filePath("params.ini"));
        for (const char *name : {"Open", "Alpha", "Beta"})
            MakeProject(QString::fromUtf8(name));
        // The folder lacks project.ini: the chooser leaves it out of its list, yet the name dialog
        // still refuses "NoProject" as a taken name.
        ASSERT_TRUE(QDir().mkpath(GetDefaultProjectsDir() + "NoProject"));
        // The current project gets a different picture in both lists, and neither dialog will
        // delete or rename it.
        SetCurrentProjectName(QStringLiteral("Open"));
    }
    void TearDown() override
    {
        // This undoes SetUp in reverse order, so the next test starts with no params.ini open, no
        // current project and no data root.
        CloseParamsIni();
        SetCurrentProjectName(QString());
        SetDataRootDir(QString());
    }

    void MakeProject(const QString &name)
    {
        ASSERT_TRUE(QDir().mkpath(GetDefaultProjectsDir() + name));
        // The project.ini file is what sets these folders apart from "NoProject" in the chooser's
        // list.
        ASSERT_TRUE(WriteAll(GetDefaultProjectsDir() + name + "/project.ini", "[PROJECT]\r\n"));
    }
    bool Exists(const QString &name) const { return QFileInfo::exists(GetDefaultProjectsDir() + name); }

    static QStringList Items(const QListWidget *list)
    {
        QStringList names;
        for (int i = 0; i < list->count(); ++i)
            names << list->item(i)->text();
        // The names are sorted so that comparisons do not depend on the order in which the dialog
        // filled its list.
        names.sort();
        return names;
    }
    static QListWidgetItem *Item(const QListWidget *list, const QString &name)
    {
        const QList<QListWidgetItem *> found = list->findItems(name, Qt::MatchExactly);
        // This returns null for a name that is not listed; Select asserts on that, and the icon
        // checks would crash on it.
        return found.isEmpty() ? nullptr : found.first();
    }
    static void Select(QListWidget *list, const QString &name)
    {
        QListWidgetItem *item = Item(list, name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        list->setCurrentItem(item);
        item->setSelected(true);
        // setCurrentItem does not emit itemClicked in Qt, so it is emitted by hand; the dialogs
        // react to it, for instance by copying the name into the box.
        Q_EMIT list->itemClicked(item);
    }
    static void Key(QWidget *target, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // Only a key press is sent, synchronously, with no release; that is enough for the
        // dialogs' key handling as tested here.
        QApplication::sendEvent(target, &press);
    }
    static bool SamePicture(const QIcon &a, const QIcon &b)
    {
        // QIcon has no equality operator, so two icons are compared by their rendered 32×32
        // images.
        return a.pixmap(32, 32).toImage() == b.pixmap(32, 32).toImage();
    }

    QTemporaryDir m_root;
    TFakeDialogs m_dialogs;
};

TEST_F(ProjectDialogs, NameCheckTrimsSanitizesAndRefusesTakenNames)
{
    TFormNewProj dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Имя нового проекта"));
    EXPECT_FALSE(dialog.ButtonCreate->isEnabled()) << "disabled at start";
    const struct
    {
        const char *typed;
        const char *name;
        bool enabled;
    } kCases[] = {
        {"", "", false},
        {"   ", "", false},
        {"  Новый  ", "Новый", true},
        {"a/b\\c:d*e?f\"g<h>i", "a_b_c_d_e_f_g_h_i", true},
        {"Alpha", "Alpha", false},
        {" Alpha ", "Alpha", false},
        {"NoProject", "NoProject", false},  // any folder counts, project or not
        {"Alpha2", "Alpha2", true},
        {"..", "", false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.typed);
        // Each setText re-runs the check, so one dialog serves all cases in sequence.
        dialog.EditName->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(dialog.GetProjectName(), QString::fromUtf8(c.name));
        EXPECT_EQ(dialog.ButtonCreate->isEnabled(), c.enabled);
    }
}

TEST_F(ProjectDialogs, NameDialogListsProjectsAndMarksTheOpenOne)
{
    TFormNewProj dialog;
    dialog.show();
    EXPECT_EQ(Items(dialog.ListView1), (QStringList{"Alpha", "Beta", "Open"}));
    // The name dialog's pictures take false as their first argument and the chooser's take true;
    // the second argument marks the open project.
    EXPECT_TRUE(SamePicture(Item(dialog.ListView1, "Open")->icon(), projlist::ProjectPicture(false, true)));
    EXPECT_TRUE(SamePicture(Item(dialog.ListView1, "Alpha")->icon(), projlist::ProjectPicture(false, false)));
    EXPECT_FALSE(SamePicture(projlist::ProjectPicture(false, true), projlist::ProjectPicture(false, false)));

    // A listed name is taken: "Создать" stays disabled until it changes.
    Select(dialog.ListView1, "Alpha");
    EXPECT_EQ(dialog.EditName->text(), QStringLiteral("Alpha"));
    EXPECT_FALSE(dialog.ButtonCreate->isEnabled());
    dialog.EditName->setText(QStringLiteral("AlphaX"));
    EXPECT_TRUE(dialog.ButtonCreate->isEnabled());

    // The popup commands: not on the open project.
    Select(dialog.ListView1, "Open");
    // The popup's enabled states are read right after PopupMenu1Popup, with the selection made
    // just before it.
    dialog.PopupMenu1Popup();
    EXPECT_FALSE(dialog.pmDelete->isEnabled());
    EXPECT_FALSE(dialog.pmRename->isEnabled());
    // With the open project selected, Delete asks no question at all, so no calls are recorded.
    Key(dialog.EditName, Qt::Key_Delete);
    EXPECT_TRUE(m_dialogs.calls.empty());
    Select(dialog.ListView1, "Beta");
    dialog.PopupMenu1Popup();
    EXPECT_TRUE(dialog.pmDelete->isEnabled());
    EXPECT_TRUE(dialog.pmRename->isEnabled());
    // With no selection, Delete stays disabled even though the box still holds "Beta".
    dialog.ListView1->clearSelection();
    dialog.PopupMenu1Popup();
    EXPECT_FALSE(dialog.pmDelete->isEnabled());
}

TEST_F(ProjectDialogs, EnterConfirmsOnlyWhileCreateIsEnabled)
{
    TFormNewProj dialog;
    dialog.show();
    dialog.EditName->setText(QStringLiteral("Beta"));
    // "Beta" is taken, so Return leaves the dialog open with result 0; the free name "Gamma" then
    // closes it with mrOk.
    Key(dialog.EditName, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
    dialog.EditName->setText(QStringLiteral("Gamma"));
    Key(dialog.EditName, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), mrOk);
    EXPECT_EQ(dialog.GetProjectName(), QStringLiteral("Gamma"));
}

TEST_F(ProjectDialogs, DeletingAskTwiceAndRechecksTheName)
{
    TFormNewProj dialog;
    dialog.show();
    Select(dialog.ListView1, "Beta");  // the name box now holds "Beta": taken
    ASSERT_FALSE(dialog.ButtonCreate->isEnabled());

    // Answers are used in order: the first question gets yes and the second gets no, so the folder
    // stays and both texts can be checked.
    m_dialogs.yesNoAnswers = {true, false};
    Key(dialog.EditName, Qt::Key_Delete);
    EXPECT_TRUE(Exists("Beta")) << "the second question said no";
    ASSERT_EQ(m_dialogs.calls.size(), 2u);
    EXPECT_EQ(m_dialogs.calls[0].text, QStringLiteral("Действительно удалить проект \"Beta\" ?"));
    EXPECT_EQ(m_dialogs.calls[0].caption, QStringLiteral("Внимание"));
    EXPECT_EQ(m_dialogs.calls[1].text,
              QStringLiteral("Будет удалён каталог проекта:\n") + GetDefaultProjectsDir() + "Beta ?");

    m_dialogs.yesNoAnswers = {true, true};
    // With two yes answers the folder goes and the list is refreshed; the box's "Beta" is checked
    // again and is now free.
    dialog.pmDeleteClick();
    EXPECT_FALSE(Exists("Beta"));
    EXPECT_EQ(Items(dialog.ListView1), (QStringList{"Alpha", "Open"}));
    EXPECT_TRUE(dialog.ButtonCreate->isEnabled()) << "the name is free now";
}

TEST_F(ProjectDialogs, RenamingRefusesTakenNamesAndRechecks)
{
    TFormNewProj dialog;
    dialog.show();
    dialog.EditName->setText(QStringLiteral("Gamma"));
    ASSERT_TRUE(dialog.ButtonCreate->isEnabled());

    const struct
    {
        const char *name;
        bool ok;
        const char *typed;
        bool error;
    } kCases[] = {
        {"cancelled", false, "Zeta", false},
        {"same name", true, "Alpha", false},
        {"blank only", true, "   ", false},
        {"onto another project", true, "Beta", true},
        {"same name with blanks", true, " Alpha ", true},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        m_dialogs.calls.clear();
        // Select puts "Alpha" into the box, so the box is set back to "Gamma" in each round.
        Select(dialog.ListView1, "Alpha");
        dialog.EditName->setText(QStringLiteral("Gamma"));
        m_dialogs.inputAnswers = {{c.ok, QString::fromUtf8(c.typed)}};
        dialog.pmRenameClick();
        EXPECT_TRUE(Exists("Alpha"));
        ASSERT_GE(m_dialogs.calls.size(), 1u);
        EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::InputText);
        EXPECT_EQ(m_dialogs.calls[0].text, QStringLiteral("Alpha"));
        EXPECT_EQ(m_dialogs.calls[0].caption, QStringLiteral("Введите новое имя проекта"));
        EXPECT_EQ(m_dialogs.calls.size(), c.error ? 2u : 1u);
        if (c.error) {
            EXPECT_EQ(m_dialogs.calls[1].text, QStringLiteral("Проект с таким именем уже существует !"));
            EXPECT_EQ(m_dialogs.calls[1].caption, QStringLiteral("Ошибка"));
        }
    }

    // Renamed to the name in the box: the box's name is taken now.
    Select(dialog.ListView1, "Alpha");
    dialog.EditName->setText(QStringLiteral("Gamma"));
    // "  Gamma " is trimmed before the rename, and afterwards the box's "Gamma" is a taken name,
    // so "Создать" turns disabled.
    m_dialogs.inputAnswers = {{true, QStringLiteral("  Gamma ")}};
    dialog.pmRenameClick();
    EXPECT_FALSE(Exists("Alpha"));
    EXPECT_TRUE(QFileInfo(GetDefaultProjectsDir() + "Gamma/project.ini").isFile());
    EXPECT_EQ(Items(dialog.ListView1), (QStringList{"Beta", "Gamma", "Open"}));
    EXPECT_FALSE(dialog.ButtonCreate->isEnabled());
}

TEST_F(ProjectDialogs, ChooserListsOnlyProjectsAndStartsWithOkDisabled)
{
    TFormSelProj dialog;
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Выбор проекта"));
    EXPECT_EQ(Items(dialog.ListView1), (QStringList{"Alpha", "Beta", "Open"}));
    EXPECT_TRUE(SamePicture(Item(dialog.ListView1, "Open")->icon(), projlist::ProjectPicture(true, true)));
    EXPECT_FALSE(dialog.ButtonOk->isEnabled());

    // Neither Esc nor Enter end it while "OK" is disabled.
    Key(dialog.ListView1, Qt::Key_Escape);
    // Esc is ignored here along with Return while "OK" is disabled, so the dialog stays visible.
    Key(dialog.ListView1, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());

    Select(dialog.ListView1, "Open");
    EXPECT_TRUE(dialog.ButtonOk->isEnabled());
    // Delete on the open project asks nothing, just as in the name dialog.
    Key(dialog.ListView1, Qt::Key_Delete);
    EXPECT_TRUE(m_dialogs.calls.empty()) << "the open project cannot be deleted here";
    Key(dialog.ListView1, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), mrOk);
    EXPECT_EQ(dialog.GetSelectedProjectName(), QStringLiteral("Open"));
}

TEST_F(ProjectDialogs, ChooserEndsWithCancelWhenNothingIsSelected)
{
    {
        // A double-click on empty space.
        TFormSelProj dialog;
        // The fixed size leaves room below the three items, so the point 3 pixels inside the
        // viewport's bottom-right corner hits no item.
        dialog.resize(614, 375);
        dialog.show();
        Select(dialog.ListView1, "Alpha");
        const QPointF empty(dialog.ListView1->viewport()->width() - 3, dialog.ListView1->viewport()->height() - 3);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, empty, dialog.ListView1->viewport()->mapToGlobal(empty),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dialog.ListView1->viewport(), &dbl);
        // A double-click on nothing ends the dialog with mrCancel, even though "Alpha" had been
        // selected.
        EXPECT_EQ(dialog.result(), mrCancel);
        EXPECT_TRUE(dialog.GetSelectedProjectName().isEmpty());
    }
    {
        // The selected project deleted: "OK" stays enabled but cancels.
        TFormSelProj dialog;
        dialog.show();
        Select(dialog.ListView1, "Beta");
        m_dialogs.yesNoAnswers = {true, true};
        Key(dialog.ListView1, Qt::Key_Delete);
        EXPECT_FALSE(Exists("Beta"));
        EXPECT_EQ(Items(dialog.ListView1), (QStringList{"Alpha", "Open"}));
        EXPECT_TRUE(dialog.ButtonOk->isEnabled());
        // "OK" stays enabled after the deletion, but with the selected project gone it ends the
        // dialog with mrCancel and not mrOk.
        dialog.ButtonOk->click();
        EXPECT_EQ(dialog.result(), mrCancel);
    }
}

TEST_F(ProjectDialogs, EmptyProjectsFolderGivesEmptyLists)
{
    // removeRecursively removes the projects folder itself, so both dialogs must cope with a
    // folder that does not exist.
    ASSERT_TRUE(QDir(GetDefaultProjectsDir()).removeRecursively());
    TFormSelProj chooser;
    chooser.show();
    EXPECT_EQ(chooser.ListView1->count(), 0);
    EXPECT_FALSE(chooser.ButtonOk->isEnabled());

    TFormNewProj names;
    names.show();
    EXPECT_EQ(names.ListView1->count(), 0);
    names.EditName->setText(QStringLiteral("Первый"));
    // With nothing listed, any clean name is free.
    EXPECT_TRUE(names.ButtonCreate->isEnabled());
}

} // namespace
