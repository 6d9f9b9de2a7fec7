/*
 * Tests the C-script variables window on its own, and its text helpers, feeding it hand-built
 * memory images and status records. Image lays byte strings into a zeroed image, Le32 encodes
 * words lowest byte first, and Status packs a TStatusDef into a TCScriptStatus at fixed offsets.
 * The CScriptVarsWindow fixture opens the window for the base fixture's controller and reads back
 * each row's value text. CScriptVarsList adds a params.ini and a second controller for saving,
 * restoring and closing the window list. The tests cover rows and read areas, failed polls, the
 * inputs/outputs page, lamp redraws, drag and chart commands, and window ownership.
 */
#include "params/CScriptVarsFixture.h"

#include "common/MouseInput.h"
#include "common/StatusLineCheck.h"
#include "params/Chartdrop.h"
#include "params/Paramvalue.h"
#include "params/Ufselectvars.h"
#include "params/Valuedrag.h"
#include "plc/Kor500.h"
#include "shell/Fastini.h"
#include "shell/Formatmask.h"
#include "shell/Settings.h"

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QAction>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWindow>

#include <memory>

using kortest::TCScriptVarsFixture;

namespace {

// Numbers are formatted with '.' here, whatever the locale.
[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard(true);

// Replacing with an equal length keeps the size at 16384, and later entries overwrite earlier ones
// where they overlap. For example, {{104, Le32(0x12345678)}} puts 78 56 34 12 at offsets 104 to
// 107.
QByteArray Image(std::initializer_list<std::pair<int, QByteArray>> bytes)
{
    QByteArray image(16384, '\0');
    for (const auto &[at, b] : bytes)
        image.replace(at, b.size(), b);
    return image;
}

QByteArray Le32(quint32 v)
{
    // Le32(1) is 01 00 00 00, and Le32(quint32(-2)) is FE FF FF FF.
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

// A status record from its fields; words are 16-bit little-endian.
struct TStatusDef
{
    // Status({}) therefore gives mode 1 with every other field zero.
    quint8 mode = 1;
    quint32 timeMs = 0;
    quint32 count = 0;
    // Bit k is input DI(k+1); only bits 0 to 9 have lamps.
    quint16 di = 0;
    // Hundredths of a degree: 2150 shows as 21.50.
    qint16 t[5] = {};
    qint16 ai1 = 0, ai2 = 0;
    // Bit k is output DO(k+1), with lamps for bits 0 to 10.
    quint16 outputs = 0;
    qint16 ao1 = 0, ao2 = 0;
};

// The mode sits at byte 1, running time at 4, instruction count at 8 and inputs at 24. T1 to T5
// take 26 to 34, AI1 and AI2 take 36 and 38, outputs 40, and AO1 and AO2 take 42 and 44. Every
// other byte is left as a default TCScriptStatus has it.
TCScriptStatus Status(const TStatusDef &d)
{
    TCScriptStatus s;
    auto put16 = [&](int at, quint16 v) {
        s.Bytes[size_t(at)] = quint8(v & 0xFF);
        s.Bytes[size_t(at + 1)] = quint8(v >> 8);
    };
    // Low word first: 86400 (0x00015180) at offset 4 becomes the bytes 80 51 01 00.
    auto put32 = [&](int at, quint32 v) {
        put16(at, quint16(v & 0xFFFF));
        put16(at + 2, quint16(v >> 16));
    };
    s.Bytes[1] = d.mode;
    put32(4, d.timeMs);
    put32(8, d.count);
    put16(24, d.di);
    for (int k = 0; k < 5; ++k)
        put16(26 + 2 * k, quint16(d.t[k]));
    // Signed fields are cast to 16 bits, so -1 is stored as FF FF.
    put16(36, quint16(d.ai1));
    put16(38, quint16(d.ai2));
    put16(40, d.outputs);
    put16(42, quint16(d.ao1));
    put16(44, quint16(d.ao2));
    return s;
}

class CScriptVarsWindow : public TCScriptVarsFixture
{
protected:
    // Opens the window for the fixture's controller, or finds it if one exists, with no owner.
    // EXPECT rather than ASSERT is used because the helper returns a value.
    TFormCScriptVars *Open()
    {
        TFormCScriptVars *form = AddCScriptVarForm(CScriptVarForms, nullptr, m_plc, QString());
        EXPECT_NE(form, nullptr);
        return form;
    }

    static QStringList Values(const TFormCScriptVars *form)
    {
        QStringList texts;
        for (int i = 0; i < form->ListView1->topLevelItemCount(); ++i)
            texts << form->ValueText(i);
        return texts;
    }
};

} // namespace

// ---------------------------------------------------------------------------
// The window and its rows

TEST_F(CScriptVarsWindow, TakesTheControllersSlotAndListsItsWatchList)
{
    // Each entry gives name, type, element count and address; a count of 0 is a scalar.
    SetWatch(m_plc, {{"counter", ctUInt, 0, 8}, {"buf", ctShort, 10, 100}, {"odd", ctNone, 0, 4}});
    TFormCScriptVars *form = Open();
    EXPECT_EQ(m_plc->CScriptVarsWindow(), form);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Переменные PLC контроллера: Котельная : 127.0.0.5"));
    EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheetVars);
    EXPECT_EQ(form->PageControl1->tabText(0), QStringLiteral("Просмотр значений"));
    EXPECT_EQ(form->PageControl1->tabText(1), QStringLiteral("Входы/выходы"));

    // The columns are name, value (empty until a read) and type; ctNone gives no type text.
    ASSERT_EQ(form->ListView1->topLevelItemCount(), 3);
    const char *const kRows[3][3] = {
        {"counter", "", "unsigned int"}, {"buf", "", "short int"}, {"odd", "", ""}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(form->ListView1->topLevelItem(r)->text(c), QString::fromUtf8(kRows[r][c])) << r << "," << c;
    }
    // -1 marks a lamp never drawn, since no status record has come yet.
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(form->LampStates[size_t(i)], -1);

    // A second request for the same controller finds this window.
    EXPECT_EQ(AddCScriptVarForm(CScriptVarForms, nullptr, m_plc, QString()), form);
    EXPECT_EQ(CScriptVarForms.Count(), 1);
}

TEST_F(CScriptVarsWindow, ValuesComeFromTheAreaTheImageWasReadFor)
{
    // scalar is an int at 104, a is three ints at 200 to 211, and later is a short at 300.
    SetWatch(m_plc, {{"scalar", ctInt, 0, 104}, {"a", ctInt, 3, 200}, {"later", ctShort, 0, 300}});
    TFormCScriptVars *form = Open();
    // 0x12345678 shows as 305419896, and quint32(-2) shows as the signed -2.
    const QByteArray image = Image({{104, Le32(0x12345678)},
                                    {200, Le32(1)},
                                    {204, Le32(quint32(-2))},
                                    {208, Le32(3)},
                                    {300, QByteArray("\x07\x00", 2)}});
    const struct {
        const char *name;
        quint32 start;
        quint16 length;
        QStringList want;
    } kCases[] = {
        {"everything inside", 104, 198, {"305419896", "1,-2,3", "7"}},
        {"the array whole, the scalar outside", 200, 12, {"", "1,-2,3", ""}},
        {"only the first element inside", 200, 4, {"", "1,,", ""}},
        {"two elements inside", 200, 8, {"", "1,-2,", ""}},
        // Right after the watch list grew the image is still that of the old
        // area: the zeros around it are no values.
        {"a variable past the area", 104, 100, {"305419896", "1,,", ""}},
        // An array wholly outside shows its empty elements.
        {"an area beyond the image", 20000, 8, {"", ",,", ""}},
    };
    int count = 0;
    // Each case reads the area [start, start + length). A value shows only where the area covers
    // its bytes, and each array element is judged on its own. So 200 with 4 keeps element 0 only,
    // and 104 with 100 ends at 203, leaving later empty despite the 7 in the image.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        form->ShowValues(true, c.start, c.length, image);
        EXPECT_EQ(Values(form), c.want);
        // Each successful read adds one to UpdateCount, and the first panel shows that number.
        EXPECT_EQ(form->UpdateCount, ++count);
        EXPECT_EQ(form->StatusPanels[1]->text(), QStringLiteral("ОK"));
        EXPECT_EQ(form->StatusPanels[1]->text().at(0), QChar(0x041E)) << "a Cyrillic О";
        EXPECT_EQ(form->StatusPanels[0]->text(), QStringLiteral("Обновление %1").arg(count));
    }

    // A failed read shows the values unknown, keeps the count and says why.
    form->ShowValues(false, 104, 198, image);
    EXPECT_EQ(Values(form), QStringList({"?", "?", "?"}));
    EXPECT_EQ(form->UpdateCount, count);
    EXPECT_EQ(form->StatusPanels[0]->text(), QStringLiteral("Обновление %1").arg(count));
    EXPECT_EQ(form->StatusPanels[1]->text(), QStringLiteral("Ошибка чтения значений"));

    // A click on the status bar starts the count again.
    kortest::SendMouse(form->StatusBar1, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton, Qt::RightButton);
    // The right press resets UpdateCount to 0, so the next successful read counts as update 1.
    EXPECT_EQ(form->StatusPanels[0]->text(), QStringLiteral("Обновлений: 0"));
    EXPECT_EQ(form->UpdateCount, 0);
    form->ShowValues(true, 104, 198, image);
    EXPECT_EQ(form->StatusPanels[0]->text(), QStringLiteral("Обновление 1"));
}

// A controller that stops answering: no variable was read either, so every
// value shown becomes unknown at once with the reason, and the counter
// stands until a read succeeds again.
TEST_F(CScriptVarsWindow, AFailedPollLeavesNoValueShown)
{
    // odd has no type and never shows a value; b is a short array of two at 8.
    SetWatch(m_plc, {{"a", ctInt, 0, 0}, {"odd", ctNone, 0, 4}, {"b", ctShort, 2, 8}});
    TFormCScriptVars *form = Open();
    const QByteArray image = Image({{0, Le32(9)}, {8, QByteArray("\x01\x00\x02\x00", 4)}});
    // A successful poll comes first, so the failure below changes a healthy state.
    form->ShowInOut(true, Status({}));
    form->ShowValues(true, 0, 12, image);
    ASSERT_EQ(Values(form), QStringList({"9", "", "1,2"}));

    // The failed poll alone, with no values read, turns each shown value into "?" and lamp DI1
    // into unknown (2).
    form->ShowInOut(false, Status({}));
    EXPECT_EQ(Values(form), QStringList({"?", "", "?"})) << "a variable no area holds shows nothing still";
    EXPECT_EQ(form->StatusPanels[1]->text(), QStringLiteral("Ошибка опроса контроллера"));
    EXPECT_EQ(form->StatusPanels[0]->text(), QStringLiteral("Обновление 1"));
    EXPECT_EQ(form->LampStates[0], 2);

    // The poll answering again clears the error panel but not the "?" values; only ShowValues
    // brings them back, as update 2.
    form->ShowInOut(true, Status({}));
    EXPECT_EQ(form->StatusPanels[1]->text(), QStringLiteral("ОK")) << "it answers again";
    EXPECT_EQ(Values(form), QStringList({"?", "", "?"})) << "until the variables are read";
    form->ShowValues(true, 0, 12, image);
    EXPECT_EQ(Values(form), QStringList({"9", "", "1,2"}));
    EXPECT_EQ(form->StatusPanels[0]->text(), QStringLiteral("Обновление 2"));
}

TEST_F(CScriptVarsWindow, APollFailureTheNarrowedWindowHasNoRoomForIsCutWithTheWholeInTheHint)
{
    TFormCScriptVars *form = Open();
    // The failure stored on the controller supplies the detail the panel text carries.
    m_plc->SetPollFault(TPollFault::Of(TPollFaultKind::Exception, 4));
    form->ShowInOut(false, Status({}));
    kortest::ExpectCutWhenNarrowedWholeWhenWide(form, form->StatusPanels[1],
                                               QStringLiteral("Ошибка опроса контроллера: ответ с исключением 4"));
}

// A window of its own with its own task-bar button, as the FBD window: no
// parent, so the window system keeps it neither above the main window nor
// off the task bar; it still goes with the window that made it.
TEST_F(CScriptVarsWindow, IsAWindowOfItsOwnThatGoesWithItsOwner)
{
    // The owner is held here, so resetting it destroys it in the middle of the test.
    auto owner = std::make_unique<QWidget>();
    owner->show();
    QPointer<TFormCScriptVars> form = AddCScriptVarForm(CScriptVarForms, owner.get(), m_plc, QString());
    ASSERT_FALSE(form.isNull());
    form->show();
    EXPECT_EQ(form->parentWidget(), nullptr);
    EXPECT_TRUE(form->isWindow());
    ASSERT_NE(form->windowHandle(), nullptr);
    EXPECT_EQ(form->windowHandle()->transientParent(), nullptr);
    // Destroying the owner destroys the window with it, empties the controller's slot and removes
    // the window from CScriptVarForms.
    owner.reset();
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(m_plc->CScriptVarsWindow(), nullptr);
    EXPECT_EQ(CScriptVarForms.Count(), 0);
}

TEST_F(CScriptVarsWindow, WatchVariablesNoAreaCanHoldShowNothing)
{
    // Variables the selection dialog let in that no area ever covers: an
    // unknown type, and a count no controller memory holds (it would also
    // cost a line of a million commas every second).
    SetWatch(m_plc, {{"unknown", ctNone, 0, 0}, {"huge", ctChar, 1000000, 0}, {"c", ctChar, 0, 1}});
    TFormCScriptVars *form = Open();
    // The area covers bytes 0 to 16382, so c's byte at 1 is inside; 0xFF as c's char shows as -1.
    form->ShowValues(true, 0, 16383, Image({{1, QByteArray("\xff", 1)}}));
    EXPECT_EQ(Values(form), QStringList({"", "", "-1"}));
}

TEST_F(CScriptVarsWindow, RefreshTakesTheWatchListAgain)
{
    SetWatch(m_plc, {{"a", ctInt, 0, 0}});
    TFormCScriptVars *form = Open();
    // a has a value before the refresh.
    form->ShowValues(true, 0, 4, Image({{0, Le32(9)}}));
    SetWatch(m_plc, {{"b", ctShort, 0, 2}, {"a", ctInt, 0, 0}});
    // The refresh takes the new list, b first, and drops the values shown so far.
    form->RefreshVarList();
    ASSERT_EQ(form->Vars.Count(), 2);
    EXPECT_EQ(form->ListView1->topLevelItem(0)->text(0), QStringLiteral("b"));
    EXPECT_EQ(Values(form), QStringList({"", ""})) << "empty until the next read";

    SetWatch(m_plc, {});
    form->RefreshVarList();
    EXPECT_EQ(form->ListView1->topLevelItemCount(), 0);
}

// ---------------------------------------------------------------------------
// Inputs and outputs

TEST_F(CScriptVarsWindow, InputsAndOutputsPageTexts)
{
    TFormCScriptVars *form = Open();
    TStatusDef d;
    d.mode = 2;
    // 90061000 ms: 86400 s for the day plus 3661 s.
    d.timeMs = ((25 * 60 + 1) * 60 + 1) * 1000u;   // 1 day, 01:01:01
    // -1234 shows as -12.34 and -5 as -0.05, always with two decimals.
    d.t[0] = -1234;
    d.t[1] = 2150;
    d.t[2] = 0;
    d.t[3] = -5;
    d.t[4] = 32767;
    d.ai1 = 1234;
    d.ai2 = -1;
    d.ao1 = 5500;
    d.ao2 = -32768;
    form->ShowInOut(true, Status(d));

    const QStringList want = {"T1:  -12.34 °С", "T2:  21.50 °С", "T3:  0.00 °С", "T4:  -0.05 °С",
                              "T5:  327.67 °С"};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(form->TLabels[size_t(k)]->text(), want[k]);
    EXPECT_EQ(form->TLabels[0]->text().right(1), QString(QChar(0x0421))) << "a Cyrillic С";
    EXPECT_EQ(form->LabelAI1->text(), QStringLiteral("AI1: 1234"));
    EXPECT_EQ(form->LabelAI2->text(), QStringLiteral("AI2: -1"));
    EXPECT_EQ(form->LabelAO1->text(), QStringLiteral("AO1: 5500"));
    EXPECT_EQ(form->LabelAO2->text(), QStringLiteral("AO2: -32768"));
    EXPECT_EQ(form->LabelMode->text(), QStringLiteral("Режим работы: Программа остановлена"));
    EXPECT_EQ(form->LabelTime->text(), QStringLiteral("Время работы: 1 сут. 01:01:01"));

    // The user's decimal separator.
    const TFormatSettings saved = DefaultFormatSettings();
    // Only the separator changes. The saved settings are restored before the check, because
    // ShowInOut has already made the text.
    TFormatSettings comma = saved;
    comma.DecimalSeparator = u',';
    SetDefaultFormatSettings(comma);
    form->ShowInOut(true, Status(d));
    SetDefaultFormatSettings(saved);
    EXPECT_EQ(form->TLabels[0]->text(), QStringLiteral("T1:  -12,34 °С"));
}

TEST(CScriptVarsTexts, RunningTime)
{
    // 0xFFFFFFFF ms is 4294967 s: 49 days (4233600 s) plus 61367 s, which is 17:02:47. 86399999 ms
    // drops its last 999 ms and stays 23:59:59.
    const struct {
        quint32 ms;
        const char *want;
    } kCases[] = {
        {0, "00:00:00"},
        {((1 * 60 + 2) * 60 + 3) * 1000u, "01:02:03"},
        {86399999u, "23:59:59"},
        {86400000u, "1 сут. 00:00:00"},
        {((25 * 60 + 1) * 60 + 1) * 1000u, "1 сут. 01:01:01"},
        {0xFFFFFFFFu, "49 сут. 17:02:47"},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(CScriptRunTimeText(c.ms), QString::fromUtf8(c.want)) << c.ms;
}

TEST(CScriptVarsTexts, InstructionsPerSecond)
{
    // The expected figures follow (count − previous) × 1000 / (tick − previousTick), with both
    // differences wrapping at 32 bits and the quotient rounded down. 0x100 − 0xFFFFFF00 is 512
    // over 500 ms, giving 1024. 100 − 0xFFFFFF9C is 200 ms, giving 5000. (4000000000 − 1) × 1000 /
    // 2000 is 1999999999.5, cut to 1999999999. A zero tick difference gives 0.
    const struct {
        const char *name;
        quint32 count, previous, tick, previousTick;
        quint64 want;
    } kCases[] = {
        {"ten million a second (the product needs 64 bits)", 10'012'345, 12'345, 6000, 5000, 10'000'000},
        {"four billion in two seconds", 4'000'000'000u, 1, 2000, 0, 1'999'999'999},
        {"the counter wrapped", 0x100, 0xFFFFFF00u, 1500, 1000, 1024},
        {"the tick count wrapped", 2000, 1000, 100, 0xFFFFFF9Cu, 5000},
        {"no time passed", 2000, 1000, 7, 7, 0},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(CScriptInstructionsPerSecond(c.count, c.previous, c.tick, c.previousTick), c.want) << c.name;
}

TEST_F(CScriptVarsWindow, SpeedFromTheSecondStatusOn)
{
    TFormCScriptVars *form = Open();
    // The text the window starts with, which the first record must leave as it is.
    const QString design = form->LabelInstr->text();
    TStatusDef d;
    d.count = 12'345;
    form->ShowInOut(true, Status(d));
    EXPECT_EQ(form->LabelInstr->text(), design) << "the first record shows no speed";

    // m_tick is the fixture's tick count; 10000000 more instructions in 1000 ms give 10000000 per
    // second.
    m_tick += 1000;
    d.count += 10'000'000;
    form->ShowInOut(true, Status(d));
    EXPECT_EQ(form->LabelInstr->text(), QStringLiteral("Производительность: 10000000 инстр/с"));

    // The same tick again: no new figure, but the record counts as the last.
    d.count += 5;
    form->ShowInOut(true, Status(d));
    EXPECT_EQ(form->LabelInstr->text(), QStringLiteral("Производительность: 10000000 инстр/с"));
    EXPECT_EQ(form->PrevInstrCount, d.count);

    // After a failed poll the speed is unknown, also at the next record,
    // which starts afresh.
    form->ShowInOut(false, Status(d));
    EXPECT_EQ(form->LabelInstr->text(), QStringLiteral("Производительность: ?"));
    m_tick += 1000;
    d.count += 1000;
    form->ShowInOut(true, Status(d));
    EXPECT_EQ(form->LabelInstr->text(), QStringLiteral("Производительность: ?"));
    m_tick += 500;
    d.count += 1000;
    form->ShowInOut(true, Status(d));
    EXPECT_EQ(form->LabelInstr->text(), QStringLiteral("Производительность: 2000 инстр/с"));
}

TEST_F(CScriptVarsWindow, LampsAreDrawnOnlyWhenTheirStateChanges)
{
    TFormCScriptVars *form = Open();
    const QPixmap on = form->ImageOn->pixmap();
    // The lit lamp image is 33 by 17 pixels.
    EXPECT_EQ(on.size(), QSize(33, 17));
    TStatusDef d;
    // 0xFC00 sets bits 10 to 15, which must change no lamp.
    d.di = 0x0205;       // DI1, DI3, DI10; bits above DI10 are not lamps
    d.di |= 0xFC00;
    d.outputs = 0x0402;  // DO2, DO11
    const struct {
        const char *name;
        bool ok;
        quint16 di, outputs;
        // How many lamps the record redraws; 21 means every DI and DO lamp.
        int draws;
    } kSteps[] = {
        {"first record: every lamp", true, d.di, d.outputs, 21},
        {"the same again: none", true, d.di, d.outputs, 0},
        {"DI2 on, DO11 off", true, quint16(d.di | 0x0002), 0x0002, 2},
        {"failed poll: every lamp unknown", false, 0, 0, 21},
        {"failed again: none", false, 0, 0, 0},
        {"answers again: every lamp", true, 0, 0, 21},
    };
    // The start is DI1, DI3, DI10, DO2 and DO11 lit. Setting DI2 and dropping DO11 changes two
    // lamps. A failed poll makes all 21 unknown, and the next good record redraws all 21 from
    // unknown to off.
    for (const auto &step : kSteps) {
        SCOPED_TRACE(step.name);
        d.di = step.di;
        d.outputs = step.outputs;
        const int before = form->LampDraws;
        form->ShowInOut(step.ok, Status(d));
        EXPECT_EQ(form->LampDraws - before, step.draws);
    }
    // The fields follow TStatusDef's order. Lamps 0, 2 and 9 (DI1, DI3, DI10) and 11 and 20 (DO2,
    // DO11) are lit.
    form->ShowInOut(true, Status({1, 0, 0, 0x0205, {}, 0, 0, 0x0402, 0, 0}));
    const int want[21] = {1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(form->LampStates[size_t(i)], want[i]) << i;
    EXPECT_EQ(form->DiLamps[0]->pixmap().toImage(), form->ImageOn->pixmap().toImage());
    EXPECT_EQ(form->DiLamps[1]->pixmap().toImage(), form->ImageOff->pixmap().toImage());
}

TEST_F(CScriptVarsWindow, ResetShowsUnknownValuesAndLamps)
{
    TFormCScriptVars *form = Open();
    TStatusDef d;
    d.timeMs = 5000;
    d.count = 100;
    form->ShowInOut(true, Status(d));
    // Called after a good record: every text goes to "?", the speed baselines go to 0 and every
    // lamp goes to unknown (2).
    form->ResetInOut();
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(form->TLabels[size_t(k)]->text(), QStringLiteral("T%1:  ?").arg(k + 1));
    EXPECT_EQ(form->LabelAI1->text(), QStringLiteral("AI1: ?"));
    EXPECT_EQ(form->LabelAI2->text(), QStringLiteral("AI2: ?"));
    EXPECT_EQ(form->LabelAO1->text(), QStringLiteral("AO1: ?"));
    EXPECT_EQ(form->LabelAO2->text(), QStringLiteral("AO2: ?"));
    EXPECT_EQ(form->LabelMode->text(), QStringLiteral("Режим работы: ?"));
    EXPECT_EQ(form->LabelTime->text(), QStringLiteral("Время работы: ?"));
    EXPECT_EQ(form->LabelInstr->text(), QStringLiteral("Производительность: ?"));
    EXPECT_EQ(form->PrevInstrCount, 0u);
    EXPECT_EQ(form->PrevTick, 0u);
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(form->LampStates[size_t(i)], 2) << i;
    // DoLamps[10], the DO11 lamp, shows the unknown image.
    EXPECT_EQ(form->DoLamps[10]->pixmap().toImage(), form->ImageUnkn->pixmap().toImage());
}

// ---------------------------------------------------------------------------
// Commands

TEST_F(CScriptVarsWindow, DoubleClicksStartAValueDrag)
{
    SetWatch(m_plc, {{"counter", ctUInt, 0, 8}, {"buf", ctShort, 10, 100}});
    TFormCScriptVars *form = Open();
    form->ListView1->setCurrentItem(form->ListView1->topLevelItem(1));
    // ValueDrag is shared state, cleared before each command so only that command's result is
    // seen.
    ValueDrag = TValueDrag();
    form->ListView1DblClick();
    // Kind 2 is a variable; the name gives type, name and element count.
    EXPECT_EQ(ValueDrag.Kind, 2);
    EXPECT_EQ(ValueDrag.Name, QStringLiteral("short int buf[10]"));
    EXPECT_EQ(ValueDrag.PlcId, m_plc->State()->Id());
    EXPECT_EQ(ValueDrag.CScriptVar.ToString(), QStringLiteral("buf;3;10;100;"));

    const struct {
        QWidget *control;
        int channel;
        const char *title;
    } kControls[] = {
        {form->DiLamps[2], 3, "Вход DI3"},
        {form->LabelHdrDO[10], 21, "Выход DO11"},
        {form->TLabels[1], 32, ""},
        {form->LabelAO2, 52, ""},
    };
    for (const auto &c : kControls) {
        SCOPED_TRACE(c.channel);
        // ChannelOf maps DI k to k and DO k to 10 + k, so DiLamps[2] gives 3 and LabelHdrDO[10]
        // gives 21. A control without a channel, such as LabelMode, gives 0.
        EXPECT_EQ(TFormCScriptVars::ChannelOf(c.control), c.channel);
        ValueDrag = TValueDrag();
        form->ImageDI0DblClick(c.control);
        // Kind 4 carries the channel in InOut. The title is compared only where the table gives
        // one.
        EXPECT_EQ(ValueDrag.Kind, 4);
        EXPECT_EQ(ValueDrag.InOut, c.channel);
        EXPECT_EQ(ValueDrag.Name, GetIoChannelTitle(c.channel));
        if (*c.title) {
            EXPECT_EQ(ValueDrag.Name, QString::fromUtf8(c.title));
        }
    }
    EXPECT_EQ(TFormCScriptVars::ChannelOf(form->LabelMode), 0);

    // A controller taken off its map (undo still holds it): nothing.
    m_onMap = false;
    // With m_onMap false, neither double click sets a drag.
    ValueDrag = TValueDrag();
    form->ListView1DblClick();
    form->ImageDI0DblClick(form->DiLamps[0]);
    EXPECT_EQ(ValueDrag.Kind, 0);
    EXPECT_TRUE(ValueDrag.Name.isEmpty());
}

TEST_F(CScriptVarsWindow, InOutMenuNamesTheChannelItWasOpenedOn)
{
    TFormCScriptVars *form = Open();
    // TLabels[1] is channel 32, so the menu text names that channel.
    form->PopupInOutControl = form->TLabels[1];
    form->PopupMenuInOutPopup();
    EXPECT_EQ(form->pmAddToChartInOut->text(), QStringLiteral("Добавить на график ") + GetIoChannelMenuName(32));
    EXPECT_FALSE(form->pmAddToChartInOut->isEnabled()) << "no chart windows yet";
    EXPECT_EQ(form->pmAddParamInOut->text(), QStringLiteral("Добавить параметр на карту ..."));
    // With no row selected and no chart window, only adding to a chart is disabled in the list's
    // menu.
    emit form->PopupMenu1->aboutToShow();
    EXPECT_FALSE(form->pmAddToChart->isEnabled());
    EXPECT_TRUE(form->pmAddParam->isEnabled());
    EXPECT_TRUE(form->pmSelVars->isEnabled());
}

// The chart side as far as these commands reach it: what was asked to be
// added, and by whom.
class TRecordingCharts : public TChartDropTarget
{
public:
    // Registers itself as the chart target for its lifetime and unregisters on destruction.
    TRecordingCharts() { RegisterChartDropTarget(this); }
    ~TRecordingCharts() override { RegisterChartDropTarget(nullptr); }
    // Keeps each requested addition together with the window that asked for it.
    void AddToChart(QWidget *owner, const TValueDrag &value) override { added.emplace_back(owner, value); }
    // No chart window is ever found, and drops do nothing.
    QWidget *ChartWindowAt(QPoint) override { return nullptr; }
    void DropDraggedValue(QWidget *, QPoint) override {}
    void DropIntoNewWindow() override {}

    std::vector<std::pair<QWidget *, TValueDrag>> added;
};

TEST_F(CScriptVarsWindow, ChartCommandsHandTheValueToTheChartWindows)
{
    SetWatch(m_plc, {{"counter", ctUInt, 0, 8}, {"buf", ctShort, 10, 100}});
    TFormCScriptVars *form = Open();
    TRecordingCharts charts;

    // Without a selected row there is nothing to add.
    emit form->PopupMenu1->aboutToShow();
    EXPECT_FALSE(form->pmAddToChart->isEnabled());
    form->pmAddToChartClick();
    EXPECT_TRUE(charts.added.empty());

    // With row 1 selected the item is enabled. Triggering it hands buf, with this window as owner,
    // to the charts.
    form->ListView1->setCurrentItem(form->ListView1->topLevelItem(1));
    emit form->PopupMenu1->aboutToShow();
    EXPECT_TRUE(form->pmAddToChart->isEnabled());
    form->pmAddToChart->trigger();
    ASSERT_EQ(charts.added.size(), 1u);
    EXPECT_EQ(charts.added[0].first, form);
    EXPECT_EQ(charts.added[0].second.Kind, int(pkCScriptVar));
    EXPECT_EQ(charts.added[0].second.PlcId, m_plc->State()->Id());
    EXPECT_EQ(charts.added[0].second.Name, QStringLiteral("short int buf[10]"));
    EXPECT_EQ(charts.added[0].second.CScriptVar.Adr, 100);

    // DoLamps[1] is DO2, channel 12.
    form->PopupInOutControl = form->DoLamps[1];
    emit form->PopupMenuInOut->aboutToShow();
    EXPECT_TRUE(form->pmAddToChartInOut->isEnabled());
    form->pmAddToChartInOut->trigger();
    ASSERT_EQ(charts.added.size(), 2u);
    EXPECT_EQ(charts.added[1].second.Kind, int(pkPlcInOut));
    EXPECT_EQ(charts.added[1].second.InOut, 12) << "DO 2";
    EXPECT_EQ(charts.added[1].second.Name, GetIoChannelTitle(12));

    // A controller taken off its map gets no new line.
    m_onMap = false;
    // Called directly, without the menu, both still add nothing once the controller is off its
    // map.
    form->pmAddToChartClick();
    form->pmAddToChartInOutClick();
    EXPECT_EQ(charts.added.size(), 2u);
}

// ---------------------------------------------------------------------------
// The window list

class CScriptVarsList : public CScriptVarsWindow
{
protected:
    void SetUp() override
    {
        CScriptVarsWindow::SetUp();
        ASSERT_TRUE(OpenParamsIni(m_dir.path() + QStringLiteral("/params.ini")));
        m_second = AddPlc(QStringLiteral("127.0.0.6"), QStringLiteral("Насосная"), QStringLiteral("C2"));
    }
    // params.ini stays open through the base teardown and is closed only after it.
    void TearDown() override
    {
        CScriptVarsWindow::TearDown();
        CloseParamsIni();
    }

    // Writes one window's CVARS_FORM_n section with address, caption and bounds, in the form
    // saving writes and restoring reads.
    static void WriteSection(TFastIni &ini, int n, const QString &ip, const QString &caption, QRect bounds)
    {
        const QString section = QStringLiteral("CVARS_FORM_%1").arg(n);
        ini.WriteString(section, QStringLiteral("Ip"), ip);
        ini.WriteString(section, QStringLiteral("Caption"), caption);
        ini.WriteInteger(section, QStringLiteral("Left"), bounds.left());
        ini.WriteInteger(section, QStringLiteral("Top"), bounds.top());
        ini.WriteInteger(section, QStringLiteral("Width"), bounds.width());
        ini.WriteInteger(section, QStringLiteral("Height"), bounds.height());
    }

    TPlc *m_second = nullptr;
};

TEST_F(CScriptVarsList, SaveWritesOneSectionPerWindowAndDropsOldOnes)
{
    TFastIni &ini = *ParamsIni();
    // Four old sections; saving two windows must drop sections 2 and 3.
    for (int n = 0; n < 4; ++n)
        WriteSection(ini, n, QStringLiteral("10.0.0.%1").arg(n), QStringLiteral("old"), QRect(1, 1, 300, 200));
    TFormCScriptVars *a = Open();
    TFormCScriptVars *b = AddCScriptVarForm(CScriptVarForms, nullptr, m_second, QStringLiteral("Насосы"));
    a->setGeometry(40, 50, 500, 400);
    b->setGeometry(60, 70, 520, 410);
    EXPECT_EQ(b->windowTitle(), QStringLiteral("Насосы"));

    SaveCScriptVarForms(CScriptVarForms);
    EXPECT_EQ(ini.ReadString("CVARS_FORM_0", "Ip", {}), QStringLiteral("127.0.0.5"));
    EXPECT_EQ(ini.ReadString("CVARS_FORM_0", "Caption", {}), a->windowTitle());
    EXPECT_EQ(ini.ReadInteger("CVARS_FORM_0", "Left", 0), a->x());
    EXPECT_EQ(ini.ReadInteger("CVARS_FORM_0", "Width", 0), a->width());
    EXPECT_EQ(ini.ReadString("CVARS_FORM_1", "Ip", {}), QStringLiteral("127.0.0.6"));
    EXPECT_EQ(ini.ReadString("CVARS_FORM_1", "Caption", {}), QStringLiteral("Насосы"));
    EXPECT_FALSE(ini.SectionExists("CVARS_FORM_2"));
    EXPECT_FALSE(ini.SectionExists("CVARS_FORM_3"));

    // A window whose controller left its map keeps its address.
    m_onMap = false;
    SaveCScriptVarForms(CScriptVarForms);
    EXPECT_EQ(ini.ReadString("CVARS_FORM_0", "Ip", {}), QStringLiteral("127.0.0.5"));
}

TEST_F(CScriptVarsList, RestoreSkipsUnknownAddressesStopsAtAGapAndMakesOneWindowPerController)
{
    TFastIni &ini = *ParamsIni();
    WriteSection(ini, 0, QStringLiteral("127.0.0.5"), QStringLiteral("Котлы"), QRect(30, 40, 480, 360));
    WriteSection(ini, 1, QStringLiteral("10.9.9.9"), QStringLiteral("нет такого"), QRect(0, 0, 300, 300));
    WriteSection(ini, 2, QStringLiteral("127.0.0.6"), QStringLiteral("Насосы"), QRect(50, 60, 500, 380));
    WriteSection(ini, 3, QStringLiteral("127.0.0.5"), QStringLiteral("Котлы дважды"), QRect(90, 90, 300, 300));
    WriteSection(ini, 5, QStringLiteral("127.0.0.7"), QStringLiteral("за пропуском"), QRect(0, 0, 300, 300));
    AddPlc(QStringLiteral("127.0.0.7"), QStringLiteral("Третий"), QStringLiteral("C3"));
    // The place the last window closed left for every window of the kind.
    ini.WriteInteger(QStringLiteral("FormCScriptVars"), QStringLiteral("Left"), 5);
    ini.WriteInteger(QStringLiteral("FormCScriptVars"), QStringLiteral("Top"), 6);

    RestoreCScriptVarForms(CScriptVarForms);
    ASSERT_EQ(CScriptVarForms.Count(), 2);
    TFormCScriptVars *a = CScriptVarForms.Get(0);
    TFormCScriptVars *b = CScriptVarForms.Get(1);
    EXPECT_EQ(m_plc->CScriptVarsWindow(), a);
    EXPECT_EQ(m_second->CScriptVarsWindow(), b);
    EXPECT_EQ(a->windowTitle(), QStringLiteral("Котлы")) << "the second section of the address changes nothing";
    EXPECT_EQ(b->windowTitle(), QStringLiteral("Насосы"));
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(b->isVisible());
    EXPECT_EQ(a->frameGeometry().topLeft(), QPoint(30, 40)) << "each where it stood, not where the last closed";
    EXPECT_EQ(b->frameGeometry().topLeft(), QPoint(50, 60));
    EXPECT_EQ(m_plcs.FindByIp(QStringLiteral("127.0.0.7"))->CScriptVarsWindow(), nullptr) << "after the gap";

    // A window the user opened in the first second is kept, not doubled.
    CloseCScriptVarForms(CScriptVarForms);
    // The restored windows are closed and deleted, then one is opened before restoring. The
    // restore keeps it for its controller and makes no second window.
    FlushDeletes();
    TFormCScriptVars *early = Open();
    RestoreCScriptVarForms(CScriptVarForms);
    EXPECT_EQ(CScriptVarForms.Count(), 2);
    EXPECT_EQ(m_plc->CScriptVarsWindow(), early);
}

TEST_F(CScriptVarsList, ClosingEmptiesTheListAndTheSlots)
{
    QPointer<TFormCScriptVars> a = Open();
    QPointer<TFormCScriptVars> b = AddCScriptVarForm(CScriptVarForms, nullptr, m_second, QString());
    a->show();
    // Column 1's width is written under VARS_VIEW as L_col2 when the windows close.
    b->ListView1->setColumnWidth(1, 140);

    // The user closes one window: it leaves the list and its controller's slot.
    a->close();
    EXPECT_EQ(CScriptVarForms.Count(), 1);
    EXPECT_EQ(m_plc->CScriptVarsWindow(), nullptr);
    // Closing takes the window out of the list and its slot at once, but the object is deleted
    // only when the deferred deletions run.
    FlushDeletes();
    EXPECT_TRUE(a.isNull());

    CloseCScriptVarForms(CScriptVarForms);
    EXPECT_EQ(CScriptVarForms.Count(), 0);
    EXPECT_EQ(m_second->CScriptVarsWindow(), nullptr);
    FlushDeletes();
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(ParamsIni()->ReadInteger("VARS_VIEW", "L_col2", 0), 140) << "the column widths are kept";
}

TEST_F(CScriptVarsList, ADestroyedControllerClosesItsWindow)
{
    QPointer<TFormCScriptVars> form = Open();
    form->show();
    // m_plc is cleared because it no longer points to a live controller.
    m_plcs.DeletePlc(m_plc);
    m_plc = nullptr;
    FlushDeletes();
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(CScriptVarForms.Count(), 0);
}
