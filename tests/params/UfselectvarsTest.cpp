/*
 * Tests the dialog that lists a controller's C-script variables from its main map file as
 * checkable lines, marks the ones already in the controller's watch list, and on OK replaces that
 * watch list and queues the new variable area for the map thread. Each test writes the map file
 * and seeds the watch list through the fixture, then compares the dialog and the watch list as
 * plain string lists built by Lines and WatchNames. The map list's modified flag is cleared around
 * every test, so each flag check sees only the dialog's own change. Cancel, the menu commands, a
 * missing or empty file, a controller gone from its map and the modal Exec helper are covered as
 * well.
 */
#include "params/CScriptVarsFixture.h"

#include "maps/Mapslist.h"
#include "params/Ufselectvars.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

using kortest::TCScriptVarsFixture;
using kortest::TFakeDialogs;

namespace {

class SelectVars : public TCScriptVarsFixture
{
protected:
    // The modified flag is cleared here and again in TearDown, so a change left by an earlier test
    // cannot satisfy or break a GetModified check.
    void SetUp() override
    {
        TCScriptVarsFixture::SetUp();
        TMapsList::SetModified(false);
    }
    void TearDown() override
    {
        TMapsList::SetModified(false);
        TCScriptVarsFixture::TearDown();
    }

    // Each line is rendered as "[x] " or "[ ] " followed by its text, so the whole state of the
    // check list compares as one list.
    static QStringList Lines(const TFormSelectVars &dialog)
    {
        QStringList lines;
        for (int i = 0; i < dialog.CheckListBoxMapVars->count(); ++i)
            lines << (dialog.IsMarked(i) ? "[x] " : "[ ] ") + dialog.CheckListBoxMapVars->item(i)->text();
        return lines;
    }

    // Each entry's ToString is the name followed by the type as a number and the two numbers
    // passed to SetWatch, all ending in ';'; for example {"counter", ctUInt, 0, 8} shows as
    // "counter;6;0;8;".
    static QStringList WatchNames(const TPlc *plc)
    {
        QStringList names;
        for (int i = 0; i < plc->WatchList().Count(); ++i)
            names << plc->WatchList().Get(i)->ToString();
        return names;
    }
};

} // namespace

// Watch entries are matched to lines by exact, case-sensitive name: "counter" marks the file's
// counter but not "Counter". The "days" that is already in the fixture and appears again in the
// file gives one line. "gone" is not in the file, so it gets no line. A type that is not known
// leaves the type text empty, hence the two spaces before "blob". A size of 2 shows as "[2]" after
// the name.
TEST_F(SelectVars, ListsTheFileAndMarksTheWatchListByExactName)
{
    WriteMainMap(kortest::kMainMapFixture
                 + "[VAR5]\r\nName=Counter\r\nType=int\r\nSize=0\r\nAdr=40\r\n"      // differs in case only
                 + "[VAR6]\r\nName=days\r\nType=short int\r\nSize=0\r\nAdr=44\r\n"   // a name twice: one line
                 + "[VAR7]\r\nName=blob\r\nType=struct x\r\nSize=0\r\nAdr=50\r\n");  // a type not known
    SetWatch(m_plc, {{"counter", ctUInt, 0, 8}, {"flags", ctShort, 2, 16}, {"gone", ctInt, 0, 60}});

    TFormSelectVars dialog(nullptr, m_plc);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Выбор переменных контроллера: Котельная [127.0.0.5]"));
    EXPECT_EQ(Lines(dialog), QStringList({"[x] unsigned int counter", "[ ] short int days", "[x] short int flags[2]",
                                          "[ ] char letter", "[ ] unsigned char level", "[ ] int Counter",
                                          "[ ]  blob"}));
    // The catalogue holds one entry per shown line, seven here.
    EXPECT_EQ(dialog.Catalogue.Count(), 7);
    EXPECT_TRUE(m_dialogs.calls.empty());
    EXPECT_EQ(dialog.pmUnmark->text(), QStringLiteral("Снять выделение со всех "));
    EXPECT_EQ(dialog.pmMarkAll->text(), QStringLiteral("Выделить все"));
    EXPECT_EQ(dialog.ButtonOk->text(), QStringLiteral("OK"));
    EXPECT_EQ(dialog.ButtonCancel->text(), QStringLiteral("Отмена"));
}

// The cases run in order on the same controller, so each case starts from the watch list the
// previous OK left behind.
TEST_F(SelectVars, OkReplacesTheWatchListInTheFilesOrderAndQueuesTheArea)
{
    WriteMainMap(kortest::kMainMapFixture + "[VAR5]\r\nName=blob\r\nType=struct x\r\nSize=0\r\nAdr=9000\r\n");
    SetWatch(m_plc, {{"level", ctUChar, 0, 33}, {"gone", ctInt, 0, 60}, {"counter", ctUInt, 0, 8}});
    m_host.areas.clear();

    const struct {
        const char *name;
        // Any other value first clears every mark and then marks just the listed lines.
        std::vector<int> marks;  // lines to mark; -1: leave the marks as shown
        QStringList watch;
        TCScriptVarArea area;
    } kCases[] = {
        {"as shown: the lost variable goes, the order is the file's", {-1},
         {"counter;6;0;8;", "level;2;0;33;"}, {8, 26}},
        {"unchanged: set and queued again", {-1}, {"counter;6;0;8;", "level;2;0;33;"}, {8, 26}},
        {"the array and a type not known", {2, 5},
         {"flags;3;2;16;", "blob;0;0;9000;"}, {16, 4}},
        {"nothing marked", {}, {}, {0, 0}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        TMapsList::SetModified(false);
        m_host.areas.clear();
        TFormSelectVars dialog(nullptr, m_plc);
        if (c.marks != std::vector<int>{-1}) {
            dialog.pmUnmarkClick();
            for (int line : c.marks)
                dialog.SetMarked(line, true);
        }
        dialog.ButtonOk->click();
        EXPECT_EQ(dialog.result(), mrOk);
        EXPECT_EQ(WatchNames(m_plc), c.watch);
        EXPECT_TRUE(TMapsList::GetModified());
        // Exactly one area is expected per OK, even when nothing has changed.
        ASSERT_EQ(m_host.areas.size(), 1u) << "the map thread gets the new area";
        EXPECT_EQ(m_host.areas[0], c.area);
        EXPECT_EQ(m_plc->CVarAreaStart(), c.area.Start);
        EXPECT_EQ(m_plc->CVarAreaLength(), c.area.Length);
    }
}

// The menu commands change only the marks. Cancel then leaves the watch list as it was, leaves the
// flag unset and queues nothing.
TEST_F(SelectVars, CancelAndMenuCommands)
{
    WriteMainMap(kortest::kMainMapFixture);
    SetWatch(m_plc, {{"days", ctInt, 0, 12}});
    m_host.areas.clear();
    {
        TFormSelectVars dialog(nullptr, m_plc);
        dialog.pmMarkAll->trigger();
        EXPECT_EQ(Lines(dialog).filter("[x]").size(), 5);
        dialog.pmUnmark->trigger();
        EXPECT_TRUE(Lines(dialog).filter("[x]").isEmpty());
        dialog.ButtonCancel->click();
        EXPECT_EQ(dialog.result(), mrCancel);
    }
    EXPECT_EQ(WatchNames(m_plc), QStringList({"days;5;0;12;"}));
    EXPECT_FALSE(TMapsList::GetModified());
    EXPECT_TRUE(m_host.areas.empty());
}

// With no map file written, the list is empty and no message appears, yet OK still replaces the
// watch list with the empty selection.
TEST_F(SelectVars, MissingOrEmptyMapFile)
{
    // No file: an empty list, said by nobody here (the opener checks it).
    SetWatch(m_plc, {{"days", ctInt, 0, 12}});
    {
        TFormSelectVars dialog(nullptr, m_plc);
        EXPECT_EQ(dialog.CheckListBoxMapVars->count(), 0);
        EXPECT_TRUE(m_dialogs.calls.empty());
        dialog.ButtonOk->click();
    }
    EXPECT_TRUE(WatchNames(m_plc).isEmpty()) << "OK on an empty list empties the watch list";

    // A file without any variable section says so.
    WriteMainMap("[OTHER]\r\nName=x\r\n");
    TFormSelectVars dialog(nullptr, m_plc);
    EXPECT_EQ(dialog.CheckListBoxMapVars->count(), 0);
    // A file that has no variable section gives one OK message, owned by the dialog itself.
    ASSERT_EQ(m_dialogs.calls.size(), 1u);
    EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::MessageOk);
    EXPECT_EQ(m_dialogs.calls[0].text, QStringLiteral("Нет переменных в C-скрипт программе !"));
    EXPECT_EQ(m_dialogs.calls[0].caption, QStringLiteral("Внимание"));
    EXPECT_EQ(m_dialogs.calls[0].owner, &dialog);
}

// With m_onMap false the controller counts as gone from its map. OK still returns mrOk, but the
// watch list, the modified flag and the queued areas all stay as they were.
TEST_F(SelectVars, AControllerThatLeftItsMapIsNotTouched)
{
    WriteMainMap(kortest::kMainMapFixture);
    SetWatch(m_plc, {{"days", ctInt, 0, 12}});
    m_host.areas.clear();
    TFormSelectVars dialog(nullptr, m_plc);
    dialog.pmMarkAll->trigger();
    m_onMap = false;   // deleted meanwhile; undo still holds it
    dialog.ButtonOk->click();
    EXPECT_EQ(dialog.result(), mrOk);
    EXPECT_EQ(WatchNames(m_plc), QStringList({"days;5;0;12;"}));
    EXPECT_FALSE(TMapsList::GetModified());
    EXPECT_TRUE(m_host.areas.empty());
}

TEST_F(SelectVars, ExecRunsTheDialogModallyAndFreesIt)
{
    WriteMainMap(kortest::kMainMapFixture);
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Отмена");
        // The watch list is emptied on each pass, so the count afterwards is 1 only when OK
        // applied the one mark.
        SetWatch(m_plc, {});
        QPointer<TFormSelectVars> seen;
        kortest::WhenModal([&](QWidget *) {
            seen = FormSelectVars;
            ASSERT_NE(FormSelectVars, nullptr);
            FormSelectVars->SetMarked(0, true);
            (ok ? FormSelectVars->ButtonOk : FormSelectVars->ButtonCancel)->click();
        });
        EXPECT_EQ(ExecSelectVars(nullptr, m_plc), ok);
        EXPECT_EQ(FormSelectVars, nullptr);
        EXPECT_TRUE(seen.isNull()) << "freed by its opener";
        EXPECT_EQ(m_plc->WatchList().Count(), ok ? 1 : 0);
    }
}
