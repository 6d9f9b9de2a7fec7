/*
 * Tests the set-point entry dialog and the two free functions behind it. ParseSetPointInput turns
 * typed text into a float, checks it against LowLimit and UpperLimit divided by Divider, and
 * returns the float's 32-bit pattern; EnteredRegisterValue reports the same pattern.
 * StepSetPointRaw serves the arrow buttons: it moves a value by one raw unit and clamps it to the
 * limits. The dialog tests drive TFormFbdSetPoint through its edit, its arrows and its buttons.
 * After each change they check that OK, the error label and the entered values follow the current
 * text. Most cases are tables run in a loop under SCOPED_TRACE, so a failure names its row.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <bit>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>

#include "common/FakeDialogs.h"
#include "params/Fbdsetpoint.h"
#include "params/Uffbdsetpoint.h"

namespace {

// Sets only the fields that parsing, stepping and the dialog read. The limits are raw integers
// that the tests read as limit / Divider, so (10, -100, 1000) means -10.0 .. 100.0.
TSetPoint MakeSetPoint(std::uint32_t divider, std::int32_t low, std::int32_t up, float value = 0,
                       const QString &caption = QStringLiteral("Уставка"))
{
    TSetPoint s;
    s.Divider = divider;
    s.LowLimit = low;
    s.UpperLimit = up;
    s.Value = value;
    s.Caption = caption;
    return s;
}

// The raw output is compared bit for bit, so a wrong rounding or a negative zero shows up even
// where float == would call it equal (-0.0f == 0.0f).
quint32 Bits(float v)
{
    return std::bit_cast<quint32>(v);
}

// "2.5" with the decimal separator the formatter uses.
QString Shown(const char *text)
{
    QString s = QString::fromLatin1(text);
    // Expected texts follow the current locale's decimal point, so the tests pass under any system
    // locale; the parser itself accepts both comma and point on input.
    s.replace(QLatin1Char('.'), QLocale().decimalPoint());
    return s;
}

// The events go straight to the widget without depending on focus, so Return and Escape reach the
// line edit even while the modal dialog is not the active window.
void PressKey(QWidget *w, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// The reason given for any text that is not a plain decimal number; the parser table and the
// dialog table share it.
const QString kNoNumber = QStringLiteral("Значение не является числом");

} // namespace

// ---------------------------------------------------------------------------
// Conversion of the typed text

TEST(ParseSetPointInput, AcceptsNumbersWithinTheLimitsAsFloatBits)
{
    const TSetPoint tenths = MakeSetPoint(10, -100, 1000);     // -10.0 .. 100.0
    const TSetPoint whole = MakeSetPoint(0, -5, 5);            // Divider 0 counts as 1
    const TSetPoint exactTenth = MakeSetPoint(10, 3, 3);       // only 0.3, not exact in binary
    const TSetPoint hundredths = MakeSetPoint(100, -1, 1);     // -0.01 .. 0.01
    // "2147483647" is accepted and stored as the float 2147483648.0f, while typing 2147483648 is
    // refused (see the refusal table). The range check therefore works on the typed value, not on
    // the float it becomes.
    const TSetPoint widest = MakeSetPoint(1, INT_MIN, INT_MAX);
    // The rows hold references to the set points above, so those must outlive the loop.
    const struct {
        const char *name;
        const TSetPoint &sp;
        QString text;
        float want;
    } kCases[] = {
        {"decimal comma", tenths, QStringLiteral("2,5"), 2.5f},
        {"decimal point", tenths, QStringLiteral("2.5"), 2.5f},
        {"blanks around", tenths, QStringLiteral("  2,5 "), 2.5f},
        {"leading plus", tenths, QStringLiteral("+7"), 7.0f},
        {"no integer digits", tenths, QStringLiteral(",5"), 0.5f},
        {"no decimals after the comma", tenths, QStringLiteral("5,"), 5.0f},
        {"exponent", tenths, QStringLiteral("1e1"), 10.0f},
        {"exactly MAX", tenths, QStringLiteral("100"), 100.0f},
        {"exactly MIN", tenths, QStringLiteral("-10,0"), -10.0f},
        {"integer set point at MAX", whole, QStringLiteral("5"), 5.0f},
        {"integer set point at MIN", whole, QStringLiteral("-5"), -5.0f},
        {"fraction on an integer set point goes as typed", whole, QStringLiteral("2,5"), 2.5f},
        {"binary-inexact value at both limits", exactTenth, QStringLiteral("0,3"), 0.3f},
        {"hundredths at MAX", hundredths, QStringLiteral("0.01"), 0.01f},
        {"largest raw limit", widest, QStringLiteral("2147483647"), 2147483648.0f},
        {"tiny exponent underflows to zero", tenths, QStringLiteral("1e-400"), 0.0f},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // All three outputs start as non-results, so each row proves that success overwrites every
        // one of them and clears why.
        quint32 raw = 0xDEADBEEF;
        QString why = QStringLiteral("stale");
        double value = -1;
        ASSERT_TRUE(ParseSetPointInput(c.sp, c.text, raw, why, &value)) << why.toStdString();
        EXPECT_EQ(raw, Bits(c.want));
        // value comes back as a double, and only its narrowing to float is compared, because the
        // raw word holds a float.
        EXPECT_EQ(static_cast<float>(value), c.want);
        EXPECT_TRUE(why.isEmpty());
    }
}

TEST(ParseSetPointInput, NegativeZeroIsWrittenAsPlainZero)
{
    const TSetPoint sp = MakeSetPoint(10, -100, 100);
    // Every spelling of negative zero, including one with decimals and one with an exponent, must
    // give raw 0, the bits of +0.0f rather than a lone sign bit. The double output must lose its
    // sign as well.
    for (const char *text : {"-0", "-0,0", "-0.000", "-0e5"}) {
        SCOPED_TRACE(text);
        quint32 raw = 0xDEADBEEF;
        QString why;
        double value = -1;
        ASSERT_TRUE(ParseSetPointInput(sp, QString::fromLatin1(text), raw, why, &value));
        EXPECT_EQ(raw, 0u);
        EXPECT_FALSE(std::signbit(value));
    }
}

TEST(ParseSetPointInput, RefusesWithTheReasonAndLeavesTheOutputs)
{
    const TSetPoint tenths = MakeSetPoint(10, -100, 1000);
    // With Divider 1 the messages show the limits as whole numbers ("MAX: 5"), unlike the "100.0"
    // shown for Divider 10.
    const TSetPoint whole = MakeSetPoint(1, -5, 5);
    const TSetPoint widest = MakeSetPoint(1, INT_MIN, INT_MAX);
    // MIN 50 lies above MAX 20, so no text can pass. The row types 30, which lies between the two
    // as plain numbers, and expects the crossed-limits reason rather than a range reason.
    const TSetPoint crossed = MakeSetPoint(1, 50, 20);
    // The out-of-range reasons name the violated limit in the display format: 1000 / 10 is shown
    // as "100.0" and -100 / 10 as "-10.0".
    const QString above = QStringLiteral("Значение больше MAX: ") + Shown("100.0");
    const QString below = QStringLiteral("Значение меньше MIN: ") + Shown("-10.0");
    // This is 203 characters: "0," then 200 zeros then "1", which is 1e-201 and lies within the
    // limits. It is still refused with a reason of its own.
    const QString tooLong = QStringLiteral("0,") + QString(200, u'0') + QStringLiteral("1");
    const struct {
        const char *name;
        const TSetPoint &sp;
        QString text;
        QString why;
    } kCases[] = {
        {"empty", tenths, QString(), QStringLiteral("Введите значение")},
        {"blanks only", tenths, QStringLiteral("   "), QStringLiteral("Введите значение")},
        {"letters", tenths, QStringLiteral("abc"), kNoNumber},
        {"number then letters", tenths, QStringLiteral("12abc"), kNoNumber},
        {"comma and point", tenths, QStringLiteral("1,5.3"), kNoNumber},
        {"two commas", tenths, QStringLiteral("1,5,3"), kNoNumber},
        {"blank inside", tenths, QStringLiteral("1 234"), kNoNumber},
        {"sign alone", tenths, QStringLiteral("-"), kNoNumber},
        {"separator alone", tenths, QStringLiteral(","), kNoNumber},
        {"exponent without digits", tenths, QStringLiteral("1e"), kNoNumber},
        {"hexadecimal", tenths, QStringLiteral("0x10"), kNoNumber},
        {"infinity word", tenths, QStringLiteral("inf"), kNoNumber},
        {"nan word", tenths, QStringLiteral("nan"), kNoNumber},
        {"non-Latin digits", tenths, QStringLiteral("١٢"), kNoNumber},
        {"longer than the reader takes", tenths, tooLong, QStringLiteral("Слишком длинная запись числа")},
        {"just above MAX", tenths, QStringLiteral("100,1"), above},
        {"just below MIN", tenths, QStringLiteral("-10,01"), below},
        {"huge exponent", tenths, QStringLiteral("1e400"), above},
        {"huge negative exponent", tenths, QStringLiteral("-1e400"), below},
        {"beyond a float", tenths, QStringLiteral("1e39"), above},
        {"integer set point above MAX", whole, QStringLiteral("6"), QStringLiteral("Значение больше MAX: 5")},
        {"integer set point below MIN", whole, QStringLiteral("-5,5"), QStringLiteral("Значение меньше MIN: -5")},
        {"one past the largest raw limit", widest, QStringLiteral("2147483648"),
         QStringLiteral("Значение больше MAX: 2147483647")},
        {"MIN above MAX", crossed, QStringLiteral("30"), QStringLiteral("MIN больше MAX: значение записать нельзя")},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Every refusal, whether for empty text, syntax, length, range or crossed limits, must
        // leave raw and value exactly as preset and set only why.
        quint32 raw = 0xDEADBEEF;
        QString why;
        double value = -1;
        EXPECT_FALSE(ParseSetPointInput(c.sp, c.text, raw, why, &value));
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(raw, 0xDEADBEEFu);
        EXPECT_EQ(value, -1);
    }
}

// ---------------------------------------------------------------------------
// Arrow step

TEST(StepSetPointRaw, StepsOneRawUnitWithinTheLimits)
{
    // The expected results follow from this rule: value × divider, rounded half to even, plus
    // direction, then clamped to the raw limits. For example, 2.25 in tenths is 22.5, which rounds
    // to 22, giving 23 up and 21 down.
    const TSetPoint tenths = MakeSetPoint(10, 0, 100);
    // When MIN is above MAX the result is MIN in both directions.
    const TSetPoint crossed = MakeSetPoint(10, 50, 20);
    // Divider 0 steps like Divider 1. The values 0.5, 1.5 and 2.5 round to 0, 2 and 2 before the
    // ±1 is added.
    const TSetPoint raw = MakeSetPoint(0, -1000, 1000);
    // From 0 the step gives 1, and the clamp then lifts it to MIN 5; with belowZero it lowers it
    // to MAX -3.
    const TSetPoint aboveZero = MakeSetPoint(1, 5, 10);
    const TSetPoint belowZero = MakeSetPoint(1, -10, -3);
    // At the int32 ends the ±1 must not wrap: up from 2147483647 stays at INT_MAX, and down from
    // -2147483648 stays at INT_MIN.
    const TSetPoint widest = MakeSetPoint(1, INT_MIN, INT_MAX);
    // Infinities and values far outside the int32 range land on the nearest limit instead of
    // overflowing. NaN is read as 0, so NaN stepped up gives 1.
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char *name;
        const TSetPoint &sp;
        double value;
        int direction;
        std::int32_t want;
    } kCases[] = {
        {"half rounds to even, then up", tenths, 2.25, 1, 23},
        {"half rounds to even, then down", tenths, 2.25, -1, 21},
        {"cut at MAX", tenths, 10.0, 1, 100},
        {"cut at MIN", tenths, 0.0, -1, 0},
        {"crossed limits, up", crossed, 3.0, 1, 50},
        {"crossed limits, down", crossed, 3.0, -1, 50},
        {"divider 0 steps by one", raw, 7.0, 1, 8},
        {"0.5 rounds to 0", raw, 0.5, 1, 1},
        {"1.5 rounds to 2", raw, 1.5, 1, 3},
        {"2.5 rounds to 2", raw, 2.5, 1, 3},
        {"-0.5 rounds to 0", raw, -0.5, -1, -1},
        {"zero up", raw, 0.0, 1, 1},
        {"zero up, MIN higher", aboveZero, 0.0, 1, 5},
        {"zero up, MAX lower", belowZero, 0.0, 1, -3},
        {"huge value", tenths, 1e300, -1, 100},
        {"huge negative value", tenths, -1e300, 1, 0},
        {"infinity", tenths, inf, 1, 100},
        {"negative infinity", tenths, -inf, -1, 0},
        {"nan counts as zero", tenths, std::numeric_limits<double>::quiet_NaN(), 1, 1},
        {"past the 32-bit range", widest, 1e30, 1, INT_MAX},
        {"past the 32-bit range, negative", widest, -1e30, -1, INT_MIN},
        {"up from the largest raw value", widest, 2147483647.0, 1, INT_MAX},
        {"down from the smallest raw value", widest, -2147483648.0, -1, INT_MIN},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Each row passes +1 or -1 as the direction.
        EXPECT_EQ(StepSetPointRaw(c.sp, c.value, c.direction), c.want);
    }
}

// ---------------------------------------------------------------------------
// The dialog

TEST(FormFbdSetPoint, ShowsTheSetPoint)
{
    const TSetPoint sp = MakeSetPoint(10, 0, 100, 2.5f, QStringLiteral("Температура подачи"));
    // The constructor fills the edit from Value and validates it at once. OK is therefore enabled
    // and EnteredRegisterValue already holds the bits of 2.5f before any typing.
    TFormFbdSetPoint dialog(nullptr, sp);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("FormFbdSetPoint"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Точка регулирования"));
    EXPECT_EQ(dialog.Label1->text(), QStringLiteral("Температура подачи"));
    EXPECT_EQ(dialog.Edit1->text(), Shown("2.5"));
    // With Divider 10 the limits are shown with one decimal: 100 / 10 as "10.0" and 0 as "0.0".
    EXPECT_EQ(dialog.LabelMax->text(), QStringLiteral("MAX: ") + Shown("10.0"));
    EXPECT_EQ(dialog.LabelMin->text(), QStringLiteral("MIN: ") + Shown("0.0"));
    EXPECT_EQ(dialog.Button1->text(), QStringLiteral("OK"));
    EXPECT_EQ(dialog.Button2->text(), QStringLiteral("Отмена"));
    EXPECT_TRUE(dialog.Button1->isDefault());
    // Each child is looked up by its object name, so these names are part of what the dialog must
    // keep.
    for (const char *name : {"Panel1", "Panel2", "Label1", "LabelMax", "Edit1", "UpDown1", "LabelMin", "Button1",
                             "Button2"})
        EXPECT_NE(dialog.findChild<QWidget *>(QString::fromLatin1(name)), nullptr) << name;

    EXPECT_TRUE(dialog.Button1->isEnabled());
    EXPECT_TRUE(dialog.LabelError->text().isEmpty());
    EXPECT_EQ(dialog.EnteredRegisterValue(), Bits(2.5f));

    // Divider 0: raw integers.
    TFormFbdSetPoint whole(nullptr, MakeSetPoint(0, -7, 300, 42.0f));
    // With Divider 0 the value and the limits are shown as plain integers, without ".0".
    EXPECT_EQ(whole.Edit1->text(), QStringLiteral("42"));
    EXPECT_EQ(whole.LabelMax->text(), QStringLiteral("MAX: 300"));
    EXPECT_EQ(whole.LabelMin->text(), QStringLiteral("MIN: -7"));
}

TEST(FormFbdSetPoint, OkFollowsTheTextAndTheMessageSaysWhy)
{
    // The fake records dialog calls made while it lives; the final check relies on it to show that
    // none was made.
    kortest::TFakeDialogs dialogs;
    TFormFbdSetPoint dialog(nullptr, MakeSetPoint(10, 0, 100, 2.5f));
    const struct {
        QString text;
        bool ok;
        QString why;
    } kSteps[] = {
        {QStringLiteral("abc"), false, kNoNumber},
        {QStringLiteral("7,5"), true, QString()},
        {QString(), false, QStringLiteral("Введите значение")},
        {QStringLiteral("11"), false, QStringLiteral("Значение больше MAX: ") + Shown("10.0")},
        {QStringLiteral("1e400"), false, QStringLiteral("Значение больше MAX: ") + Shown("10.0")},
        {QStringLiteral("-0"), true, QString()},
        {QStringLiteral("10"), true, QString()},
    };
    // Each setText re-runs validation at once. OK's enabled state, IsValueValid and the error
    // label must agree after every step, and a later valid text clears an earlier reason.
    for (const auto &s : kSteps) {
        SCOPED_TRACE(s.text.toStdString());
        dialog.Edit1->setText(s.text);
        EXPECT_EQ(dialog.Button1->isEnabled(), s.ok);
        EXPECT_EQ(dialog.IsValueValid(), s.ok);
        EXPECT_EQ(dialog.LabelError->text(), s.why);
    }
    // After the last step, the accepted "10" is the entered value and EnteredRegisterValue gives
    // its float bits.
    EXPECT_EQ(dialog.EnteredValue(), 10.0);
    EXPECT_EQ(dialog.EnteredRegisterValue(), Bits(10.0f));
    dialog.Edit1->setText(QStringLiteral("abc"));
    // With unreadable text, both entered values report zero rather than the last valid value.
    EXPECT_EQ(dialog.EnteredValue(), 0.0);
    EXPECT_EQ(dialog.EnteredRegisterValue(), 0u);
    // The reason is shown in the dialog itself, never as a message box.
    EXPECT_TRUE(dialogs.calls.empty());
}

TEST(FormFbdSetPoint, ArrowsStepTheTypedValue)
{
    TFormFbdSetPoint dialog(nullptr, MakeSetPoint(10, 0, 100, 2.5f));
    const struct {
        QString text;
        bool up;
        QString want;
    } kCases[] = {
        {QStringLiteral("2,25"), true, Shown("2.3")},
        {QStringLiteral("2.25"), false, Shown("2.1")},
        {QStringLiteral("10"), true, Shown("10.0")},
        {QStringLiteral("abc"), true, Shown("0.1")},
        {QString(), false, Shown("0.0")},
        {QStringLiteral("1e400"), false, Shown("10.0")},
    };
    // The arrows read the current text even when the parser would refuse it. Text that is no
    // number counts as 0 ("abc" up gives raw 1, shown as "0.1"). "1e400" steps down from above MAX
    // and is clamped to 10.0. Since every result lies within the limits, OK comes back enabled.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text.toStdString());
        dialog.Edit1->setText(c.text);
        (c.up ? dialog.UpDown1Up : dialog.UpDown1Down)->click();
        // After the step, the edit is rewritten in the display format: one decimal and the
        // locale's separator.
        EXPECT_EQ(dialog.Edit1->text(), c.want);
        EXPECT_TRUE(dialog.Button1->isEnabled());
    }
}

TEST(FormFbdSetPoint, KeepsItsOwnCopyOfTheSetPoint)
{
    // The set point is kept on the heap so it can be changed and then freed while the dialog still
    // lives.
    auto original = std::make_unique<TSetPoint>(MakeSetPoint(10, 0, 1000, 50.0f, QStringLiteral("Давление")));
    TFormFbdSetPoint dialog(nullptr, *original);

    // A refresh changes the controller's record, then frees it.
    original->Divider = 1;
    original->UpperLimit = 5;
    original->Caption = QStringLiteral("Другая");
    original.reset();

    // SetPoint() returns the dialog's own copy, which still has the first caption and UpperLimit
    // 1000.
    EXPECT_EQ(dialog.SetPoint().Caption, QStringLiteral("Давление"));
    EXPECT_EQ(dialog.SetPoint().UpperLimit, 1000);
    // 99.95 is within 1000 / 10 = 100. Under the changed record (Divider 1, MAX 5) it would have
    // been refused.
    dialog.Edit1->setText(QStringLiteral("99,95"));
    EXPECT_TRUE(dialog.Button1->isEnabled());
    // 99.95 × 10 is about 999.5 raw units. Stepping up passes MAX 1000, so the clamp gives 1000,
    // shown as "100.0"; a second click stays there.
    dialog.UpDown1Up->click();
    EXPECT_EQ(dialog.Edit1->text(), Shown("100.0"));
    dialog.UpDown1Up->click();
    EXPECT_EQ(dialog.Edit1->text(), Shown("100.0"));
    EXPECT_EQ(dialog.EnteredRegisterValue(), Bits(100.0f));
}

TEST(FormFbdSetPoint, ModalResults)
{
    const TSetPoint sp = MakeSetPoint(10, 0, 100, 2.5f);
    {
        // Enter with text that is no number leaves the dialog open; with a
        // valid number it gives OK.
        TFormFbdSetPoint dialog(nullptr, sp);
        bool stayedOpen = false;
        // A zero-delay single shot fires only once exec() has started its event loop, so the
        // lambda acts on the running modal dialog instead of blocking before any input.
        QTimer::singleShot(0, &dialog, [&] {
            dialog.Edit1->setText(QStringLiteral("x"));
            PressKey(dialog.Edit1, Qt::Key_Return);
            // Visibility is checked inside the lambda, because after the second Return exec()
            // returns and the dialog is hidden.
            stayedOpen = dialog.isVisible();
            dialog.Edit1->setText(QStringLiteral("3,5"));
            PressKey(dialog.Edit1, Qt::Key_Return);
        });
        // Return with the valid "3,5" ends exec() with mrOk, and the entered values hold 3.5.
        EXPECT_EQ(dialog.exec(), mrOk);
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(dialog.EnteredValue(), 3.5);
        EXPECT_EQ(dialog.EnteredRegisterValue(), Bits(3.5f));
    }
    {
        TFormFbdSetPoint dialog(nullptr, sp);
        QTimer::singleShot(0, &dialog, [&] { dialog.Button2->click(); });
        // The Cancel button ends exec() with mrCancel.
        EXPECT_EQ(dialog.exec(), mrCancel);
    }
    {
        TFormFbdSetPoint dialog(nullptr, sp);
        // Escape on the edit ends exec() with mrCancel, just as the Cancel button does.
        QTimer::singleShot(0, &dialog, [&] { PressKey(dialog.Edit1, Qt::Key_Escape); });
        EXPECT_EQ(dialog.exec(), mrCancel);
    }
}
