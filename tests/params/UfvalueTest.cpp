// The value entry dialog: its three modes, the check of the typed text
// against the mode and the limits, and the answers it gives.

#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "params/Ufvalue.h"
#include "shell/Dialogs.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QKeyEvent>

#include <limits>

namespace {

// Made during static initialisation, before any test in the file runs; the pointer is never read,
// which is why it carries [[maybe_unused]].
[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard(true);

// Sends a press and then a release straight to the widget with sendEvent, so both are handled
// before the call returns and no event loop has to turn for them.
void PressKey(QWidget *w, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Marks float mode in the table's min column. No integer row starts there: the 64-bit row uses
// kNoLimit + 1 so that it stays in integer mode.
constexpr qint64 kNoLimit = std::numeric_limits<qint64>::min();

// One row: the integer mode with limits, or the float mode (min == kNoLimit),
// a text typed, and what the dialog makes of it.
struct TCase
{
    const char *name;
    qint64 min, max;
    const char *text;
    bool ok;
    qint64 intAnswer; // GetInt when ok in integer mode
};

// Each row is run on a fresh dialog. Worked case: in the double word row 4294967295 lies within
// 0..4294967295, so OK is enabled, yet GetInt gives -1 because all 32 bits are read back as a
// signed value.
const TCase kCases[] = {
    {"byte: 255", 0, 255, "255", true, 255},
    {"byte: 256 over", 0, 255, "256", false, 0},
    {"byte: -1 under", 0, 255, "-1", false, 0},
    {"signed byte: -128", -128, 127, "-128", true, -128},
    {"signed byte: -129", -128, 127, "-129", false, 0},
    {"plus sign and blanks", 0, 255, " +12 ", true, 12},
    {"double word: all bits read back sign-extended", 0, 4294967295LL, "4294967295", true, -1},
    {"double word: 2^32 over", 0, 4294967295LL, "4294967296", false, 0},
    {"signed double word low end", -2147483648LL, 2147483647LL, "-2147483648", true, -2147483648LL},
    {"comma is no integer", 0, 255, "12,7", false, 0},
    {"point is no integer", 0, 255, "12.7", false, 0},
    {"exponent is no integer", 0, 5000, "1e3", false, 0},
    {"empty", 0, 255, "", false, 0},
    {"letters", 0, 255, "abc", false, 0},
    {"sign alone", -5, 5, "-", false, 0},
    {"beyond 64 bits", kNoLimit + 1, std::numeric_limits<qint64>::max(), "99999999999999999999", false, 0},
    {"float: comma", kNoLimit, 0, "12,7", true, 0},
    {"float: point and exponent", kNoLimit, 0, "-1.5e3", true, 0},
    {"float: letters", kNoLimit, 0, "abc", false, 0},
    {"float: number then letters", kNoLimit, 0, "12abc", false, 0},
    {"float: empty", kNoLimit, 0, "", false, 0},
    {"float: overflow to infinity", kNoLimit, 0, "1e999", false, 0},
};

TEST(FormValue, TypedTextEnablesOkOnlyForAValidAnswer)
{
    for (const TCase &c : kCases) {
        SCOPED_TRACE(c.name);
        TFormValue form(nullptr);
        const bool floatMode = c.min == kNoLimit;
        if (floatMode)
            form.SetFloat(0.0);
        else
            form.SetInt(0, c.min, c.max);
        // The check follows setText at once: nothing processes events between here and the
        // assertions.
        form.EditVal->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(form.ButtonOk->isEnabled(), c.ok);
        EXPECT_EQ(form.LabelError->isHidden(), c.ok);
        // The label's text is the same whether it shows or not; only its visibility carries the
        // outcome.
        EXPECT_EQ(form.LabelError->text(), QStringLiteral("Недопустимое значение ..."));
        if (c.ok && !floatMode) {
            EXPECT_EQ(form.GetInt(), c.intAnswer);
        }
    }
}

TEST(FormValue, PresetIsShownAndChecked)
{
    TFormValue form(nullptr);
    // A preset outside the limits is written into the field as it stands and checked like typed
    // text.
    form.SetInt(300, 0, 255);
    EXPECT_EQ(form.EditVal->text(), QStringLiteral("300"));
    EXPECT_FALSE(form.ButtonOk->isEnabled()) << "an out-of-range preset cannot be confirmed as it is";
    EXPECT_FALSE(form.LabelError->isHidden());
    form.EditVal->setText(QStringLiteral("200"));
    EXPECT_TRUE(form.ButtonOk->isEnabled());

    TFormValue wide(nullptr);
    wide.SetInt(-7, -2147483648LL, 2147483647LL);
    EXPECT_EQ(wide.EditVal->text(), QStringLiteral("-7"));
    EXPECT_TRUE(wide.ButtonOk->isEnabled());
    EXPECT_EQ(wide.GetInt(), -7);

    TFormValue real(nullptr);
    real.SetFloat(1.23456);
    // The float preset is shown with three decimals, and GetFloat reads the shown text, so 1.23456
    // comes back as 1.235 rather than as the preset.
    EXPECT_EQ(real.EditVal->text(), QStringLiteral("1.235"));
    EXPECT_TRUE(real.ButtonOk->isEnabled());
    EXPECT_DOUBLE_EQ(real.GetFloat(), 1.235);
    // A comma is taken as the decimal point: 2,5 reads as 2.5.
    real.EditVal->setText(QStringLiteral("2,5"));
    EXPECT_DOUBLE_EQ(real.GetFloat(), 2.5);
    EXPECT_TRUE(real.RadioGroupVal->isHidden());
    EXPECT_FALSE(real.EditVal->isHidden());
}

TEST(FormValue, SwitchModeShowsTheItemAndAnswersIt)
{
    for (int value : {0, 1}) {
        TFormValue form(nullptr);
        // The value selects the radio button whose id is the same, 0 or 1, and GetBool is true
        // only for 1.
        form.SetBool(value);
        EXPECT_TRUE(form.EditVal->isHidden());
        EXPECT_FALSE(form.RadioGroupVal->isHidden());
        EXPECT_EQ(form.RadioGroupItems->checkedId(), value);
        EXPECT_EQ(form.RadioGroupItems->button(1)->text(), QStringLiteral("Включено (1)"));
        EXPECT_TRUE(form.ButtonOk->isEnabled());
        EXPECT_EQ(form.GetBool(), value == 1);
    }
}

TEST(FormValue, OkAndCancelEndTheModalRun)
{
    TFormValue form(nullptr);
    form.SetInt(5, 0, 10);
    // The callback runs once exec has entered its modal loop; clicking OK there ends that loop
    // with mrOk.
    kortest::WhenModal([&](QWidget *) { form.ButtonOk->click(); });
    EXPECT_EQ(form.exec(), mrOk);
    EXPECT_EQ(form.GetInt(), 5);

    // The same dialog is run again: 11 lies over the maximum 10, so the default button is
    // disabled.
    form.EditVal->setText(QStringLiteral("11"));
    kortest::WhenModal([&](QWidget *) {
        // Enter on the disabled default button does nothing; Esc cancels.
        PressKey(form.EditVal, Qt::Key_Return);
        EXPECT_TRUE(form.isVisible());
        PressKey(form.EditVal, Qt::Key_Escape);
    });
    EXPECT_EQ(form.exec(), mrCancel);
}

TEST(FormValue, IntegerReadingWrapsAt32Bits)
{
    // Reading keeps the low 32 bits as a signed value: 4000000000 becomes 4000000000 - 4294967296
    // = -294967296, and 2147483648 becomes -2147483648. Leading blanks are skipped, 12.7 gives 12,
    // and text with no number gives 0.
    const struct { const char *text; qint64 want; } kReads[] = {
        {"4000000000", qint64(qint32(quint32(4000000000u)))},
        {"  -5", -5},
        {"12.7", 12},
        {"abc", 0},
        {"-2147483648", -2147483648LL},
        {"2147483648", -2147483648LL},
    };
    for (const auto &r : kReads)
        EXPECT_EQ(ValueTextToInt32(QString::fromUtf8(r.text)), r.want) << r.text;
}

} // namespace
