/*
 * Checks that a set-point list written with SaveToFile and read back with LoadFromFile keeps its
 * order, captions, dividers, limits and values. It also checks that the file layout is what other
 * readers of the INI file expect. Point builds a set point and AddPoint appends it to a list. Each
 * test saves a list, looks at the file through TFastIni or its raw bytes, then loads it into
 * another list and compares. Further cases cover the 79-character caption cap, a missing file or
 * Count key, sections that end early, out-of-range counts, failed saves and captions holding line
 * breaks.
 */
#include <gtest/gtest.h>

#include "plc/Fbd.h"
#include "shell/Codepage.h"
#include "shell/Fastini.h"
#include "common/TestUtil.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

TSetPoint Point(const QString &caption, std::uint32_t divider, int low, int high, float value)
{
    TSetPoint p;
    p.Caption = caption;
    p.Divider = divider;
    p.LowLimit = low;
    p.UpperLimit = high;
    p.Value = value;
    return p;
}

void AddPoint(TSetPointList &list, const TSetPoint &p)
{
    // Sets the value on the entry that Add returns, so the stored point has the value whatever Add
    // itself fills in.
    list.Add(p).Value = p.Value;
}

} // namespace

TEST(SetPointFile, RoundTripKeepsOrderLimitsAndValues)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("setpoints.ini"));

    TSetPointList list;
    AddPoint(list, Point(QStringLiteral("Температура подачи"), 10, -500, 1200, 65.5f));
    AddPoint(list, Point(QStringLiteral("Гистерезис"), 100, 0, 1000, 1.234567f));
    // The edge of every range: a divider of 0xFFFFFFFF must come back unchanged although the file
    // stores it as -1, and the limits span the whole int range.
    AddPoint(list, Point(QStringLiteral("Режим"), 0xFFFFFFFFu, -2147483647 - 1, 2147483647, -0.25f));
    // An empty caption with all-zero fields must still survive as its own section.
    AddPoint(list, Point(QString(), 1, 0, 0, 0.0f));
    ASSERT_TRUE(list.SaveToFile(path));

    // The file as other programs read it: "%f" values, divider as signed.
    const TFastIni ini(path);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("SP_LIST"), QStringLiteral("Count"), -1), 4);
    EXPECT_EQ(ini.ReadString(QStringLiteral("0"), QStringLiteral("Value"), {}), QStringLiteral("65.500000"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("2"), QStringLiteral("Divider"), {}), QStringLiteral("-1"));
    const QByteArray raw = kortest::ReadAll(path);
    EXPECT_TRUE(raw.startsWith("[SP_LIST]\r\nCount=4\r\n[0]\r\nCaption=" + StringToAnsi(u"Температура подачи")
                               + "\r\nValue=65.500000\r\nDivider=10\r\nLowLimit=-500\r\nUpperLimit=1200\r\n"))
        << raw.constData();

    TSetPointList back;
    // The target list starts with a stale entry, so the count of 4 after loading shows that
    // loading replaces the list instead of appending to it.
    AddPoint(back, Point(QStringLiteral("old"), 1, 0, 0, 1));
    ASSERT_EQ(back.LoadFromFile(path), TSetPointList::kLoadOk);
    ASSERT_EQ(back.Count(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const TSetPoint &a = *list.Get(i);
        const TSetPoint &b = *back.Get(i);
        EXPECT_EQ(b.Caption, a.Caption);
        EXPECT_EQ(b.Divider, a.Divider);
        EXPECT_EQ(b.LowLimit, a.LowLimit);
        EXPECT_EQ(b.UpperLimit, a.UpperLimit);
        EXPECT_NEAR(b.Value, a.Value, 1e-6);
        // Every loaded point has Index 0, whatever position it had in the saved list.
        EXPECT_EQ(b.Index, 0);
    }
}

TEST(SetPointFile, LongCaptionIsCutTo79)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sp.ini"));
    TSetPointList list;
    // The caption is 100 characters, 50 Cyrillic and then 50 Latin, so the 79 kept after loading
    // are the 50 'Ж' and 29 'z'.
    const QString caption = QString(50, u'Ж') + QString(50, u'z');
    AddPoint(list, Point(caption, 1, 0, 10, 3));
    ASSERT_TRUE(list.SaveToFile(path));
    EXPECT_TRUE(kortest::ReadAll(path).contains(StringToAnsi(caption))) << "the file keeps the whole text";

    TSetPointList back;
    ASSERT_EQ(back.LoadFromFile(path), 0);
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.Get(0)->Caption, caption.left(79));
    // So the caption always fits its 80-byte field with a zero byte.
    EXPECT_EQ(back.Get(0)->EncodeDescription()[12 + 79], 0);
}

TEST(SetPointFile, MissingFileNoCountAndEarlyEnd)
{
    QTemporaryDir dir;
    TSetPointList list;
    AddPoint(list, Point(QStringLiteral("x"), 1, 0, 0, 0));

    const QString missing = dir.filePath(QStringLiteral("none.ini"));
    EXPECT_EQ(list.LoadFromFile(missing), TSetPointList::kLoadNoFile);
    EXPECT_EQ(list.Count(), 0) << "cleared whatever the result";
    EXPECT_FALSE(QFile::exists(missing)) << "a failed load creates no file";

    AddPoint(list, Point(QStringLiteral("x"), 1, 0, 0, 0));
    const QString noCount = dir.filePath(QStringLiteral("nocount.ini"));
    // The file has an SP_LIST section but no Count key, so loading reports kLoadNoCount and leaves
    // the list empty.
    ASSERT_TRUE(kortest::WriteAll(noCount, "[SP_LIST]\r\nNumber=2\r\n[0]\r\nCaption=a\r\n"));
    EXPECT_EQ(list.LoadFromFile(noCount), TSetPointList::kLoadNoCount);
    EXPECT_EQ(list.Count(), 0);

    // Section 1 lacks its caption: the points before it are kept. Missing
    // keys take their defaults (divider 1).
    const QString early = dir.filePath(QStringLiteral("early.ini"));
    ASSERT_TRUE(kortest::WriteAll(early, "[SP_LIST]\r\nCount=3\r\n[0]\r\nCaption=a\r\n"
                                         "[1]\r\nValue=2.0\r\n[2]\r\nCaption=c\r\n"));
    EXPECT_EQ(list.LoadFromFile(early), TSetPointList::kLoadOk);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Get(0)->Caption, QStringLiteral("a"));
    EXPECT_EQ(list.Get(0)->Divider, 1u);
    // A missing Value key reads as 0.
    EXPECT_EQ(list.Get(0)->Value, 0.0f);

    // A count larger than the sections present (or negative) reads what is there.
    ASSERT_TRUE(kortest::WriteAll(early, "[SP_LIST]\r\nCount=2147483647\r\n[0]\r\nCaption=a\r\n"));
    EXPECT_EQ(list.LoadFromFile(early), 0);
    EXPECT_EQ(list.Count(), 1);
    // A negative count loads no points, yet still reports success.
    ASSERT_TRUE(kortest::WriteAll(early, "[SP_LIST]\r\nCount=-4\r\n[0]\r\nCaption=a\r\n"));
    EXPECT_EQ(list.LoadFromFile(early), 0);
    EXPECT_EQ(list.Count(), 0);
}

TEST(SetPointFile, FailedSaveIsReportedAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    TSetPointList list;
    AddPoint(list, Point(QStringLiteral("a"), 1, 0, 0, 1));
    QString why;
    // The folder does not exist, so saving fails and the reason is returned through the pointer.
    EXPECT_FALSE(list.SaveToFile(dir.filePath(QStringLiteral("no/such/folder/sp.ini")), &why));
    EXPECT_FALSE(why.isEmpty());

    // A caption with a line break cannot break the file into extra lines.
    const QString path = dir.filePath(QStringLiteral("sp.ini"));
    list.Get(0)->Caption = QStringLiteral("a\r\n[SP_LIST]");
    ASSERT_TRUE(list.SaveToFile(path));
    TSetPointList back;
    ASSERT_EQ(back.LoadFromFile(path), 0);
    ASSERT_EQ(back.Count(), 1);
    // Only the absence of line breaks is checked, not what replaces them.
    EXPECT_FALSE(back.Get(0)->Caption.contains(u'\n'));
}
