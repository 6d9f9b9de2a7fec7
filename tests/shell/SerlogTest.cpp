/*
 * Tests TSerLog, which writes timestamped lines of text and of sent and received bytes to a file,
 * and the OpenAppend helper for TWinFile. A TSerLog writes only while enabled: Open or
 * SetEnabled(true) turns it on, and its clock can be replaced so every timestamp is the same fixed
 * text. OpenAppend lets several TWinFile handles add to one file, with the writes landing in call
 * order.
 */
#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "shell/Codepage.h"
#include "shell/Serlog.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

using kortest::ReadAll;
using kortest::WriteAll;

class SerLog : public ::testing::Test
{
protected:
    QString Path() const { return m_dir.filePath("plc.log"); }
    QTemporaryDir m_dir;
};

TEST_F(SerLog, LineFormats)
{
    TSerLog log(Path());
    // With this fixed clock every stamp reads 01:02:03:0045 followed by a colon and two blanks;
    // milliseconds are written with four digits.
    log.SetClock([] { return QTime(1, 2, 3, 45); });
    ASSERT_TRUE(log.Open());
    log.WriteLine(QString::fromUtf8("Соединение"));
    // Sent bytes go left of the > mark and received bytes right of the < mark. With characters
    // shown, each byte is followed by its character, and a control byte such as 0D by a blank.
    log.SetShowCharacters(true);
    log.LogSentByte(0x41);
    log.LogReceivedByte(0x0D);
    const quint8 bytes[] = {0x20, 0xC0};
    log.LogSent(bytes, 2);
    log.LogReceived(bytes, 2);
    // With characters hidden, a sent line keeps its blank character column, but a received line
    // ends right after the hex.
    log.SetShowCharacters(false);
    log.LogSentByte(0x41);
    log.LogReceivedByte(0x0D);
    // A count of 0 or -1 writes no line at all.
    log.LogSent(bytes, 0);
    log.LogReceived(bytes, -1);
    // The stamp is written alone with no line end, which is why the expected text ends in ts.
    log.WriteTimestamp();
    log.SetEnabled(false);

    const QByteArray ts = "01:02:03:0045:  ";
    EXPECT_EQ(ReadAll(Path()), ts + StringToAnsi(QString::fromUtf8("Соединение")) + "\r\n"
                                   + ts + " 41 A >  \r\n"
                                   + ts + "      <  0D  \r\n"
                                   + ts + " 20   >  \r\n"
                                   + ts + " C0 \xC0 >  \r\n"
                                   + ts + "      <  20  \r\n"
                                   + ts + "      <  C0 \xC0\r\n"
                                   + ts + " 41   >  \r\n"
                                   + ts + "      <  0D\r\n"
                                   + ts);
}

TEST_F(SerLog, AppendsOnlyWhileEnabled)
{
    ASSERT_TRUE(WriteAll(Path(), "old\r\n"));
    // The log starts disabled, so the first WriteLine is dropped; nothing is written until
    // SetEnabled(true).
    TSerLog log(Path());
    log.WriteLine("dropped");
    EXPECT_FALSE(log.IsEnabled());
    log.SetEnabled(true);
    EXPECT_TRUE(log.IsEnabled());
    log.WriteLine("one");
    log.SetEnabled(false);
    log.WriteLine("dropped");
    log.SetEnabled(true);
    log.WriteLine("two");

    const QByteArray text = ReadAll(Path());
    // Enabling appends to what the file already held rather than truncating it.
    EXPECT_TRUE(text.startsWith("old\r\n"));
    EXPECT_EQ(text.count("one\r\n"), 1);
    EXPECT_TRUE(text.endsWith("two\r\n"));
    EXPECT_FALSE(text.contains("dropped"));

    // A path in a missing folder, or an empty name, cannot be opened, and the failed Open leaves
    // the log disabled.
    TSerLog nowhere(m_dir.filePath("no/such/plc.log"));
    EXPECT_FALSE(nowhere.Open());
    EXPECT_FALSE(nowhere.IsEnabled());
    TSerLog noName{QString()};
    EXPECT_FALSE(noName.Open());
}

// Two writers of one log file at once keep both lines.
TEST_F(SerLog, OpenAppendKeepsEveryLine)
{
    const QString path = m_dir.filePath("netvars.log");
    ASSERT_TRUE(WriteAll(path, "first\r\n"));
    TWinFile a(true); // the object is made anew without throw mode
    TWinFile b;
    // Both handles append to the same file at once, and each write goes to the current end, so the
    // lines follow the existing first line in call order.
    OpenAppend(a, path);
    OpenAppend(b, path);
    ASSERT_TRUE(a.IsOpen());
    ASSERT_TRUE(b.IsOpen());
    EXPECT_TRUE(a.Write("a\r\n", 3));
    EXPECT_TRUE(b.Write("b\r\n", 3));
    EXPECT_TRUE(a.Write("c\r\n", 3));
    EXPECT_EQ(ReadAll(path), "first\r\na\r\nb\r\nc\r\n");

    TWinFile bad;
    // A failed OpenAppend does not throw, and writing through the unopened handle returns false.
    EXPECT_NO_THROW(OpenAppend(bad, m_dir.filePath("no/such/x.log")));
    EXPECT_FALSE(bad.Write("x", 1));
}

} // namespace
