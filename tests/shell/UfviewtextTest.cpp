/*
 * Tests the log viewer in two parts. ReadTextFileTail keeps at most kViewTextMaxBytes from the end
 * of a file and moves the start past the first LF in a short search window, or past the whole
 * window when no LF is there. TFormViewText shows that tail in a read-only memo. The form tests
 * point the data root at a temporary folder and open params.ini there, so the size a closed viewer
 * saves can be read back. They also check the caption, OEM or ANSI decoding, and which widget
 * frees the window.
 */
#include <gtest/gtest.h>

#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "common/WindowSystemClick.h"
#include "shell/Codepage.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/Settings.h"
#include "shell/Ufviewtext.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>

#include <memory>

namespace {

using kortest::ReadAll;
using kortest::TFakeDialogs;
using kortest::WriteAll;

// Bytes of a recognisable pattern without any LF.
QByteArray Filler(qsizetype size)
{
    QByteArray bytes(size, 'x');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

TEST(ReadTextFileTail, KeepsTheLastBytesFromALineStart)
{
    // Each case gives the bytes expected to be dropped from the start. A file no longer than max
    // is kept whole. For a larger file the cut starts size - max bytes in, so 7 extra bytes put
    // the search window at byte 7.
    const qint64 max = kViewTextMaxBytes;
    struct TCase { const char *name; QByteArray file; qsizetype skip; };
    std::vector<TCase> cases;
    cases.push_back({"small file", "one\r\ntwo\r\n", 0});
    cases.push_back({"empty file", "", 0});
    cases.push_back({"exactly the limit", Filler(max), 0});
    {
        QByteArray f = Filler(max + 1);
        f[1] = '\n';
        // With size max + 1 the tail starts at byte 1, which is the LF itself, so both bytes up to
        // and including it go.
        cases.push_back({"second byte LF", f, 2});
    }
    // There is no LF anywhere in the window, so the whole window is dropped after the 50 extra
    // bytes.
    cases.push_back({"no LF near the start", Filler(max + 50), 50 + kViewTextLineSearch});
    {
        QByteArray f = Filler(max + 7);
        f[7 + 99] = '\n'; // the last byte searched
        f[7 + 30] = '\n';
        // Of the LFs at 37 and 106, the earlier one decides, so the text begins at 38.
        cases.push_back({"first LF wins", f, 7 + 31});
    }
    {
        QByteArray f = Filler(max + 7);
        f[7 + 99] = '\n';
        // The test takes the window as 100 bytes. An LF on its last byte still counts, so the text
        // begins right after it, at 107.
        cases.push_back({"LF as the 100th byte", f, 7 + 100});
    }
    {
        QByteArray f = Filler(max + 7);
        f[7 + 100] = '\n'; // just beyond the search
        // An LF one byte past the window is not seen. The cut lands at the window's end, 107, the
        // same as with no LF.
        cases.push_back({"LF after 100 bytes", f, 7 + 100});
    }
    QTemporaryDir dir;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("f.log");
        // The empty case is accepted even when WriteAll reports false.
        ASSERT_TRUE(WriteAll(path, c.file) || c.file.isEmpty());
        // Starting from "stale" shows that the function replaces the output rather than appending
        // to it.
        QByteArray text = "stale";
        EXPECT_TRUE(ReadTextFileTail(path, text));
        EXPECT_EQ(text, c.file.mid(c.skip));
    }

    // A missing file and a folder both fail and leave the output empty, not stale.
    QByteArray text = "stale";
    EXPECT_FALSE(ReadTextFileTail(dir.filePath("missing.log"), text));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_FALSE(ReadTextFileTail(dir.path(), text)) << "a folder";
    EXPECT_TRUE(text.isEmpty());
}

TEST(ReadTextFileTail, HugeFileReadsOnlyItsTail)
{
    // A sparse file of 4 GiB: reading it whole would not fit the test's memory.
    QTemporaryDir dir;
    const QString path = dir.filePath("huge.log");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 4 GiB is past what an unsigned 32-bit size holds. The 12 bytes "\r\nlast line\n" are written
    // at the very end, over zeros.
    const qint64 size = qint64(4) << 30;
    ASSERT_TRUE(file.resize(size - 12));
    ASSERT_TRUE(file.seek(size - 12));
    ASSERT_EQ(file.write("\r\nlast line\n"), 12);
    file.close();

    QByteArray text;
    ASSERT_TRUE(ReadTextFileTail(path, text));
    // The zeros hold no LF, so the whole search window is dropped and the text is max minus the
    // window long.
    EXPECT_EQ(text.size(), kViewTextMaxBytes - kViewTextLineSearch);
    EXPECT_TRUE(text.endsWith("\r\nlast line\n"));
}

class FormViewText : public ::testing::Test
{
protected:
    // Points the data root at the temporary folder and opens its params.ini, where the viewer
    // saves and reads its size. TearDown undoes both, so no test sees another test's settings.
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        SetDataRootDir(m_root.path());
        ASSERT_TRUE(OpenParamsIni(GetDataRootFile(QStringLiteral("params.ini"))));
    }
    void TearDown() override
    {
        CloseParamsIni();
        SetDataRootDir(QString());
    }
    QTemporaryDir m_root;
    // A test takes an empty calls list to mean that no message was shown.
    TFakeDialogs m_dialogs;
};

TEST_F(FormViewText, ShowsTheLastLinesOfALongLog)
{
    // 20000 lines of 16 bytes: far more than the viewer shows.
    QByteArray log;
    // Each line is 7 digits, a space, six one-byte ANSI letters and CR LF: 16 bytes, 320000 in
    // all.
    for (int i = 0; i < 20000; ++i)
        log += StringToAnsi(QStringLiteral("%1 строка\r\n").arg(i, 7, 10, QLatin1Char('0')));
    // The zero byte goes three bytes before the end, between the last line's "строк" and "а",
    // which makes the file 320001 bytes.
    log.insert(log.size() - 3, '\0');
    const QString path = m_root.filePath("plc.log");
    ASSERT_TRUE(WriteAll(path, log));
    ASSERT_EQ(log.size(), 320001);

    // Created with new because WA_DeleteOnClose frees it; the QPointer shows when that happens.
    QPointer<TFormViewText> form = new TFormViewText(nullptr, path, QStringLiteral("Лог работы PLC ..."), false);
    // The caption is the given title, two spaces, then the path in brackets.
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Лог работы PLC ...  [") + path + "]");
    EXPECT_TRUE(form->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_TRUE(form->Memo->isReadOnly());
    EXPECT_EQ(form->Memo->font().pixelSize(), 13);

    // The tail starts at byte 220001, inside line 13750; the text begins after
    // that line's LF. The zero byte shows as a blank.
    const QStringList lines = form->Memo->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 20000 - 13751 + 1);
    EXPECT_EQ(lines.first(), QStringLiteral("0013751 строка"));
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("0019999 строк а"));
    EXPECT_EQ(lines.last(), QString());
    // characterCount includes a final paragraph separator, so minus one is the caret at the very
    // end.
    EXPECT_EQ(form->Memo->textCursor().position(), form->Memo->document()->characterCount() - 1);

    form->show();
    QScrollBar *bar = form->Memo->verticalScrollBar();
    // Waits up to a second for layout to give the scroll bar a range and for the viewer to scroll
    // to its end.
    kortest::WaitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); },
                       std::chrono::milliseconds(1000));
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum()) << "opens at the last lines";

    // Escape in the memo closes and frees it; its place is kept.
    form->setGeometry(31, 42, 500, 300);
    // The key goes to the memo, not the form, so the memo itself must pass Escape on to close the
    // window.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(form->Memo, &escape);
    EXPECT_TRUE(kortest::WaitUntil([&] {
        // Deletion on close is deferred, so posted DeferredDelete events are run until the
        // QPointer clears.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return form.isNull();
    }));
    // The default of -1 would show that nothing was saved.
    EXPECT_EQ(ParamsIni()->ReadInteger(QStringLiteral("FormViewText"), QStringLiteral("Width"), -1), 500);
    EXPECT_EQ(ParamsIni()->ReadInteger(QStringLiteral("FormViewText"), QStringLiteral("Height"), -1), 300);
    EXPECT_TRUE(m_dialogs.calls.empty());

    // The next viewer comes back at that size.
    auto next = std::make_unique<TFormViewText>(nullptr, path, QStringLiteral("Лог"), false);
    EXPECT_EQ(next->size(), QSize(500, 300));
}

TEST_F(FormViewText, MissingFileGivesAnEmptyWindowWithoutMessage)
{
    // The folder does not exist either; the viewer stays empty and shows no message.
    const QString path = m_root.filePath("none/plc.log");
    auto form = std::make_unique<TFormViewText>(nullptr, path, QStringLiteral("Лог"), false);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Лог  [") + path + "]");
    EXPECT_TRUE(form->Memo->toPlainText().isEmpty());
    EXPECT_TRUE(m_dialogs.calls.empty());
}

TEST_F(FormViewText, OemTextAndOwnerGoingFirst)
{
    const QString path = m_root.filePath("search.log");
    ASSERT_TRUE(WriteAll(path, StringToOem(QStringLiteral("Поиск\r\nконец"))));
    auto owner = std::make_unique<QWidget>();
    // The last argument true reads the file as OEM. false reads the same bytes as ANSI and gives
    // other letters.
    QPointer<TFormViewText> oem = new TFormViewText(owner.get(), path, "S", true);
    EXPECT_EQ(oem->Memo->toPlainText(), QStringLiteral("Поиск\nконец"));
    // An owner is given, yet the viewer has no Qt parent.
    EXPECT_EQ(oem->parent(), nullptr) << "a window of its own";
    QPointer<TFormViewText> ansi = new TFormViewText(owner.get(), path, "S", false);
    EXPECT_EQ(ansi->Memo->toPlainText(), AnsiToString(StringToOem(QStringLiteral("Поиск"))) + "\n"
                                             + AnsiToString(StringToOem(QStringLiteral("конец"))));
    // Destroying the owner frees both viewers, though neither is its Qt child.
    owner.reset();
    EXPECT_TRUE(oem.isNull());
    EXPECT_TRUE(ansi.isNull());
}

// A log opened from a modal dialog (the device search, a controller's
// properties) can be read while the dialog is up, shows above it and stays
// open when the dialog closes; opened by a plain show() it is held.
TEST_F(FormViewText, OpenedFromAModalDialogIsNotHeldByIt)
{
    const QString path = m_root.filePath("plc.log");
    ASSERT_TRUE(WriteAll(path, "first\r\nsecond\r\nthird\r\n"));
    auto owner = std::make_unique<QWidget>();
    owner->show();
    auto dialog = std::make_unique<QDialog>(owner.get());
    dialog->setModal(true);
    dialog->show();
    ASSERT_EQ(QApplication::activeModalWidget(), dialog.get());

    QPointer<TFormViewText> held = new TFormViewText(owner.get(), path, QStringLiteral("Лог"), false);
    // After a plain show() the modal dialog blocks the viewer, so a click on its memo does not
    // arrive.
    held->show();
    EXPECT_FALSE(kortest::ClickReaches(held->Memo->viewport(), QPoint(4, 4))) << "the test's click obeys the hold";
    delete held.data();

    QPointer<TFormViewText> viewer = new TFormViewText(owner.get(), path, QStringLiteral("Лог"), false);
    // ShowFrom makes the dialog the viewer's transient parent, which keeps it above the dialog and
    // lets the click below reach it.
    viewer->ShowFrom(dialog.get());
    ASSERT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->windowHandle()->transientParent(), dialog->windowHandle()) << "kept above the dialog";
    // The caret starts at the end, so a caret at 0 proves the click landed.
    ASSERT_NE(viewer->Memo->textCursor().position(), 0);
    EXPECT_TRUE(kortest::ClickReaches(viewer->Memo->viewport(), QPoint(4, 4)));
    EXPECT_EQ(viewer->Memo->textCursor().position(), 0) << "the click put the caret on the first line";

    // Closing the dialog leaves the viewer open; only destroying the owner frees it.
    dialog.reset();
    ASSERT_FALSE(viewer.isNull()) << "the owner, not the dialog, frees it";
    EXPECT_TRUE(viewer->isVisible());
    owner.reset();
    EXPECT_TRUE(viewer.isNull());
}

} // namespace
