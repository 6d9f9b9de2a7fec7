/*
 * Tests the dialog that proposes or edits a network variable's key (an index and a group),
 * together with a controller name and a description. The fixture gives each test one map with two
 * named controllers, an empty global NetVars list and an open params.ini. That file's
 * FormNewNetVar section holds the last entries: each dialog reads them when built and writes them
 * when it closes. Tests therefore seed the section before constructing a dialog. OK stays enabled
 * only while the index reads as a 32-bit number and no other entry holds the key.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include "maps/MapsFixture.h"
#include "params/Ufnewnetvar.h"
#include "params/Viewnetvar.h"
#include "plc/Plc.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/Settings.h"

namespace {

class FormNewNetVar_ : public kortest::TMapsFixture
{
protected:
    // NetVars is global, so it is emptied here and again in TearDown; otherwise keys from one test
    // would leak into the next.
    void SetUp() override
    {
        TMapsFixture::SetUp();
        NetVars.Clear();
        ASSERT_TRUE(OpenParamsIni(GetProjectDir() + QStringLiteral("params.ini")));
        TMapItem *map = AddMap(QStringLiteral("m"), QStringLiteral("m"));
        // FindOrAddByIp adds each controller to the map. The names set here are what the combo
        // lists and what GetPlcName returns.
        for (const auto &[ip, name] : {std::pair{"127.0.0.2", "Котельная"}, std::pair{"127.0.0.3", "Насосная"}}) {
            TPlc *plc = map->Plcs()->FindOrAddByIp(QString::fromLatin1(ip));
            plc->SetName(QString::fromUtf8(name));
        }
    }

    void TearDown() override
    {
        NetVars.Clear();
        CloseParamsIni();
        TMapsFixture::TearDown();
    }

    // Valid only between OpenParamsIni and CloseParamsIni, because it dereferences the open file.
    static TFastIni &Ini() { return *ParamsIni(); }
};

TEST_F(FormNewNetVar_, FirstNewVariableOfAProjectIsOneInGroupOne)
{
    TFormNewNetVar dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Новая сетевая переменная"));
    // With nothing remembered, the proposal is index 1, group 1, the empty controller item and an
    // empty description.
    EXPECT_EQ(dialog.EditIndex->text(), QStringLiteral("1"));
    EXPECT_EQ(dialog.UpDownGroup->value(), 1);
    EXPECT_EQ(dialog.ComboBoxPlcName->currentIndex(), 0);
    EXPECT_EQ(dialog.ComboBoxPlcName->currentText(), QString());
    EXPECT_TRUE(dialog.EditDescr->text().isEmpty());
    EXPECT_TRUE(dialog.ButtonOk->isEnabled());
    // Controllers of every map by title, after the empty item; the names
    // run parallel.
    ASSERT_EQ(dialog.ComboBoxPlcName->count(), 3);
    EXPECT_EQ(dialog.ComboBoxPlcName->itemText(1), QStringLiteral("Котельная : 127.0.0.2"));
    // PlcNames()[i] is the bare name behind combo item i, so GetPlcName can return a name without
    // the " : ip" part.
    EXPECT_EQ(dialog.PlcNames(), (QStringList{QString(), QStringLiteral("Котельная"), QStringLiteral("Насосная")}));
}

TEST_F(FormNewNetVar_, LastEntriesAreRememberedWhateverTheButton)
{
    // Reject runs first, then accept. Both write the entries, and the next dialog proposes the
    // stored index plus one (8 → 9, then 5 → 6).
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "OK" : "Отмена");
        {
            TFormNewNetVar dialog;
            dialog.EditIndex->setText(accept ? QStringLiteral("5") : QStringLiteral("8"));
            dialog.UpDownGroup->setValue(2);
            dialog.ComboBoxPlcName->setCurrentIndex(2);
            // Trimming removes the surrounding blanks, the tab and the control character \x01, and
            // the trimmed text is what gets stored.
            dialog.EditDescr->setText(QStringLiteral("  Давление \t\x01"));
            EXPECT_EQ(dialog.GetDescription(), QStringLiteral("Давление"));
            EXPECT_EQ(dialog.GetPlcName(), QStringLiteral("Насосная"));
            if (accept)
                dialog.accept();
            else
                dialog.reject();
        }
        EXPECT_EQ(Ini().ReadString(QStringLiteral("FormNewNetVar"), QStringLiteral("Description"), QString()),
                  QStringLiteral("Давление"));
        TFormNewNetVar next;
        EXPECT_EQ(next.EditIndex->text(), accept ? QStringLiteral("6") : QStringLiteral("9"));
        EXPECT_EQ(next.UpDownGroup->value(), 2);
        EXPECT_EQ(next.GetPlcName(), QStringLiteral("Насосная"));
        EXPECT_EQ(next.EditDescr->text(), QStringLiteral("Давление"));
        next.reject();
    }
}

TEST_F(FormNewNetVar_, RememberedEntriesComeBackAsTheyCan)
{
    const struct
    {
        const char *name;
        int index;
        int group;
        const char *plc;
        const char *wantIndex;
        int wantGroup;
        int wantItem;
    } kCases[] = {
        {"the number after the highest wraps to 0", -1, 1, "", "0", 1, 0},
        {"number above 2^31 shown unsigned", -2147483647, 1, "", "2147483650", 1, 0},
        {"group of 16 bits, 40000", 5, 40000, "", "6", 40000, 0},
        {"controller name in other letter case", 5, 1, "НАСОСНАЯ", "6", 1, 2},
        {"controller that left the project", 5, 1, "Склад", "6", 1, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The index is stored signed and read back as unsigned 32-bit. -1 becomes 4294967295, and
        // adding one wraps to 0; -2147483647 becomes 2147483649, which gives 2147483650.
        Ini().WriteInteger(QStringLiteral("FormNewNetVar"), QStringLiteral("Index"), c.index);
        Ini().WriteInteger(QStringLiteral("FormNewNetVar"), QStringLiteral("Group"), c.group);
        Ini().WriteString(QStringLiteral("FormNewNetVar"), QStringLiteral("PlcName"), QString::fromUtf8(c.plc));
        TFormNewNetVar dialog;
        EXPECT_EQ(dialog.EditIndex->text(), QString::fromLatin1(c.wantIndex));
        EXPECT_EQ(dialog.UpDownGroup->value(), c.wantGroup);
        // The controller name is matched ignoring letter case. A name no longer in the project
        // falls back to the empty item 0.
        EXPECT_EQ(dialog.ComboBoxPlcName->currentIndex(), c.wantItem);
    }
}

TEST_F(FormNewNetVar_, GroupAbove32767KeepsItsValueThroughTheDialog)
{
    // A stored variable of group 40000 changed without touching the group.
    TNetVar *stored = NetVars.FindOrAdd(12, 40000);
    stored->PlcName = QStringLiteral("котельная");
    stored->Description = QStringLiteral("Уровень");
    // In edit mode the stored entry fills the dialog, and its own key counts as free. "котельная"
    // is matched ignoring case and shown in the project's spelling.
    TFormNewNetVar dialog(nullptr, stored);
    dialog.setWindowTitle(QStringLiteral("Сетевая переменная"));
    EXPECT_EQ(dialog.EditIndex->text(), QStringLiteral("12"));
    EXPECT_EQ(dialog.UpDownGroup->value(), 40000);
    EXPECT_EQ(dialog.GetPlcName(), QStringLiteral("Котельная"));
    EXPECT_EQ(dialog.EditDescr->text(), QStringLiteral("Уровень"));
    EXPECT_TRUE(dialog.ButtonOk->isEnabled());
    EXPECT_EQ(dialog.GetKey().Index, 12);
    EXPECT_EQ(dialog.GetKey().Group, 40000);
    dialog.accept();
    // Group 40000 passes through the dialog unchanged and is remembered as such.
    EXPECT_EQ(Ini().ReadInteger(QStringLiteral("FormNewNetVar"), QStringLiteral("Group"), 0), 40000);

    // Typed into the group's edit as well.
    TFormNewNetVar typed;
    // A cleared group box has no group, so OK goes off. 65535 typed into the box's line edit is
    // then taken as the group.
    typed.UpDownGroup->clear();
    EXPECT_FALSE(typed.ButtonOk->isEnabled());
    typed.UpDownGroup->findChild<QLineEdit *>()->insert(QStringLiteral("65535"));
    EXPECT_EQ(typed.GetKey().Group, 65535);
    EXPECT_TRUE(typed.ButtonOk->isEnabled());
    typed.reject();
}

TEST_F(FormNewNetVar_, OkOnlyForANumberAndAFreeKey)
{
    // Both keys are in group 2; -1 is the same index as 4294967295.
    NetVars.FindOrAdd(6, 2);
    NetVars.FindOrAdd(-1, 2);
    Ini().WriteInteger(QStringLiteral("FormNewNetVar"), QStringLiteral("Index"), 5);
    Ini().WriteInteger(QStringLiteral("FormNewNetVar"), QStringLiteral("Group"), 2);
    // The stored 5/2 gives the proposal 6/2, which is already held.
    TFormNewNetVar dialog;
    // The proposal 6/2 is taken: OK is disabled from the start.
    EXPECT_EQ(dialog.EditIndex->text(), QStringLiteral("6"));
    EXPECT_FALSE(dialog.ButtonOk->isEnabled());
    dialog.UpDownGroup->setValue(3);
    EXPECT_TRUE(dialog.ButtonOk->isEnabled());
    dialog.UpDownGroup->setValue(2);

    const struct
    {
        const char *text;
        bool ok;
        qint32 index;
    } kNumbers[] = {
        {"7", true, 7},
        {" 7 ", true, 7},
        {"+8", true, 8},
        {"4294967295", false, -1}, // the same number as -1, which is taken
        {"4294967294", true, -2},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", true, INT32_MIN},
        {"4294967296", false, 0},
        {"-2147483649", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"12a", false, 0},
        {"1 2", false, 0},
        {"0x10", false, 0},
        {"6", false, 6},
    };
    // The index must be a whole decimal number within 32 bits, signed or unsigned, with an
    // optional sign and surrounding blanks. 2147483648 reads as INT32_MIN. 4294967296 and
    // -2147483649 lie outside, and unreadable text gives Index 0. "6" is readable, but its key is
    // held, so Index is 6 and OK is off.
    for (const auto &c : kNumbers) {
        SCOPED_TRACE(c.text);
        dialog.EditIndex->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(dialog.ButtonOk->isEnabled(), c.ok);
        EXPECT_EQ(dialog.GetKey().Index, c.index);
    }

    // A value received while the dialog is open takes its key at the next
    // change.
    dialog.EditIndex->setText(QStringLiteral("9"));
    EXPECT_TRUE(dialog.ButtonOk->isEnabled());
    NetVars.FindOrAdd(9, 3);
    dialog.UpDownGroup->setValue(3);
    EXPECT_FALSE(dialog.ButtonOk->isEnabled());
    dialog.reject();
}

TEST_F(FormNewNetVar_, ChangeModeRefusesAKeyAnotherEntryHolds)
{
    TNetVar *edited = NetVars.FindOrAdd(3, 1);
    NetVars.FindOrAdd(4, 1);
    TFormNewNetVar dialog(nullptr, edited);
    EXPECT_TRUE(dialog.ButtonOk->isEnabled());
    dialog.EditIndex->setText(QStringLiteral("4"));
    // 4/1 is held by another entry.
    EXPECT_FALSE(dialog.ButtonOk->isEnabled());
    dialog.EditIndex->setText(QStringLiteral("5"));
    EXPECT_TRUE(dialog.ButtonOk->isEnabled());
    // Its own key is no obstacle.
    dialog.EditIndex->setText(QStringLiteral("3"));
    EXPECT_TRUE(dialog.ButtonOk->isEnabled());
    dialog.reject();
}

TEST_F(FormNewNetVar_, ArrowsStepTheNumberAndWrapAround)
{
    TFormNewNetVar dialog;
    const struct
    {
        const char *from;
        bool up;
        const char *to;
    } kSteps[] = {
        {"0", false, "4294967295"},
        {"4294967295", true, "0"},
        {"-1", true, "0"},
        {"41", true, "42"},
        {"41", false, "40"},
        {"2147483647", true, "2147483648"},
        {"abc", true, "1"},
    };
    // The arrows step the index as an unsigned 32-bit number: 0 down wraps to 4294967295, "-1"
    // reads as 4294967295 and goes up to 0, and unreadable text counts as 0.
    for (const auto &c : kSteps) {
        SCOPED_TRACE(c.from);
        dialog.EditIndex->setText(QString::fromLatin1(c.from));
        (c.up ? dialog.UpDownIndexUp : dialog.UpDownIndexDown)->click();
        EXPECT_EQ(dialog.EditIndex->text(), QString::fromLatin1(c.to));
    }
    dialog.reject();
}

TEST_F(FormNewNetVar_, UnreadableNumberKeepsTheLastOneRemembered)
{
    Ini().WriteInteger(QStringLiteral("FormNewNetVar"), QStringLiteral("Index"), 20);
    {
        TFormNewNetVar dialog;
        dialog.EditIndex->setText(QStringLiteral("x"));
        // The dialog closes with text that is no number.
        dialog.reject();
    }
    // The stored index stays 20 rather than being overwritten.
    EXPECT_EQ(Ini().ReadInteger(QStringLiteral("FormNewNetVar"), QStringLiteral("Index"), 0), 20);
    // Nothing is written while no project's window-state file is open.
    CloseParamsIni();
    TFormNewNetVar dialog;
    // With no file to read, the proposal falls back to index 1, and the reject below must work
    // without the file.
    EXPECT_EQ(dialog.EditIndex->text(), QStringLiteral("1"));
    dialog.reject();
}

} // namespace
