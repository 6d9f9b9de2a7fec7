// The checks of the filter window's fields and the filter file, without a
// window.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "common/TestUtil.h"
#include "plcwin/Fbdfilter.h"

namespace {

using kortest::ReadAll;
using kortest::WriteAll;

// Checks the two field parsers and the filter file's export and import without opening a window.
// Each parser case gives a text, whether it is taken and the value it yields; a refused text must
// come with a reason and leave the caller's value as it was. The file tests write five texts for
// each field, compare the exact bytes written, and read them back.
TEST(ParseFilterCoefficient, TakesNumbersFromZeroToOneOnly)
{
    // The accepted range is zero to one inclusive, so "1.0001" and "-0.001" are refused while "-0"
    // reads as 0, and both comma and point work as the decimal mark.
    const struct {
        const char *text;
        bool ok;
        float want;
    } kCases[] = {
        {"0,25", true, 0.25f},     {"0.25", true, 0.25f},   {" 1 ", true, 1.0f},     {"0", true, 0.0f},
        {"-0", true, 0.0f},        {".5", true, 0.5f},      {"5e-1", true, 0.5f},    {"1,000", true, 1.0f},
        {"1.0001", false, 0},      {"-0.001", false, 0},    {"1e1", false, 0},       {"abc", false, 0},
        {"0,5x", false, 0},        {"0,2.5", false, 0},     {"", false, 0},          {"nan", false, 0},
        {"inf", false, 0},         {"0 5", false, 0},       {",", false, 0},         {"1e999", false, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        // -1 lies outside the accepted range, so finding it still there proves a refused text
        // wrote nothing.
        float value = -1;
        QString why;
        EXPECT_EQ(ParseFilterCoefficient(QString::fromUtf8(c.text), value, why), c.ok);
        // A reason is filled in exactly when the text is refused, and stays empty when it is
        // taken.
        EXPECT_EQ(why.isEmpty(), c.ok);
        EXPECT_EQ(value, c.ok ? c.want : -1.0f) << "a refused text leaves the value";
    }
}

TEST(ParseCorrectionOhm, TakesWhole32BitNumbersOnly)
{
    // The bounds are those of qint32; -2147483648 is spelled -2147483647 - 1 because the literal
    // 2147483648 does not fit an int before the minus is applied.
    const struct {
        const char *text;
        bool ok;
        qint32 want;
    } kCases[] = {
        {"12", true, 12},
        {" -7 ", true, -7},
        {"+3", true, 3},
        {"0000000000042", true, 42},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"12abc", false, 0},
        {"1,5", false, 0},
        {"1e3", false, 0},
        {"-", false, 0},
        {"", false, 0},
        {"１２", false, 0},  // full-width digits are not decimal digits here
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        qint32 value = -99;
        QString why;
        EXPECT_EQ(ParseCorrectionOhm(QString::fromUtf8(c.text), value, why), c.ok);
        EXPECT_EQ(why.isEmpty(), c.ok);
        EXPECT_EQ(value, c.ok ? c.want : -99);
    }
}

TEST(FilterFile, ExportWritesTheTextsAsTypedAndReadsCorrectionsAsIntegers)
{
    // The temporary folder and the file written into it are removed when the test ends.
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/f.ini");
    TFilterTexts texts;
    texts.Coefficient = {QStringLiteral("abc"), QStringLiteral("0,5"), QStringLiteral("коэф"), QStringLiteral(""),
                         QStringLiteral("1")};
    texts.Correction = {QStringLiteral("12abc"), QStringLiteral("-3"), QStringLiteral("x"), QStringLiteral(" 5"),
                        QStringLiteral("0")};
    QString error;
    ASSERT_TRUE(ExportFilterFile(path, texts, error)) << error.toStdString();
    // Coefficients go out as typed, an empty one as an empty key, but corrections go out as
    // integers: "12abc" becomes 12, "x" becomes 0 and " 5" becomes 5, with CRLF line ends.
    EXPECT_EQ(ReadAll(path), QByteArray("[FILTER1]\r\nKF=abc\r\nR=12\r\n[FILTER2]\r\nKF=0,5\r\nR=-3\r\n"
                                        "[FILTER3]\r\nKF=\xea\xee\xfd\xf4\r\nR=0\r\n[FILTER4]\r\nKF=\r\nR=5\r\n"
                                        "[FILTER5]\r\nKF=1\r\nR=0\r\n"));

    // Read back, the coefficients come as they stand; every key present.
    TFilterTexts back;
    ImportFilterFile(path, back);
    EXPECT_EQ(back.Coefficient, texts.Coefficient);
    EXPECT_EQ(back.Correction, (std::array<QString, 5>{QStringLiteral("12"), QStringLiteral("-3"), QStringLiteral("0"),
                                                       QStringLiteral("5"), QStringLiteral("0")}));
}

TEST(FilterFile, ExportIntoAMissingFolderFailsAndSaysWhy)
{
    QTemporaryDir dir;
    QString error;
    // The subfolder "none" is never created inside the fresh temporary folder, so the file cannot
    // be opened for writing.
    EXPECT_FALSE(ExportFilterFile(dir.path() + QStringLiteral("/none/f.ini"), TFilterTexts{}, error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
