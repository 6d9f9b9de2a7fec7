// The date and time dialog: it starts from the clock, "Текущие дата/время"
// reads it again, and OK is enabled only while the six fields form a valid
// date and time, with the reason shown otherwise.

#include <gtest/gtest.h>

#include "plcwin/Ufsettime.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Tests TFormSetTime against a clock the fixture replaces with a lambda reading m_now, so each
// test controls what "now" is. Each test builds its own dialog and inspects its child widgets
// directly.
class FormSetTime_ : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The lambda reads m_now on each call rather than copying it, so changing m_now mid-test
        // changes what the dialog reads next.
        SetSetTimeClock([this] { return m_now; });
    }
    // Clears the clock set in SetUp, whose lambda captures this fixture.
    void TearDown() override { SetSetTimeClock({}); }

    QDateTime m_now{QDate(2024, 3, 5), QTime(7, 4, 9)};
};

TEST_F(FormSetTime_, StartsFromTheClockAndReadsItAgain)
{
    TFormSetTime dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Установка времени"));
    const auto fields = [&] {
        return QStringList({dialog.EditDay->text(), dialog.EditMonth->text(), dialog.EditYear->text(),
                            dialog.EditHour->text(), dialog.EditMin->text(), dialog.EditSec->text()});
    };
    // Fields carry no leading zeros: day 5 appears as "5", not "05".
    EXPECT_EQ(fields(), QStringList({"5", "3", "2024", "7", "4", "9"}));
    EXPECT_TRUE(dialog.ButtonOk->isEnabled());
    EXPECT_FALSE(dialog.LabelError->isVisibleTo(&dialog));

    // The dialog only sees this new value through the button click below.
    m_now = QDateTime(QDate(2025, 12, 31), QTime(23, 59, 58));
    dialog.SpeedButtonDateTime->click();
    EXPECT_EQ(fields(), QStringList({"31", "12", "2025", "23", "59", "58"}));
    TSetTimeRecord r;
    ASSERT_TRUE(dialog.GetEnteredDateTime(r));
    EXPECT_EQ(r.Year, 2025);
    EXPECT_EQ(r.Hour, 23);
}

TEST_F(FormSetTime_, OkOnlyForAValidDateAndTime)
{
    TFormSetTime dialog(nullptr);
    // Cases run in order on one dialog, each building on the last. Month 2 keeps day 5 valid, day
    // 31 fails in February, and 29 passes because 2024 is a leap year. Hour 24 is out of range, an
    // empty hour is not a number, and 0 clears the error.
    const struct
    {
        QLineEdit *edit;
        const char *text;
        const char *why;
    } kCases[] = {
        {dialog.EditMonth, "2", ""},
        {dialog.EditDay, "31", "Такой даты нет"},
        {dialog.EditDay, "29", ""},
        {dialog.EditHour, "24", "Часы: допустимо от 0 до 23"},
        {dialog.EditHour, "", "Часы: нужно целое число"},
        {dialog.EditHour, "0", ""},
    };
    for (const auto &c : kCases) {
        c.edit->setText(QString::fromUtf8(c.text));
        const QString why = QString::fromUtf8(c.why);
        EXPECT_EQ(dialog.ErrorText(), why) << c.text;
        EXPECT_EQ(dialog.ButtonOk->isEnabled(), why.isEmpty()) << c.text;
        EXPECT_EQ(dialog.LabelError->isVisibleTo(&dialog), !why.isEmpty());
        EXPECT_EQ(dialog.LabelError->text(), why);
        TSetTimeRecord r;
        EXPECT_EQ(dialog.GetEnteredDateTime(r), why.isEmpty());
    }
    // Enter reaches the default button even while it is disabled: no OK.
    dialog.EditHour->setText("25");
    // A disabled button ignores click(), so the dialog keeps its initial result of 0.
    dialog.ButtonOk->click();
    EXPECT_EQ(dialog.result(), 0);
}

TEST_F(FormSetTime_, ButtonsStayCentred)
{
    TFormSetTime dialog(nullptr);
    dialog.resize(600, 300);
    dialog.show();
    dialog.FormResize();
    const int half = dialog.PanelBot->width() / 2;
    // OK ends 8 pixels left of the panel's middle and Cancel starts 8 right of it. For example, a
    // 600-wide panel and 75-wide buttons give OK at x 217 and Cancel at x 308.
    EXPECT_EQ(dialog.ButtonOk->x(), half - dialog.ButtonOk->width() - 8);
    EXPECT_EQ(dialog.ButtonCancel->x(), half + 8);
}

} // namespace
