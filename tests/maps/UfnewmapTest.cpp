/*
 * Tests the dialog for naming a new or renamed map and the dialog for picking a map. TFormNewMap
 * is checked for which name and folder pairs enable Create, how the folder follows the name,
 * copying a listed map into the edits, rename mode and the Enter key; TFormSelMap for its list,
 * its OK button and closing on a double click; SelectMap for the index it returns. SelectMap shows
 * its dialog modally and holds it in the global FormSelMap, so those tests act on it from a zero
 * timer that fires inside the modal loop.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QTreeWidget>

#include "maps/MapsFixture.h"
#include "maps/Ufnewmap.h"
#include "maps/Ufselmap.h"

namespace {

// Two maps in the project: "Карта 1" in "Map1" and "Склад" in "Sklad".
class MapDialogs_ : public kortest::TMapsFixture
{
protected:
    void SetUp() override
    {
        TMapsFixture::SetUp();
        // Added in this order, so "Карта 1" is index 0 and "Склад" index 1, the indexes the rename
        // and selection tests rely on.
        AddMap(QStringLiteral("Карта 1"), QStringLiteral("Map1"));
        AddMap(QStringLiteral("Склад"), QStringLiteral("Sklad"));
    }
};

void PressKey(QWidget *w, int key)
{
    // Press and release are sent straight to the widget, so it needs neither focus nor a shown
    // window.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

} // namespace

// The folder follows the trimmed name with "/" turned into "_", and ".." gives no folder. A name
// or folder clashes with an existing map only in the same letter case; a typed folder replaces the
// followed one, and a blank one leaves no folder and Create disabled.
TEST_F(MapDialogs_, NewMapAcceptsOnlyAnUnusedNameAndFolder)
{
    const struct {
        const char *label;
        QString name;
        QString folderTyped;   // null: the folder that follows the name
        QString folder;
        bool enabled;
    } kCases[] = {
        {"empty name", QString(), {}, QString(), false},
        {"blanks only", QStringLiteral("   "), {}, QString(), false},
        {"new name", QStringLiteral("Новая"), {}, QStringLiteral("Новая"), true},
        {"blanks around", QStringLiteral("  Новая  "), {}, QStringLiteral("Новая"), true},
        {"existing name", QStringLiteral("Карта 1"), {}, QStringLiteral("Карта 1"), false},
        {"name in another case", QStringLiteral("карта 1"), {}, QStringLiteral("карта 1"), true},
        {"slash in the name", QStringLiteral("Цех 1/2"), {}, QStringLiteral("Цех 1_2"), true},
        {"dot dot", QStringLiteral(".."), {}, QString(), false},
        {"new name, used folder", QStringLiteral("Новая"), QStringLiteral("Sklad"), QStringLiteral("Sklad"), false},
        {"new name, folder in another case", QStringLiteral("Новая"), QStringLiteral("sklad"),
         QStringLiteral("sklad"), true},
        {"new name, folder cleared", QStringLiteral("Новая"), QStringLiteral(" "), QString(), false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        // A fresh dialog per case, with FormShow called directly to run its show-time setup
        // without showing a window.
        TFormNewMap dialog;
        dialog.FormShow();
        dialog.EditName->setText(c.name);
        // {} leaves folderTyped null, so the folder edit is left alone; " " is not null and is
        // typed.
        if (!c.folderTyped.isNull())
            dialog.EditDir->setText(c.folderTyped);
        EXPECT_EQ(dialog.GetMapFolder(), c.folder);
        EXPECT_EQ(dialog.GetMapName(), c.name.trimmed());
        EXPECT_EQ(dialog.ButtonCreate->isEnabled(), c.enabled);
    }
}

TEST_F(MapDialogs_, ListShowsTheMapsAndAClickCopiesOne)
{
    TFormNewMap dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Новая карта"));
    EXPECT_FALSE(dialog.ButtonCreate->isEnabled());
    dialog.FormShow();
    // Column 0 holds each map's name and column 1 its folder.
    ASSERT_EQ(dialog.ListView1->topLevelItemCount(), 2);
    EXPECT_EQ(dialog.ListView1->topLevelItem(1)->text(0), QStringLiteral("Склад"));
    EXPECT_EQ(dialog.ListView1->topLevelItem(1)->text(1), QStringLiteral("Sklad"));

    dialog.EditName->setText(QStringLiteral("Новая"));
    ASSERT_TRUE(dialog.ButtonCreate->isEnabled());

    QTreeWidgetItem *item = dialog.ListView1->topLevelItem(1);
    dialog.ListView1->setCurrentItem(item);
    // The click copies the selected map's name and folder, both already used, so Create turns off.
    dialog.ListView1Click();
    EXPECT_FALSE(dialog.Filling);
    EXPECT_EQ(dialog.EditName->text(), QStringLiteral("Склад"));
    EXPECT_EQ(dialog.EditDir->text(), QStringLiteral("Sklad"));
    EXPECT_FALSE(dialog.ButtonCreate->isEnabled());

    // Both must change before it can be confirmed.
    dialog.Filling = true;
    // With Filling set, the name change does not carry into the folder, which stays "Sklad".
    dialog.EditName->setText(QStringLiteral("Склад 2"));
    dialog.Filling = false;
    EXPECT_EQ(dialog.EditDir->text(), QStringLiteral("Sklad"));
    // Calling the handler directly re-checks the pair: a new name alone is not enough while the
    // folder is taken.
    dialog.EditDirChange();
    EXPECT_FALSE(dialog.ButtonCreate->isEnabled());
    dialog.EditDir->setText(QStringLiteral("Sklad2"));
    EXPECT_TRUE(dialog.ButtonCreate->isEnabled());
}

// In rename mode Create starts off; changing the name makes the folder follow it and enables
// Create, while setting the folder back to "Map1" with the new name turns it off again.
TEST_F(MapDialogs_, RenameModeStartsFromTheMapsOwnNameAndFolder)
{
    TFormNewMap dialog;
    dialog.SetRenameMode(MapsList.Get(0));
    dialog.FormShow();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Переименование карты: \"Карта 1\""));
    EXPECT_EQ(dialog.LabelMapName->text(), QStringLiteral("Новое имя карты"));
    EXPECT_EQ(dialog.LabelMapDir->text(), QStringLiteral("Новое название каталога карты"));
    EXPECT_EQ(dialog.ButtonCreate->text(), QStringLiteral("Переименовать"));
    EXPECT_EQ(dialog.EditName->text(), QStringLiteral("Карта 1"));
    EXPECT_EQ(dialog.EditDir->text(), QStringLiteral("Map1"));
    EXPECT_FALSE(dialog.ButtonCreate->isEnabled());

    dialog.EditName->setText(QStringLiteral("Цех"));
    EXPECT_EQ(dialog.EditDir->text(), QStringLiteral("Цех"));
    EXPECT_TRUE(dialog.ButtonCreate->isEnabled());
    dialog.EditDir->setText(QStringLiteral("Map1"));
    EXPECT_FALSE(dialog.ButtonCreate->isEnabled());
}

// Enter is ignored while the name "Склад" is taken, and accepts once Create is on, from the folder
// edit and with Qt::Key_Enter as well as Qt::Key_Return.
TEST_F(MapDialogs_, EnterConfirmsOnlyWhileCreateIsEnabled)
{
    TFormNewMap dialog;
    dialog.show();
    dialog.EditName->setText(QStringLiteral("Склад"));
    PressKey(dialog.EditName, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), int(QDialog::Rejected));

    dialog.EditName->setText(QStringLiteral("Новая"));
    PressKey(dialog.EditDir, Qt::Key_Enter);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    EXPECT_EQ(dialog.GetMapName(), QStringLiteral("Новая"));
}

TEST_F(MapDialogs_, SelMapListsTheMapsAndNeedsALine)
{
    TFormSelMap dialog;
    EXPECT_TRUE(dialog.CheckBoxDeleteDir->isHidden());
    EXPECT_EQ(dialog.CheckBoxDeleteDir->text(), QStringLiteral("Удалить каталог карты"));
    dialog.show();
    ASSERT_EQ(dialog.ListBox1->count(), 2);
    EXPECT_EQ(dialog.ListBox1->item(0)->text(), QStringLiteral("Карта 1"));
    EXPECT_EQ(dialog.GetSelectedIndex(), -1);
    EXPECT_FALSE(dialog.ButtonOk->isEnabled());

    // A double click with no line selected does not close it.
    dialog.ListBox1DblClick();
    EXPECT_TRUE(dialog.isVisible());

    dialog.ListBox1->setCurrentRow(1);
    EXPECT_TRUE(dialog.ButtonOk->isEnabled());
    EXPECT_EQ(dialog.GetSelectedIndex(), 1);

    // The check box's label is never cut off, and the dialog can be left
    // with "Отмена".
    dialog.CheckBoxDeleteDir->show();
    // Events are processed so the layout settles before the check box's width is compared with its
    // size hint.
    QApplication::processEvents();
    EXPECT_GE(dialog.CheckBoxDeleteDir->width(), dialog.CheckBoxDeleteDir->sizeHint().width());
    EXPECT_EQ(dialog.ButtonCancel->text(), QStringLiteral("Отмена"));

    dialog.ListBox1DblClick();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
}

TEST_F(MapDialogs_, SelMapCancelGivesNoMap)
{
    // Runs inside SelectMap's modal loop; Cancel gives -1 even with row 1 selected.
    QTimer::singleShot(0, [] {
        ASSERT_NE(FormSelMap, nullptr);
        FormSelMap->ListBox1->setCurrentRow(1);
        FormSelMap->ButtonCancel->click();
    });
    EXPECT_EQ(SelectMap(nullptr), -1);
}

TEST_F(MapDialogs_, SelectMapGivesTheIndexOrMinusOne)
{
    // Chosen with OK.
    QTimer::singleShot(0, [] {
        ASSERT_NE(FormSelMap, nullptr);
        EXPECT_EQ(FormSelMap->windowTitle(), QStringLiteral("Выберите карту ..."));
        FormSelMap->ListBox1->setCurrentRow(1);
        FormSelMap->ButtonOk->click();
    });
    EXPECT_EQ(SelectMap(nullptr), 1);
    // The global is cleared once SelectMap returns.
    EXPECT_EQ(FormSelMap, nullptr);

    // Esc with a line selected.
    QTimer::singleShot(0, [] {
        ASSERT_NE(FormSelMap, nullptr);
        FormSelMap->ListBox1->setCurrentRow(0);
        // Esc rejects the dialog, so the selected row 0 is not returned.
        PressKey(FormSelMap->ListBox1, Qt::Key_Escape);
    });
    EXPECT_EQ(SelectMap(nullptr), -1);
    EXPECT_EQ(FormSelMap, nullptr);
}
