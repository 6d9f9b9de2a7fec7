// The NTP settings window against simulated FBD and KOR controllers: what it
// shows of the record read, what OK writes back (the zone read survives
// unless another item is picked), what it refuses, and that leaving it any
// other way sends nothing.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "plc/Modbus.h"
#include "plcwin/FbdSettingsFixture.h"
#include "plcwin/Uffbdntp.h"
#include "shell/Codepage.h"

namespace {

using kortest::TFakeDialogs;
using kortest::WaitUntil;

// Runs kortest::AddLoopbackGuard at static initialisation, before any test in this file; the
// pointer is kept only so the call happens.
[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard(true);

// The 32-byte block the simulator answers command 13 with.
QByteArray NtpBlock(quint16 enabled, const QByteArray &server, qint32 zone, quint16 tail = 0)
{
    // Layout: bytes 0-1 the switch, low byte first; 2-25 the server name; 26-29 the zone in
    // seconds, low byte first; 30-31 the tail. A server of at most 24 bytes stays inside its
    // field. Example: zone -3600 is 0xFFFFF1F0, giving bytes F0 F1 FF FF.
    QByteArray block(32, '\0');
    block[0] = char(enabled & 0xFF);
    block[1] = char(enabled >> 8);
    block.replace(2, server.size(), server);
    for (int i = 0; i < 4; ++i)
        block[26 + i] = char((quint32(zone) >> (8 * i)) & 0xFF);
    block[30] = char(tail & 0xFF);
    block[31] = char(tail >> 8);
    return block;
}

class FbdNtp : public kortest::TFbdSettingsFixture
{
protected:
    // The window of a read of the controller's NTP settings.
    TFormFbdNtp *Open(TPlc *plc)
    {
        // The current FormFbdNtp is noted so WaitForNew can tell the window opened by this read
        // from one that was already open.
        TFormFbdNtp *old = FormFbdNtp;
        EXPECT_TRUE(Tasks().AddReadNtp(plc->State()));
        return WaitForNew(FormFbdNtp, old);
    }

    // The settings the simulator holds once the write of command 45 arrived.
    TNtpSettings Written(int sim = 0, quint32 writes = 1)
    {
        // writes is a running total, because the simulator's count is not reset between cases. The
        // simulator answers reads with the block a write leaves behind, so decoding the read block
        // gives what was written.
        EXPECT_TRUE(WaitUntil([&] { return Sim(sim).UserCommandCount(TSimController::kCmdWriteNtp) >= writes; }));
        TNtpSettings settings;
        EXPECT_TRUE(DecodeNtpSettings(Sim(sim).UserBlock(TSimController::kCmdReadNtp), settings));
        return settings;
    }
};

TEST_F(FbdNtp, ShowsTheRecordReadInCaptionBoxNameAndZone)
{
    TPlc *plc = AddPlc(QStringLiteral("127.0.0.181"));
    TFormFbdNtp *form = Open(plc);
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isModal());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Настройка NTP сервера FBD: 127.0.0.181"));
    EXPECT_TRUE(form->CheckBoxOn->isChecked());
    EXPECT_EQ(form->EditName->text(), QStringLiteral("pool.ntp.org"));
    EXPECT_EQ(form->ComboBoxTimeZone->currentText(), QStringLiteral("+3"));
    EXPECT_EQ(form->ComboBoxTimeZone->count(), 13);
    EXPECT_EQ(form->ComboBoxTimeZone->itemText(12), QStringLiteral("+12"));

    const struct {
        const char *name;
        QByteArray block;
        bool on;
        QString server;
        int zone;
    } kCases[] = {
        {"off, no name, +3", NtpBlock(0, "", 10800), false, QString(), 3},
        {"any non-zero switch ticks", NtpBlock(0x0100, "a", 0), true, QStringLiteral("a"), 0},
        {"an hour and a half shows +1", NtpBlock(1, "x", 5400), true, QStringLiteral("x"), 1},
        {"a negative zone shows none", NtpBlock(1, "x", -3600), true, QStringLiteral("x"), -1},
        {"half an hour west is cut to 0", NtpBlock(1, "x", -1800), true, QStringLiteral("x"), 0},
        {"13 hours shows none", NtpBlock(1, "x", 13 * 3600), true, QStringLiteral("x"), -1},
        // The field holds what OK can send back.
        {"a name filling 24 bytes shows 23", NtpBlock(1, QByteArray(24, 'n'), 0), true, QString(23, u'n'), 0},
        {"code page 1251", NtpBlock(1, StringToAnsi(u"время.рф"), 0), true, QStringLiteral("время.рф"), 0},
    };
    // Each case queues a fresh read of a new block. The zone list runs 0 to +12, and the index is
    // the zone in whole hours cut toward zero: 5400 s gives 1 and -1800 s gives 0. Below 0 or
    // above 12 the index is -1, so no item shows. A 24-byte name with no terminator is shown as 23
    // characters.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        Sim().SetUserBlock(TSimController::kCmdReadNtp, c.block);
        TFormFbdNtp *next = Open(plc);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->CheckBoxOn->isChecked(), c.on);
        EXPECT_EQ(next->EditName->text(), c.server);
        EXPECT_EQ(next->ComboBoxTimeZone->currentIndex(), c.zone);
    }
}

TEST_F(FbdNtp, ZoneReadGoesBackUnlessAnotherItemIsPicked)
{
    TPlc *plc = AddPlc(QStringLiteral("127.0.0.182"));
    const struct {
        const char *name;
        qint32 zone;
        int pick;  // -2: leave the list alone
        qint32 want;
    } kCases[] = {
        {"an hour and a half kept", 5400, -2, 5400},
        {"west of UTC kept", -3600, -2, -3600},
        {"the same item picked again", 5400, 1, 5400},
        {"+2 picked", 5400, 2, 7200},
        {"+2 picked from none", -3600, 2, 7200},
        {"0 picked", 10800, 0, 0},
    };
    // Every case's write adds to the same simulator count, so the expected total grows by one per
    // case.
    quint32 writes = 0;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Tail 0xBEEF fills the last two bytes, which the write leaves untouched.
        Sim().SetUserBlock(TSimController::kCmdReadNtp, NtpBlock(1, "ntp.local", c.zone, 0xBEEF));
        TFormFbdNtp *form = Open(plc);
        ASSERT_TRUE(form);
        // The server changes as well: the zone does not depend on it.
        form->EditName->setText(QStringLiteral("ntp2.local"));
        // With pick -2 the zone read goes back unchanged, even when it is not a whole hour or is
        // negative. Setting index 1 while 5400 already shows +1 still writes 5400, not 3600.
        if (c.pick != -2)
            form->ComboBoxTimeZone->setCurrentIndex(c.pick);
        QPointer<TFormFbdNtp> alive(form);
        form->ButtonOk->click();
        const TNtpSettings written = Written(0, ++writes);
        EXPECT_EQ(written.TimeZoneSeconds, c.want);
        EXPECT_EQ(written.Server, QStringLiteral("ntp2.local"));
        EXPECT_TRUE(written.Enabled);
        // After the deferred delete the window is gone and FormFbdNtp is null again.
        DeleteLater();
        EXPECT_FALSE(alive) << "OK closes and frees the window";
        EXPECT_EQ(FormFbdNtp, nullptr);
    }
    EXPECT_TRUE(Boxes().empty()) << "a good write shows nothing";
}

TEST_F(FbdNtp, ServerNameIsSentWholeUpTo23CharactersAndSwitchOff)
{
    TPlc *plc = AddPlc(QStringLiteral("127.0.0.183"));
    TFormFbdNtp *form = Open(plc);
    ASSERT_TRUE(form);
    const QString name23 = QStringLiteral("abcdefghij.klmnopqr.stu");
    ASSERT_EQ(name23.size(), 23);
    form->EditName->setText(name23 + QStringLiteral("vw"));
    // The field stops at 23 characters, so the two extra ones are dropped before OK.
    EXPECT_EQ(form->EditName->text(), name23) << "the field takes 23 characters";
    form->CheckBoxOn->setChecked(false);
    form->ButtonOk->click();
    ASSERT_TRUE(WaitUntil([&] { return Sim().UserCommandCount(TSimController::kCmdWriteNtp) == 1; }));
    const QByteArray block = Sim().UserBlock(TSimController::kCmdReadNtp);
    // An unticked switch is written as two zero bytes.
    EXPECT_EQ(block.mid(0, 2), QByteArray(2, '\0'));
    EXPECT_EQ(block.mid(2, 23), name23.toLatin1());
    // Byte 25 stays zero, so a 23-character name still ends inside its 24-byte field.
    EXPECT_EQ(block.at(25), '\0');
    // The request carries 30 bytes; the block's last two stay as they were.
    EXPECT_EQ(Sim().LastUserRequest(TSimController::kCmdWriteNtp).size(), 7 + 2 + 30);
}

TEST_F(FbdNtp, KorControllerGetsTheSameWindowAndWrite)
{
    TPlc *plc = AddPlc(QStringLiteral("127.0.0.184"), TSimKind::Kor);
    TFormFbdNtp *form = Open(plc);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Настройка NTP сервера FBD: 127.0.0.184"));
    EXPECT_EQ(form->EditName->text(), QStringLiteral("pool.ntp.org")) << "the KOR demo has its NTP block";
    EXPECT_EQ(form->ComboBoxTimeZone->currentText(), QStringLiteral("+3"));
    form->ComboBoxTimeZone->setCurrentIndex(5);
    form->ButtonOk->click();
    EXPECT_EQ(Written().TimeZoneSeconds, 5 * 3600);
}

TEST_F(FbdNtp, NameTheControllerCannotHoldIsRefusedAndTheWindowStays)
{
    TPlc *plc = AddPlc(QStringLiteral("127.0.0.185"));
    TFormFbdNtp *form = Open(plc);
    ASSERT_TRUE(form);

    // A character code page 1251 has no place for.
    form->EditName->setText(QStringLiteral("ntp.例え.jp"));
    // A name code page 1251 cannot encode is refused before anything is queued. The box quotes the
    // name and belongs to the window.
    form->ButtonOk->click();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].kind, TFakeDialogs::TKind::MessageError);
    EXPECT_TRUE(Boxes()[0].text.contains(QStringLiteral("ntp.例え.jp")));
    EXPECT_EQ(Boxes()[0].caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(Boxes()[0].owner, form);

    // A zero character: the queue refuses it and says why.
    m_dialogs.calls.clear();
    form->EditName->setText(QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
    // setText keeps the zero character, so it reaches the window's check and the queue's.
    ASSERT_EQ(form->EditName->text().size(), 3);
    form->ButtonOk->click();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(Boxes()[0].text.startsWith(QStringLiteral("Запись в PLC невозможна:\n")));

    // After things settle, neither refusal has sent a write or closed the window.
    Settle();
    EXPECT_EQ(Sim().UserCommandCount(TSimController::kCmdWriteNtp), 0u);
    EXPECT_EQ(FormFbdNtp, form);
    EXPECT_TRUE(form->isVisible()) << "the window stays with what was typed";
    EXPECT_TRUE(form->EditName->text().startsWith(u'a'));
}

TEST_F(FbdNtp, CancelEscapeAndTheCloseButtonSendNothing)
{
    TPlc *plc = AddPlc(QStringLiteral("127.0.0.186"));
    const std::function<void(TFormFbdNtp *)> kWays[] = {
        [](TFormFbdNtp *f) { f->ButtonCancel->click(); },
        [](TFormFbdNtp *f) { PressKey(f->EditName, Qt::Key_Escape); },
        [](TFormFbdNtp *f) { PressKey(f->ComboBoxTimeZone, Qt::Key_Escape); },
        [](TFormFbdNtp *f) { f->close(); },
    };
    // Each way of leaving hides the window, clears FormFbdNtp and frees it once deferred deletes
    // run. No write is sent and no task is left queued.
    for (const auto &leave : kWays) {
        TFormFbdNtp *form = Open(plc);
        ASSERT_TRUE(form);
        form->EditName->setText(QStringLiteral("changed"));
        QPointer<TFormFbdNtp> alive(form);
        leave(form);
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(FormFbdNtp, nullptr);
        DeleteLater();
        EXPECT_FALSE(alive);
    }
    Settle();
    EXPECT_EQ(Sim().UserCommandCount(TSimController::kCmdWriteNtp), 0u);
    EXPECT_EQ(Tasks().Count(), 0);
}

TEST_F(FbdNtp, OpenWindowsStayWhenAnotherOpensAndAnyCloseClearsThePointer)
{
    TPlc *plc = AddPlc(QStringLiteral("127.0.0.187"));
    TFormFbdNtp *first = Open(plc);
    TFormFbdNtp *second = Open(plc);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->isVisible());
    // Closing the first window clears FormFbdNtp, even though a later window had opened; the
    // second window stays open.
    first->close();
    EXPECT_EQ(FormFbdNtp, nullptr);
    EXPECT_TRUE(second->isVisible());
}

TEST_F(FbdNtp, FailedWriteShowsItsBox)
{
    TPlc *plc = AddPlc(QStringLiteral("127.0.0.188"));
    TFormFbdNtp *form = Open(plc);
    ASSERT_TRUE(form);
    // The simulator now reports failure for the write. The box arrives asynchronously, hence the
    // wait.
    Sim().SetWriteResult(0);
    form->ButtonOk->click();
    ASSERT_TRUE(WaitUntil([&] { return !Boxes().empty(); }));
    EXPECT_EQ(Boxes()[0].kind, TFakeDialogs::TKind::MessageError);
    EXPECT_EQ(Boxes()[0].text, QStringLiteral("Не удалось записать настройки NTP в контроллер !..."));
}

TEST_F(FbdNtp, ControllerDeletedWhileOpenOkReportsAndQueuesNothing)
{
    TPlc *plc = AddPlc(QStringLiteral("127.0.0.189"));
    TFormFbdNtp *form = Open(plc);
    ASSERT_TRUE(form);
    // Deleting on the map page keeps the object alive in an undo step.
    std::unique_ptr<TPlc> held = m_map->Plcs()->Remove(plc);
    ASSERT_TRUE(held);
    form->EditName->setText(QStringLiteral("kept"));
    form->ButtonOk->click();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].kind, TFakeDialogs::TKind::MessageError);
    EXPECT_TRUE(Boxes()[0].text.contains(QStringLiteral("127.0.0.189")));
    EXPECT_EQ(Tasks().Count(), 0);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->EditName->text(), QStringLiteral("kept"));
    Settle();
    EXPECT_EQ(Sim().UserCommandCount(TSimController::kCmdWriteNtp), 0u);
}

} // namespace
