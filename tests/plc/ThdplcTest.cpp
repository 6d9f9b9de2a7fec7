// The controller session against the simulated controller on loopback: the
// link state machine, the exchange with its faults, the operations and the
// traffic log.

#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "plc/Thdplc.h"
#include "shell/Codepage.h"
#include "sim/SimController.h"
#include "sim/SimNet.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>

namespace {

using TClock = std::chrono::steady_clock;

using kortest::MsSince;

// No test here may reach beyond loopback.
[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard();

const QString kHost = QStringLiteral("127.0.11.2");

// Wait slices an exchange may take in tests that must not wait for the
// answer time-out: a stop flag that counts its checks gives up after this
// many. The time-out of those tests, kLongAnswerMs, lasts twice as many
// answer wait slices, so that an exchange that waited for it runs into the
// bound whatever the slice.
constexpr int kSliceBound = 1000;
constexpr int kLongAnswerMs = 2 * kSliceBound * TTcpClient::kAnswerSliceMs;
// The answer time of tests that are not about it.
constexpr int kBusyAnswerMs = 1000;

quint32 SerialOf(const TPlcSharedState &state)
{
    const auto ident = state.Ident();
    TPlcIdent decoded;
    TPlcIdent::Decode(QByteArrayView(reinterpret_cast<const char *>(ident.data()), ident.size()), decoded);
    return decoded.GetSerialNumber();
}

quint16 Be16(const QByteArray &b, int at)
{
    return quint16((quint8(b[at]) << 8) | quint8(b[at + 1]));
}

// The texts of plc.log, time stamps cut off ("hh:mm:ss:zzzz:  ").
QStringList LogLines(const QString &path)
{
    const QString text = AnsiToString(kortest::ReadAll(path));
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines)
        line = line.mid(16);
    return lines;
}

class TSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sim.Start(kHost, 0)) << m_sim.LastError().toStdString();
        m_state = std::make_shared<TPlcSharedState>();
        m_state->SetIp(kHost);
        m_session = std::make_unique<TPlcSession>(m_state);
        m_session->SetModbusPort(m_sim.Port());
        // The default 20 ms answer time is too short for a sanitized build on
        // a loaded machine (which can stall for most of a second); tests about
        // the answer time set their own.
        m_session->SetAnswerTimeout(kBusyAnswerMs);
    }

    // Brings the link up; the first call starts the connect, a later one
    // sees it complete and identifies the controller.
    bool Link()
    {
        for (int i = 0; i < 50; ++i)
            if (m_session->UpdateLink())
                return true;
        return false;
    }

    TSimController m_sim;
    std::shared_ptr<TPlcSharedState> m_state;
    std::unique_ptr<TPlcSession> m_session;
};

// ---------------------------------------------------------------------------
// Link

TEST_F(TSessionTest, ConnectsAndIdentifiesInTwoCalls)
{
    EXPECT_EQ(m_session->LinkState(), TPlcSession::kNoClient);
    EXPECT_EQ(m_session->UdpAddress().ToText(), QStringLiteral("127.0.11.2:1030"));

    EXPECT_FALSE(m_session->UpdateLink());
    EXPECT_EQ(m_session->LinkState(), TPlcSession::kConnecting);
    EXPECT_EQ(SerialOf(*m_state), 0u);

    EXPECT_TRUE(m_session->UpdateLink());
    EXPECT_EQ(m_session->LinkState(), TPlcSession::kConnected);
    EXPECT_EQ(SerialOf(*m_state), 100001u);
    EXPECT_EQ(m_sim.RequestCount(kFnReadHoldingRegisters), 1u);
    const QByteArray request = m_sim.LastRequest();
    EXPECT_EQ(Be16(request, 8), kIdentAddress);
    EXPECT_EQ(Be16(request, 10), kIdentRegisters);

    // Identified: the next steps make no request.
    EXPECT_TRUE(m_session->UpdateLink());
    EXPECT_EQ(m_sim.TotalRequests(), 1u);
}

TEST_F(TSessionTest, KnownSerialMakesNoIdentificationRead)
{
    TPlcSharedState::TIdentBytes ident{};
    ident[2] = 7; // serial 700000
    m_state->SetIdent(ident);
    EXPECT_FALSE(m_session->UpdateLink());
    EXPECT_TRUE(m_session->UpdateLink());
    EXPECT_EQ(m_sim.TotalRequests(), 0u);
}

TEST_F(TSessionTest, ConnectsFromTheLocalInterfaceAddress)
{
    m_session->SetLocalInterfaceAddress(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(Link());
    EXPECT_EQ(SerialOf(*m_state), 100001u);
}

TEST_F(TSessionTest, InactiveControllerKeepsNoConnection)
{
    ASSERT_TRUE(Link());
    ASSERT_TRUE(kortest::WaitUntil([&] { return m_sim.ConnectionCount() == 1; }));

    m_state->Active = false;
    EXPECT_FALSE(m_session->UpdateLink());
    EXPECT_EQ(m_session->LinkState(), TPlcSession::kNoClient);
    EXPECT_FALSE(m_session->HasClient());
    EXPECT_TRUE(kortest::WaitUntil([&] { return m_sim.ConnectionCount() == 0; }));

    // A controller deleted on the user-interface side counts as inactive.
    m_state->Active = true;
    m_state->Removed = true;
    EXPECT_FALSE(m_session->UpdateLink());
    EXPECT_EQ(m_session->LinkState(), TPlcSession::kNoClient);
}

// A connect that does not complete is given up after 5000 ms by the tick,
// then retried; an exchange tried meanwhile fails silently and restarts it.
TEST(TSessionConnect, RefusedConnectIsRetriedAfterTheTimeout)
{
    const QString host = QStringLiteral("127.0.11.9");
    const quint16 port = SimFreePort({host}); // nobody listens there
    ASSERT_NE(port, 0);
    QTemporaryDir dir;
    auto state = std::make_shared<TPlcSharedState>();
    state->SetIp(host);
    state->SetLogPath(dir.filePath(QStringLiteral("plc.log")));
    TPlcSession session(state);
    session.SetModbusPort(port);
    quint32 now = 0xFFFFF000u; // the tick wraps during the wait
    session.SetTickSource([&] { return now; });
    session.SetLog(true);

    // The poll of a link being set up says why it is not up: refused, from
    // the first look at the connect on, however often it is tried again.
    const TPollFault refused = TPollFault::Of(TPollFaultKind::Refused);
    EXPECT_FALSE(session.UpdateLink());
    ASSERT_EQ(session.LinkState(), TPlcSession::kConnecting);
    EXPECT_FALSE(session.UpdateLink());
    EXPECT_EQ(session.LinkState(), TPlcSession::kConnecting);
    EXPECT_EQ(session.Fault(), refused);
    now += 5000;
    EXPECT_FALSE(session.UpdateLink());
    EXPECT_EQ(session.LinkState(), TPlcSession::kConnecting);
    now += 1;
    EXPECT_FALSE(session.UpdateLink());
    EXPECT_EQ(session.LinkState(), TPlcSession::kNotConnected);
    EXPECT_EQ(session.Fault(), refused);
    EXPECT_FALSE(session.UpdateLink());
    EXPECT_EQ(session.LinkState(), TPlcSession::kConnecting);
    EXPECT_EQ(session.Fault(), refused);

    TPlcIoState::TBytes io{};
    EXPECT_FALSE(session.ReadIoState(io));
    EXPECT_EQ(session.LastError(), QString());
    EXPECT_EQ(session.LinkState(), TPlcSession::kNotConnected);
    EXPECT_EQ(session.Fault(), refused);

    const QStringList lines = LogLines(state->LogPath());
    EXPECT_EQ(lines.count(QStringLiteral("Выполняется TCP подключение  к 127.0.11.9")), 2);
    EXPECT_EQ(lines.count(QStringLiteral("Не удалось выполнить TCP подключение  к 127.0.11.9")), 1);
}

// ---------------------------------------------------------------------------
// Exchange faults

TEST_F(TSessionTest, SilentControllerGivesNoAnswerAndKeepsTheLink)
{
    ASSERT_TRUE(Link());
    m_session->SetAnswerTimeout(5); // raised to the least wait on use
    m_sim.SetSilent(true);
    TPlcIoState::TBytes io{};
    const auto start = TClock::now();
    EXPECT_FALSE(m_session->ReadIoState(io));
    const long long ms = MsSince(start);
    EXPECT_EQ(m_session->LastError(), QStringLiteral("Нет ответа..."));
    EXPECT_EQ(m_session->LinkState(), TPlcSession::kConnected);
    EXPECT_EQ(m_session->AnswerTimeout(), 20);
    EXPECT_GE(ms, 19);
    EXPECT_LT(ms, 2000);
    EXPECT_EQ(SerialOf(*m_state), 100001u);

    // The link answers again; a busy machine gets more than 20 ms for it.
    m_sim.ClearFaults();
    m_session->SetAnswerTimeout(kLongAnswerMs);
    EXPECT_TRUE(m_session->ReadIoState(io));
    EXPECT_EQ(m_session->LastError(), QString());
}

// An exception answer ends the wait as soon as its 9 bytes are in, whatever
// the request waited for: a controller that refuses a request must not cost
// the answer time-out. The time-out here is long and the stop flag gives up
// after a bounded number of wait slices, well before it: an exchange that
// waited for the time-out would end interrupted instead of with the exception.
TEST_F(TSessionTest, ExceptionAnswerIsReportedAndTheLinkStays)
{
    QTemporaryDir dir;
    m_state->SetLogPath(dir.filePath(QStringLiteral("plc.log")));
    ASSERT_TRUE(Link());
    m_session->SetLog(true);
    m_session->SetAnswerTimeout(kLongAnswerMs);
    int slices = 0;
    m_session->SetStopFlag([&slices] { return ++slices > kSliceBound; });

    std::array<quint8, 256> buffer{};
    const QByteArray data(4, '\x11');
    QString text;
    TPlcSession::TNtpBytes ntp{};
    TPlcSession::TFlashBlock block{};
    const struct {
        const char *name;
        int function;
        int command;
        quint8 code;
        int wanted;    // bytes the request waits for
        bool repeated; // the operation logs its failure once more
        std::function<bool()> operation;
    } kCases[] = {
        {"read holding registers", kFnReadHoldingRegisters, -1, 2, 91, true,
         [&] { TPlcIoState::TBytes io{}; return m_session->ReadIoState(io); }},
        {"write registers", kFnWriteRegisters, -1, 3, 12, false,
         [&] { return m_session->WriteHoldingRegisters(0x2800, 2, data); }},
        {"read coils", kFnReadCoils, -1, 1, 11, true, [&] { return m_session->ReadCoils(0x200, 10, buffer); }},
        {"read discrete inputs", kFnReadDiscreteInputs, -1, 2, 10, true,
         [&] { return m_session->ReadDiscreteInputs(0, 8, buffer); }},
        {"write coil", kFnWriteCoil, -1, 4, 12, true, [&] { return m_session->WriteCoil(0x205, true); }},
        {"read file record", kFnReadFileRecord, -1, 2, 91, false,
         [&] { return m_session->ReadFileRecord(0xFFFE, 256, text); }},
        {"user read", kFnUser, kCmdReadNtp, 6, 41, false, [&] { return m_session->ReadNtp(ntp); }},
        {"user read indexed", kFnUser, kCmdReadControlPoint, 2, 95, false,
         [&] { return m_session->UserReadIndexed(kCmdReadControlPoint, 0, buffer, 86); }},
        {"user write", kFnUser, kCmdWriteNtp, 3, 12, false,
         [&] { return m_session->WriteNtp(QByteArray(32, '\x33')); }},
        {"flash block read", kFnUser, kCmdReadFlashBlock, 0x0B, 139, false,
         [&] { return m_session->ReadFlashBlock(0, block); }},
        {"flash clear", kFnUser, kCmdClearPicturesFlash, 4, 12, false,
         [&] { return m_session->ClearPicturesFlash(); }},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        m_sim.ClearFaults();
        m_sim.SetFaultFilter(c.function, c.command);
        m_sim.SetException(c.code);
        const qsizetype from = LogLines(m_state->LogPath()).size();
        slices = 0;
        EXPECT_FALSE(c.operation());
        EXPECT_LE(slices, kSliceBound) << "the exchange waited for its time-out";
        EXPECT_EQ(m_session->ExceptionCode(), c.code);
        EXPECT_EQ(m_session->LinkState(), TPlcSession::kConnected);

        const QStringList lines = LogLines(m_state->LogPath()).mid(from);
        EXPECT_FALSE(lines.contains(QStringLiteral("Нет ответа...")));
        EXPECT_FALSE(lines.contains(QStringLiteral("Операция прервана...")));
        const QString exception = QStringLiteral("Исключение MODBUS номер: %1").arg(c.code);
        const qsizetype at = lines.indexOf(QStringLiteral("Принято 9 байтов вместо %1").arg(c.wanted));
        ASSERT_GE(at, 0);
        ASSERT_LT(at + 10, lines.size());
        // The 9 bytes received, then the exception.
        EXPECT_EQ(lines[at + 1].left(9), QStringLiteral("      <  "));
        EXPECT_EQ(lines[at + 10], exception);
        if (c.repeated) {
            ASSERT_LT(at + 11, lines.size());
            EXPECT_EQ(lines[at + 11], exception);
            EXPECT_EQ(m_session->LastError(), exception);
        }
    }

    m_sim.ClearFaults();
    TPlcIoState::TBytes io{};
    EXPECT_TRUE(m_session->ReadIoState(io));
    EXPECT_EQ(m_session->ExceptionCode(), 0);
}

TEST_F(TSessionTest, ShortAndOverlongAnswers)
{
    ASSERT_TRUE(Link());
    TPlcIoState::TBytes io{};

    m_sim.SetShortBy(5);
    EXPECT_FALSE(m_session->ReadIoState(io));
    EXPECT_EQ(m_session->LastError(), QStringLiteral("Принято 86 байтов вместо 91"));
    EXPECT_EQ(m_session->LinkState(), TPlcSession::kConnected);

    // 100 bytes for 91: the first 91 are the answer, the rest is thrown away
    // before the next request.
    m_sim.ClearFaults();
    m_sim.SetExtraBytes(9);
    m_sim.SetU32(0, 0x04030201u);
    EXPECT_TRUE(m_session->ReadIoState(io));
    EXPECT_EQ(io[0], 1);
    EXPECT_EQ(io[3], 4);
    m_sim.ClearFaults();
    EXPECT_TRUE(m_session->ReadIoState(io));
    EXPECT_EQ(m_session->LinkState(), TPlcSession::kConnected);
}

// A controller (or a network) that sends an answer in several segments: they
// are joined until the MBAP length says the frame is whole, an exception as well.
TEST_F(TSessionTest, AnswersSplitIntoSegmentsAreJoined)
{
    ASSERT_TRUE(Link());
    m_session->SetAnswerTimeout(kLongAnswerMs);
    QByteArray table(134, '\0');
    for (int i = 0; i < table.size(); ++i)
        table[i] = char(0xA0 + i % 32);
    m_sim.SetUserBlock(kCmdReadUserTable, table);
    m_sim.SetU32(0, 0x04030201u);

    const struct {
        const char *name;
        int function;
        quint8 exception;
        std::function<bool()> operation;
    } kCases[] = {
        {"91 bytes", kFnReadHoldingRegisters, 0,
         [&] { TPlcIoState::TBytes io{}; return m_session->ReadIoState(io) && io[0] == 1 && io[3] == 4; }},
        {"143 bytes", kFnUser, 0,
         [&] {
             TPlcSession::TUserTableBytes t{};
             return m_session->ReadUserTable(t) && QByteArray(reinterpret_cast<const char *>(t.data()), 134) == table;
         }},
        {"12 bytes", kFnWriteCoil, 0, [&] { return m_session->WriteCoil(0x205, true) && m_sim.Coil(0x205); }},
        {"an exception", kFnReadHoldingRegisters, 2,
         [&] { TPlcIoState::TBytes io{}; return m_session->ReadIoState(io); }},
    };
    int slices = 0;
    m_session->SetStopFlag([&slices] { return ++slices > kSliceBound; });
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        m_sim.ClearFaults();
        m_sim.SetFaultFilter(c.function);
        m_sim.SetSplitReply(true);
        m_sim.SetException(c.exception);
        slices = 0;
        EXPECT_EQ(c.operation(), c.exception == 0) << m_session->LastError().toStdString();
        EXPECT_LE(slices, kSliceBound);
        EXPECT_EQ(m_session->ExceptionCode(), c.exception);
        EXPECT_EQ(m_session->LinkState(), TPlcSession::kConnected);
    }
}

// The thread is asked to stop while a controller keeps silent: the wait ends
// as an interrupted operation, not as a missing answer, and the link stays.
TEST_F(TSessionTest, StopFlagEndsTheWaitAsAnInterruption)
{
    ASSERT_TRUE(Link());
    m_session->SetAnswerTimeout(1500);
    m_sim.SetSilent(true);
    int checks = 0;
    m_session->SetStopFlag([&checks] { return ++checks > 3; });
    TPlcIoState::TBytes io{};
    EXPECT_FALSE(m_session->ReadIoState(io));
    EXPECT_EQ(m_session->LastError(), QStringLiteral("Операция прервана..."));
    EXPECT_EQ(m_session->LinkState(), TPlcSession::kConnected);

    m_session->SetStopFlag({});
    m_sim.ClearFaults();
    EXPECT_TRUE(m_session->ReadIoState(io));
}

TEST_F(TSessionTest, PeerCloseBetweenExchangesResetsLinkAndIdentification)
{
    ASSERT_TRUE(Link());
    ASSERT_NE(SerialOf(*m_state), 0u);
    m_sim.CloseConnections();

    TPlcIoState::TBytes io{};
    EXPECT_FALSE(m_session->ReadIoState(io));
    EXPECT_EQ(m_session->LinkState(), TPlcSession::kNotConnected);
    EXPECT_EQ(SerialOf(*m_state), 0u);

    // Reconnected in two steps and identified afresh.
    const uint32_t identReads = m_sim.RequestCount(kFnReadHoldingRegisters);
    EXPECT_FALSE(m_session->UpdateLink());
    EXPECT_TRUE(m_session->UpdateLink());
    EXPECT_EQ(m_sim.RequestCount(kFnReadHoldingRegisters), identReads + 1);
    EXPECT_EQ(SerialOf(*m_state), 100001u);
    EXPECT_TRUE(m_session->ReadIoState(io));
}

TEST_F(TSessionTest, PeerCloseDuringTheAnswerBreaksTheLink)
{
    ASSERT_TRUE(Link());
    m_sim.SetCloseMidFrame(true);
    TPlcIoState::TBytes io{};
    EXPECT_FALSE(m_session->ReadIoState(io));
    EXPECT_EQ(m_session->LastError(), QStringLiteral("Произошла ошибка...Отключение..."));
    EXPECT_EQ(m_session->LinkState(), TPlcSession::kNotConnected);
    EXPECT_EQ(SerialOf(*m_state), 0u);

    m_sim.ClearFaults();
    ASSERT_TRUE(Link());
    EXPECT_TRUE(m_session->ReadIoState(io));
}

// Why an exchange failed, for the status line of the controller's windows:
// each fault names its kind, a good exchange clears it, and a link that went
// down keeps the reason while it is set up again.
TEST_F(TSessionTest, FailuresNameTheirKind)
{
    using K = TPollFaultKind;
    const struct
    {
        const char *name;
        std::function<void(TSimController &)> on;
        TPollFault want;
        bool linkStays;
    } kCases[] = {
        {"silent", [](TSimController &sim) { sim.SetSilent(true); }, TPollFault::Of(K::Timeout), true},
        {"exception 4", [](TSimController &sim) { sim.SetException(4); }, TPollFault::Of(K::Exception, 4), true},
        {"exception 2", [](TSimController &sim) { sim.SetException(2); }, TPollFault::Of(K::Exception, 2), true},
        {"closed mid-frame", [](TSimController &sim) { sim.SetCloseMidFrame(true); }, TPollFault::Of(K::Closed),
         false},
        {"closed between exchanges", [](TSimController &sim) { sim.CloseConnections(); },
         TPollFault::Of(K::Closed), false},
        {"short answer", [](TSimController &sim) { sim.SetShortBy(2); }, TPollFault::Of(K::Other), true},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        m_sim.ClearFaults();
        m_session->SetAnswerTimeout(kBusyAnswerMs);
        ASSERT_TRUE(Link());
        TPlcIoState::TBytes io{};
        ASSERT_TRUE(m_session->ReadIoState(io)) << m_session->LastError().toStdString();
        EXPECT_EQ(m_session->Fault(), TPollFault());

        c.on(m_sim);
        // Only the silent controller waits it out.
        m_session->SetAnswerTimeout(200);
        EXPECT_FALSE(m_session->ReadIoState(io));
        EXPECT_EQ(m_session->Fault(), c.want);
        EXPECT_EQ(m_session->LinkState() == TPlcSession::kConnected, c.linkStays);
        if (!c.linkStays) {
            EXPECT_FALSE(m_session->UpdateLink()) << "the connect begins";
            EXPECT_EQ(m_session->Fault(), c.want);
        }
    }
    m_sim.ClearFaults();
}

// A controller that answers after our time-out: its answer arrives while we
// wait for the next one. It carries the old transaction id and must not be
// taken for the new answer, whatever its length.
TEST_F(TSessionTest, LateAnswerOfAnEarlierRequestIsNotTaken)
{
    ASSERT_TRUE(Link());
    m_sim.SetRegister(0x10, 0x1111);
    m_sim.SetRegister(0x20, 0x2222);
    QByteArray table(134, '\0');
    for (int i = 0; i < table.size(); ++i)
        table[i] = char(i + 1);
    m_sim.SetUserBlock(kCmdReadUserTable, table);

    enum TRead { kRegister10, kRegister20, kTable };
    const struct {
        const char *name;
        TRead late;
        TRead next;
    } kCases[] = {
        {"same length", kRegister10, kRegister20},
        {"late answer longer", kTable, kRegister20},
        {"late answer shorter", kRegister10, kTable},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const auto read = [&](TRead what) -> bool {
            std::array<quint8, 2> reg{};
            TPlcSession::TUserTableBytes t{};
            switch (what) {
            case kRegister10:
                return m_session->ReadHoldingRegisters(0x10, 1, reg) && reg == std::array<quint8, 2>{0x11, 0x11};
            case kRegister20:
                return m_session->ReadHoldingRegisters(0x20, 1, reg) && reg == std::array<quint8, 2>{0x22, 0x22};
            case kTable:
                return m_session->ReadUserTable(t) && QByteArray(reinterpret_cast<const char *>(t.data()), 134) == table;
            }
            return false;
        };

        m_session->SetAnswerTimeout(20);
        m_sim.SetLateMs(150);
        const uint32_t sent = m_sim.TotalRequests();
        EXPECT_FALSE(read(c.late));
        EXPECT_EQ(m_session->LinkState(), TPlcSession::kConnected);
        // On a busy machine the simulator may take the request only after
        // the session gave up on it: it is counted, and answered late, only
        // once it is taken.
        ASSERT_TRUE(kortest::WaitUntil([&] { return m_sim.TotalRequests() > sent; }));

        m_sim.ClearFaults();
        m_session->SetAnswerTimeout(1500);
        const uint32_t before = m_sim.TotalRequests();
        EXPECT_TRUE(read(c.next)) << m_session->LastError().toStdString();
        EXPECT_EQ(m_sim.TotalRequests(), before + 1);
        EXPECT_EQ(m_session->LinkState(), TPlcSession::kConnected);
    }
}

TEST_F(TSessionTest, AnswerWithAnotherTransactionIdIsDropped)
{
    ASSERT_TRUE(Link());
    m_sim.SetWrongTransactionId(true);
    TPlcIoState::TBytes io{};
    EXPECT_FALSE(m_session->ReadIoState(io));
    EXPECT_EQ(m_session->LastError(), QStringLiteral("Нет ответа..."));
    EXPECT_EQ(m_session->LinkState(), TPlcSession::kConnected);

    m_sim.ClearFaults();
    EXPECT_TRUE(m_session->ReadIoState(io));
}

TEST_F(TSessionTest, EveryRequestCarriesItsOwnTransactionId)
{
    ASSERT_TRUE(Link());
    std::array<quint8, 2> reg{};
    ASSERT_TRUE(m_session->ReadHoldingRegisters(0, 1, reg));
    const quint16 first = Be16(m_sim.LastRequest(), 0);
    ASSERT_TRUE(m_session->ReadHoldingRegisters(0, 1, reg));
    EXPECT_NE(Be16(m_sim.LastRequest(), 0), first);
}

// ---------------------------------------------------------------------------
// Limits

TEST_F(TSessionTest, OversizedRequestsFailBeforeSending)
{
    ASSERT_TRUE(Link());
    const uint32_t before = m_sim.TotalRequests();
    std::array<quint8, 2 * 130> buffer{};
    const QByteArray data(2 * 130, '\x5A');

    EXPECT_FALSE(m_session->ReadHoldingRegisters(0, 126, buffer));
    EXPECT_FALSE(m_session->LastError().isEmpty());
    EXPECT_FALSE(m_session->WriteHoldingRegisters(0x3000, 124, data));
    EXPECT_FALSE(m_session->LastError().isEmpty());
    EXPECT_FALSE(m_session->ReadHoldingRegisters(0xFFF0, 17, buffer));
    EXPECT_FALSE(m_session->ReadHoldingRegisters(0, 10, std::span<quint8>(buffer).first(19)));
    EXPECT_FALSE(m_session->WriteHoldingRegisters(0x3000, 10, QByteArrayView(data).first(19)));
    std::array<quint8, 2100> bits{};
    EXPECT_FALSE(m_session->ReadCoils(0, 2001, bits));
    EXPECT_EQ(m_sim.TotalRequests(), before);
    EXPECT_EQ(m_session->LinkState(), TPlcSession::kConnected);

    // The largest quantities go through.
    EXPECT_TRUE(m_session->ReadHoldingRegisters(0, 125, buffer));
    EXPECT_TRUE(m_session->WriteHoldingRegisters(0x3000, 123, data));
    EXPECT_EQ(m_sim.Bytes(0x3000, 123), data.left(246));
    EXPECT_TRUE(m_session->ReadCoils(0, 2000, bits));
}

// ---------------------------------------------------------------------------
// Operations

TEST_F(TSessionTest, ControlPointValuesAreReadThirtyAtATime)
{
    ASSERT_TRUE(Link());
    for (int i = 0; i < 65; ++i)
        m_sim.SetFloat(quint16(0x2000 + 2 * i), 1.5f * float(i));
    m_sim.ResetCounters();

    std::vector<quint32> values;
    ASSERT_TRUE(m_session->ReadControlPointValues(65, values));
    EXPECT_EQ(m_sim.RequestCount(kFnReadHoldingRegisters), 3u);
    const QByteArray last = m_sim.LastRequest();
    EXPECT_EQ(Be16(last, 8), 0x2078);
    EXPECT_EQ(Be16(last, 10), 10);
    ASSERT_EQ(values.size(), 65u);
    for (int i = 0; i < 65; ++i)
        EXPECT_EQ(std::bit_cast<float>(values[size_t(i)]), 1.5f * float(i)) << i;

    m_sim.ResetCounters();
    EXPECT_TRUE(m_session->ReadControlPointValues(0, values));
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(m_sim.TotalRequests(), 0u);

    m_sim.SetFloat(0x2800 + 2 * 3, -7.25f);
    ASSERT_TRUE(m_session->ReadSetPointValues(4, values));
    EXPECT_EQ(std::bit_cast<float>(values[3]), -7.25f);
}

// Whatever count a window or a controller gives, a value read never reaches
// past its point area: the set point area ends where the KOR channels begin.
TEST_F(TSessionTest, ValueReadsEndAtTheirArea)
{
    ASSERT_TRUE(Link());
    const struct {
        const char *name;
        bool setPoint;
        int count;
        size_t want;          // values read
        quint16 lastFirst;    // the last request's first register
        quint16 lastCount;    // and its register count
    } kCases[] = {
        {"every control point", false, 1024, 1024, 0x27F8, 8},
        {"control points past the area", false, 5000, 1024, 0x27F8, 8},
        {"every set point", true, 3072, 3072, 0x3FE8, 24},
        {"set points past the area", true, 27649, 3072, 0x3FE8, 24},
        {"negative count", true, -3, 0, 0, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        m_sim.ResetCounters();
        std::vector<quint32> values;
        ASSERT_TRUE(c.setPoint ? m_session->ReadSetPointValues(c.count, values)
                               : m_session->ReadControlPointValues(c.count, values));
        EXPECT_EQ(values.size(), c.want);
        EXPECT_EQ(m_sim.RequestCount(kFnReadHoldingRegisters), quint32((c.want + 29) / 30));
        if (c.want == 0)
            continue;
        const QByteArray last = m_sim.LastRequest();
        EXPECT_EQ(Be16(last, 8), c.lastFirst);
        EXPECT_EQ(Be16(last, 10), c.lastCount);
    }
}

// A controller that announces one point more than the area holds: the list
// ends with the area, and the set point past it is never found, so the map
// button cannot write it (its registers would be another area's).
TEST_F(TSessionTest, PointListsEndAtTheirArea)
{
    ASSERT_TRUE(Link());
    std::vector<TSimControlPoint> controlPoints;
    for (int i = 0; i <= kMaxControlPoints; ++i)
        controlPoints.push_back({1, QByteArray("CP") + QByteArray::number(i), 0});
    m_sim.SetControlPoints(controlPoints);
    std::vector<TSimSetPoint> setPoints;
    for (int i = 0; i <= kMaxSetPoints; ++i)
        setPoints.push_back({1, 0, 10, QByteArray("SP") + QByteArray::number(i), 0});
    m_sim.SetSetPoints(setPoints);

    TControlPointList list;
    ASSERT_TRUE(m_session->ReadControlPointList(list));
    EXPECT_EQ(list.Count(), kMaxControlPoints);
    EXPECT_EQ(list.Get(kMaxControlPoints - 1)->Caption, QStringLiteral("CP1023"));
    EXPECT_EQ(m_sim.UserCommandCount(kCmdReadControlPoint), quint32(kMaxControlPoints));

    TSetPoint::TDescriptionBytes d{};
    EXPECT_EQ(m_session->FindSetPoint(QStringLiteral("SP3071"), d), 3071);
    m_sim.ResetCounters();
    EXPECT_EQ(m_session->FindSetPoint(QStringLiteral("SP3072"), d), TPlcSession::kNotFound);
    EXPECT_EQ(m_sim.UserCommandCount(kCmdReadSetPoint), quint32(kMaxSetPoints));
}

TEST_F(TSessionTest, PointListsAndTheStopFlag)
{
    ASSERT_TRUE(Link());
    std::vector<TSimControlPoint> points;
    for (int i = 0; i < 40; ++i)
        points.push_back({10, QByteArray("CP") + QByteArray::number(i), 0});
    m_sim.SetControlPoints(points);
    m_sim.SetSetPoints({{10, 0, 100, StringToAnsi(QStringLiteral("Уставка")), 0}});

    TControlPointList controlPoints;
    ASSERT_TRUE(m_session->ReadControlPointList(controlPoints));
    ASSERT_EQ(controlPoints.Count(), 40);
    EXPECT_EQ(controlPoints.Get(39)->Caption, QStringLiteral("CP39"));
    EXPECT_EQ(controlPoints.Get(39)->Divider, 10u);

    TSetPointList setPoints;
    ASSERT_TRUE(m_session->ReadSetPointList(setPoints));
    ASSERT_EQ(setPoints.Count(), 1);
    EXPECT_EQ(setPoints.Get(0)->Caption, QStringLiteral("Уставка"));
    EXPECT_EQ(setPoints.Get(0)->UpperLimit, 100);

    // The thread is asked to stop: a long read ends between two exchanges
    // and keeps what it read.
    m_sim.ResetCounters();
    m_session->SetStopFlag([this] { return m_sim.UserCommandCount(kCmdReadControlPoint) >= 5; });
    EXPECT_FALSE(m_session->ReadControlPointList(controlPoints));
    EXPECT_EQ(controlPoints.Count(), 5);
    EXPECT_EQ(m_sim.UserCommandCount(kCmdReadControlPoint), 5u);
    EXPECT_EQ(m_session->LinkState(), TPlcSession::kConnected);
    m_session->SetStopFlag({});

    // A failing description read stops the list where it is.
    m_sim.ResetCounters();
    m_sim.SetFaultFilter(kFnUser, kCmdReadControlPoint);
    m_sim.SetException(4);
    EXPECT_FALSE(m_session->ReadControlPointList(controlPoints));
    EXPECT_EQ(controlPoints.Count(), 0);
    EXPECT_EQ(m_session->ExceptionCode(), 4);
}

// A count that no controller can mean is cut to the points the value area
// holds: a point past it has no registers of its own (its index would wrap
// onto the I/O registers).
TEST(TSessionPointCount, IsCappedAtTheValueArea)
{
    const struct {
        const char *name;
        std::array<quint8, 4> data;
        int capacity;
        quint32 want;
    } kCases[] = {
        {"none", {0, 0, 0, 0}, kMaxControlPoints, 0},
        {"a few", {40, 0, 0, 0}, kMaxControlPoints, 40},
        {"every control point", {0x00, 0x04, 0, 0}, kMaxControlPoints, 1024},
        {"one control point more", {0x01, 0x04, 0, 0}, kMaxControlPoints, 1024},
        {"every set point", {0x00, 0x0C, 0, 0}, kMaxSetPoints, 3072},
        {"one set point more", {0x01, 0x0C, 0, 0}, kMaxSetPoints, 3072},
        {"16 bits", {0xFF, 0xFF, 0, 0}, kMaxSetPoints, 3072},
        {"past 16 bits", {0, 0, 1, 0}, kMaxControlPoints, 1024},
        {"all bits", {0xFF, 0xFF, 0xFF, 0xFF}, kMaxSetPoints, 3072},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TPlcSession::PointCount(c.data, c.capacity), c.want);
    }
}

TEST_F(TSessionTest, FindSetPointResults)
{
    ASSERT_TRUE(Link());
    m_sim.SetSetPoints({
        {10, 0, 900, StringToAnsi(QStringLiteral("Уставка подачи")), 0},
        {1, -5, 5, StringToAnsi(QStringLiteral("Гистерезис")), 0},
    });
    TSetPoint::TDescriptionBytes d{};

    EXPECT_EQ(m_session->FindSetPoint(QStringLiteral("Гистерезис"), d), 1);
    TSetPoint found;
    ASSERT_TRUE(TSetPoint::DecodeDescription(QByteArrayView(reinterpret_cast<const char *>(d.data()), d.size()), found));
    EXPECT_EQ(found.LowLimit, -5);
    EXPECT_EQ(m_session->FindSetPoint(QStringLiteral("Уставка подачи"), d), 0);
    EXPECT_EQ(m_session->FindSetPoint(QStringLiteral("гистерезис"), d), TPlcSession::kNotFound);

    m_sim.SetFaultFilter(kFnUser, kCmdReadSetPoint);
    m_sim.SetException(2);
    EXPECT_EQ(m_session->FindSetPoint(QStringLiteral("Гистерезис"), d), TPlcSession::kDescriptionUnread);
    m_sim.SetFaultFilter(kFnUser, kCmdReadSetPointCount);
    EXPECT_EQ(m_session->FindSetPoint(QStringLiteral("Гистерезис"), d), TPlcSession::kCountUnread);
    EXPECT_EQ(m_session->LastError(), QStringLiteral("Не удалось прочитать количество точек регулирования..."));
    m_sim.ClearFaults();

    m_sim.SetSetPoints({});
    EXPECT_EQ(m_session->FindSetPoint(QString(), d), TPlcSession::kNotFound);

    TPlcSession orphan(nullptr);
    EXPECT_EQ(orphan.FindSetPoint(QStringLiteral("Гистерезис"), d), TPlcSession::kNoController);
}

// The map button keeps its set point's name in the map file, which drops a
// blank at its end: the name still finds the controller's set point.
TEST_F(TSessionTest, FindSetPointTakesANameThatLostItsTrailingBlank)
{
    ASSERT_TRUE(Link());
    m_sim.SetSetPoints({
        {1, 0, 10, StringToAnsi(QStringLiteral("Уставка")), 0},
        {1, 0, 10, StringToAnsi(QStringLiteral("Уставка подачи ")), 0},
    });
    TSetPoint::TDescriptionBytes d{};
    EXPECT_EQ(m_session->FindSetPoint(QStringLiteral("Уставка подачи"), d), 1);
    EXPECT_EQ(m_session->FindSetPoint(QStringLiteral("Уставка "), d), 0);
}

TEST_F(TSessionTest, CoilsInputsAndFileRecords)
{
    ASSERT_TRUE(Link());
    EXPECT_TRUE(m_session->WriteCoil(0x205, true));
    EXPECT_TRUE(m_sim.Coil(0x205));
    EXPECT_TRUE(m_session->WriteCoil(0x205, false));
    EXPECT_FALSE(m_sim.Coil(0x205));

    m_sim.SetCoil(0x200, true);
    m_sim.SetCoil(0x209, true);
    std::array<quint8, 10> coils{};
    ASSERT_TRUE(m_session->ReadCoils(0x200, 10, coils));
    EXPECT_EQ(coils, (std::array<quint8, 10>{1, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    std::array<quint8, 2> packed{};
    ASSERT_TRUE(m_session->ReadCoilBits(0x200, 10, packed));
    EXPECT_EQ(packed, (std::array<quint8, 2>{0x01, 0x02}));
    m_sim.SetDiscreteInput(7, true);
    std::array<quint8, 3> inputs{};
    ASSERT_TRUE(m_session->ReadDiscreteInputs(6, 3, inputs));
    EXPECT_EQ(inputs, (std::array<quint8, 3>{0, 1, 0}));

    // A record without a zero byte is a text of all 80 bytes.
    m_sim.SetFileRecord(0xFFFE, 256, QByteArray(80, 'A'));
    m_sim.SetFileRecord(0xFFFF, 257, StringToAnsi(QStringLiteral("Котельная")));
    QString text;
    ASSERT_TRUE(m_session->ReadFileRecord(0xFFFE, 256, text));
    EXPECT_EQ(text, QString(80, QLatin1Char('A')));
    ASSERT_TRUE(m_session->ReadFileRecord(0xFFFF, 257, text));
    EXPECT_EQ(text, QStringLiteral("Котельная"));
    m_sim.SetSilent(true);
    EXPECT_FALSE(m_session->ReadFileRecord(0xFFFF, 257, text));
    EXPECT_TRUE(text.isEmpty());
}

TEST_F(TSessionTest, RegisterWritesAndKorChannels)
{
    ASSERT_TRUE(Link());
    // A set point value goes out as the bytes of the float in memory.
    std::array<quint8, 4> value{};
    PutRegisterData(12.5f, value.data());
    ASSERT_TRUE(m_session->WriteHoldingRegisters(0x2800 + 2 * 3, 2, QByteArrayView(reinterpret_cast<const char *>(value.data()), 4)));
    EXPECT_EQ(m_sim.Bytes(0x2806, 2), QByteArray::fromHex("00004841"));
    EXPECT_EQ(m_sim.Float(0x2806), 12.5f);

    m_sim.SetKorChannels({{0x100, 0x101, "Channel", 8, 8, 0, 3}, {0x200, 0, "Second", 3, 4, 0, 1}});
    TLmrItem item;
    ASSERT_TRUE(m_session->ReadKorChannel(1, item));
    EXPECT_EQ(item.AddressRead, 0x200);
    EXPECT_EQ(item.LmrName, QStringLiteral("Second"));
    EXPECT_EQ(item.DataType, 4);

    m_sim.SetFaultFilter(kFnReadHoldingRegisters);
    m_sim.SetException(2);
    EXPECT_FALSE(m_session->ReadKorChannel(0, item));
    EXPECT_EQ(m_session->LastError(), QStringLiteral("Не удалось прочитать LM_Record ..."));
}

TEST_F(TSessionTest, UserFunctionBlocks)
{
    ASSERT_TRUE(Link());
    QByteArray ntp(32, '\0');
    ntp[0] = 1;
    ntp.replace(2, 12, "pool.ntp.org");
    ntp[31] = 0x7E;
    m_sim.SetUserBlock(kCmdReadNtp, ntp);
    m_sim.SetUserBlock(kCmdReadRunMode, QByteArray::fromHex("010203"));
    QByteArray info(66, '\0');
    info.replace(0, 5, "Boils");
    m_sim.SetUserBlock(kCmdReadProjectInfo, info);

    quint8 mode = 0;
    ASSERT_TRUE(m_session->ReadRunMode(mode));
    EXPECT_EQ(mode, 1);

    TPlcSession::TNtpBytes ntpBytes{};
    ASSERT_TRUE(m_session->ReadNtp(ntpBytes));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(ntpBytes.data()), 32), ntp);
    TPlcSession::TProjectInfoBytes infoBytes{};
    ASSERT_TRUE(m_session->ReadProjectInfo(infoBytes));
    TFbdProjectInfo decoded;
    ASSERT_TRUE(DecodeFbdProjectInfo(QByteArrayView(reinterpret_cast<const char *>(infoBytes.data()), 66), decoded));
    EXPECT_EQ(decoded.Name, QStringLiteral("Boils"));

    // Writes send the leading bytes only; the record's tail stays.
    QByteArray newNtp(32, '\x33');
    ASSERT_TRUE(m_session->WriteNtp(newNtp));
    EXPECT_EQ(m_sim.UserBlock(kCmdReadNtp), newNtp.left(30) + ntp.right(2));
    QByteArray tableBytes(134, '\x44');
    ASSERT_TRUE(m_session->WriteUserTable(tableBytes));
    EXPECT_EQ(m_sim.UserBlock(kCmdReadUserTable).left(132), tableBytes.left(132));
    TPlcSession::TUserTableBytes table{};
    ASSERT_TRUE(m_session->ReadUserTable(table));
    EXPECT_EQ(table[131], 0x44);
    QByteArray filter(66, '\x55');
    ASSERT_TRUE(m_session->WriteSensorFilter(filter));
    TPlcSession::TSensorFilterBytes filterBytes{};
    ASSERT_TRUE(m_session->ReadSensorFilter(filterBytes));
    EXPECT_EQ(filterBytes[63], 0x55);
    EXPECT_EQ(filterBytes[64], 0);

    // The controller says no.
    m_sim.SetWriteResult(0);
    EXPECT_FALSE(m_session->WriteNtp(newNtp));
    EXPECT_EQ(m_session->LastError(), QStringLiteral("Ошибка в ответе ..."));
    EXPECT_FALSE(m_session->WriteNtp(QByteArrayView(newNtp).first(29)));

    // Each read names its own failure. Nothing answers, so a short wait
    // will do.
    m_sim.SetSilent(true);
    m_session->SetAnswerTimeout(300);
    const struct {
        const char *name;
        std::function<bool()> read;
        QString text;
    } kFailures[] = {
        {"run mode", [&] { return m_session->ReadRunMode(mode); }, QStringLiteral("Не удалось прочитать режим ...")},
        {"ntp", [&] { return m_session->ReadNtp(ntpBytes); }, QStringLiteral("Не удалось прочитать настройки NTP сервера...")},
        {"project", [&] { return m_session->ReadProjectInfo(infoBytes); },
         QStringLiteral("Не удалось прочитать структуру описания FBD проекта...")},
        {"user table", [&] { return m_session->ReadUserTable(table); }, QStringLiteral("Не удалось прочитать таблицу пользователя...")},
        {"filter", [&] { return m_session->ReadSensorFilter(filterBytes); }, QStringLiteral("Не удалось прочитать фильтрацию и коррекцию...")},
    };
    for (const auto &f : kFailures) {
        SCOPED_TRACE(f.name);
        EXPECT_FALSE(f.read());
        EXPECT_EQ(m_session->LastError(), f.text);
    }
    // The user table read starts from the header word 32.
    EXPECT_EQ(table[0], 32);
    EXPECT_EQ(table[1], 0);
    EXPECT_EQ(table[2], 0);
}

// ---------------------------------------------------------------------------
// Traffic log

TEST_F(TSessionTest, LogLinesOfALinkAndARead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plc.log"));
    m_state->SetLogPath(path);
    m_session->SetLog(true);
    EXPECT_TRUE(QFile::exists(path));
    ASSERT_TRUE(Link());

    QStringList lines = LogLines(path);
    ASSERT_EQ(lines.size(), 99);
    EXPECT_EQ(lines[0], QStringLiteral("Создан TCP клиент"));
    EXPECT_EQ(lines[1], QStringLiteral("Выполняется TCP подключение  к 127.0.11.2"));
    EXPECT_EQ(lines[2], QStringLiteral("Успешное TCP подключение  к 127.0.11.2"));
    EXPECT_EQ(lines[3], QStringLiteral("Чтение HoldingRegisters (3): адрес 0x0400 регистров: 36"));
    EXPECT_EQ(lines[4], QStringLiteral(" Посылаем байт: 12, ждем ответа длиной 81 байт"));
    const QRegularExpression sent(QStringLiteral("^ [0-9A-F]{2} . >  $"));
    const QRegularExpression received(QStringLiteral("^      <  [0-9A-F]{2} .$"));
    for (int i = 5; i < 17; ++i)
        EXPECT_TRUE(sent.match(lines[i]).hasMatch()) << lines[i].toStdString();
    EXPECT_EQ(lines[5 + 7], QStringLiteral(" 03   >  ")); // the function code
    EXPECT_EQ(lines[5 + 9], QStringLiteral(" 00   >  ")); // address 0x0400, low byte
    for (int i = 17; i < 98; ++i)
        EXPECT_TRUE(received.match(lines[i]).hasMatch()) << lines[i].toStdString();
    EXPECT_EQ(lines[98], QStringLiteral("OK"));

    // Log switched off: the session works on, nothing is written.
    m_session->SetLog(false);
    TPlcIoState::TBytes io{};
    EXPECT_TRUE(m_session->ReadIoState(io));
    EXPECT_EQ(LogLines(path).size(), 99);
}

TEST_F(TSessionTest, DeletedLogIsOpenedAgain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plc.log"));
    m_state->SetLogPath(path);
    ASSERT_TRUE(Link());
    m_session->SetLog(true);
    TPlcIoState::TBytes io{};
    ASSERT_TRUE(m_session->ReadIoState(io));
    ASSERT_TRUE(QFile::remove(path));

    ASSERT_TRUE(m_session->ReadIoState(io));
    const QStringList lines = LogLines(path);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("Чтение HoldingRegisters (3): адрес 0x0000 регистров: 41"));
    EXPECT_EQ(lines.last(), QStringLiteral("OK"));

    // The folder moved: the log follows the new path.
    const QString moved = dir.filePath(QStringLiteral("moved/plc.log"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("moved")));
    m_state->SetLogPath(moved);
    m_session->Log(QStringLiteral("Запись"));
    EXPECT_EQ(LogLines(moved), QStringList{QStringLiteral("Запись")});
}

// A session made afresh (the map thread restarted, the controller moved or
// got a new address) logs as the user last asked.
TEST_F(TSessionTest, NewSessionTakesTheLogSwitchFromTheController)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plc.log"));
    m_state->SetLogPath(path);
    m_state->UseLog = true;
    TPlcSession fresh(m_state);
    fresh.SetModbusPort(m_sim.Port());
    fresh.SetAnswerTimeout(kBusyAnswerMs);
    EXPECT_TRUE(fresh.LogOn());
    bool linked = false;
    for (int i = 0; i < 50 && !linked; ++i)
        linked = fresh.UpdateLink();
    ASSERT_TRUE(linked);
    const QStringList lines = LogLines(path);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("Создан TCP клиент"));

    m_state->UseLog = false;
    EXPECT_FALSE(TPlcSession(m_state).LogOn());
}

TEST_F(TSessionTest, NoLogWithoutAFolder)
{
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    m_session->SetLog(true);
    ASSERT_TRUE(Link());
    TPlcIoState::TBytes io{};
    EXPECT_TRUE(m_session->ReadIoState(io));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    QDir::setCurrent(previous);
}

// ---------------------------------------------------------------------------
// Framing, against a peer that sends exactly the bytes a case gives

// A Modbus TCP peer on loopback that answers each whole request with the
// bytes its script makes from it (one send() each, so that they travel in
// one segment), and closes the connection after them when told to.
class TScriptedPeer
{
public:
    struct TReply
    {
        QByteArray bytes;
        bool close = false;
    };
    // request: the whole request frame; index: requests since SetScript.
    using TScript = std::function<TReply(const QByteArray &request, int index)>;

    ~TScriptedPeer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool Start(const QString &host)
    {
        QString why;
        m_listener = SimListenTcp(host, 0, why);
        if (!m_listener.Valid())
            return false;
        m_port = SimLocalPort(m_listener.Get());
        m_thread = std::thread([this] { Serve(); });
        return true;
    }
    quint16 Port() const { return m_port; }
    void SetScript(TScript script)
    {
        std::lock_guard lock(m_mutex);
        m_script = std::move(script);
        m_index = 0;
    }

private:
    struct TConnection
    {
        TSimFd fd;
        QByteArray input;
    };

    // Polls in 10 ms slices that check m_stop; bounded by the destructor.
    void Serve()
    {
        std::vector<TConnection> connections;
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listener.Get(), POLLIN, 0}};
            for (const TConnection &c : connections)
                fds.push_back({c.fd.Get(), POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 10) <= 0)
                continue;
            for (size_t i = 1; i < fds.size(); ++i)
                if (fds[i].revents != 0 && !Read(connections[i - 1]))
                    connections[i - 1].fd.Reset();
            std::erase_if(connections, [](const TConnection &c) { return !c.fd.Valid(); });
            if (fds[0].revents & POLLIN) {
                TSimFd fd(::accept4(m_listener.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
                if (fd.Valid())
                    connections.push_back({std::move(fd), {}});
            }
        }
    }
    // false: the connection is to be closed.
    bool Read(TConnection &c)
    {
        char buffer[512];
        const ssize_t n = ::recv(c.fd.Get(), buffer, sizeof buffer, 0);
        if (n <= 0)
            return n < 0 && errno == EAGAIN;
        c.input.append(buffer, n);
        while (c.input.size() >= 6) {
            const int frame = 6 + Be16(c.input, 4);
            if (c.input.size() < frame)
                break;
            const QByteArray request = c.input.left(frame);
            c.input.remove(0, frame);
            TReply reply;
            {
                std::lock_guard lock(m_mutex);
                if (m_script)
                    reply = m_script(request, m_index++);
            }
            if (!reply.bytes.isEmpty()
                && ::send(c.fd.Get(), reply.bytes.constData(), size_t(reply.bytes.size()), MSG_NOSIGNAL)
                       != reply.bytes.size())
                return false;
            if (reply.close)
                return false;
        }
        return true;
    }

    TSimFd m_listener;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    TScript m_script;
    int m_index = 0;
};

// An answer frame: transaction id, protocol 0, the length, unit 0, the PDU.
QByteArray Frame(quint16 tid, const QByteArray &pdu)
{
    QByteArray out;
    out.append(char(tid >> 8)).append(char(tid)).append(2, '\0');
    out.append(char((pdu.size() + 1) >> 8)).append(char(pdu.size() + 1)).append('\0');
    return out + pdu;
}

class TFramingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_peer.Start(kScriptedHost));
        m_state = std::make_shared<TPlcSharedState>();
        m_state->SetIp(kScriptedHost);
        // Identified already: the link comes up without a request.
        TPlcSharedState::TIdentBytes ident{};
        ident[4] = 1;
        m_state->SetIdent(ident);
        m_session = std::make_unique<TPlcSession>(m_state);
        m_session->SetModbusPort(m_peer.Port());
        m_session->SetAnswerTimeout(kLongAnswerMs);
        m_session->SetStopFlag([this] { return ++m_slices > kSliceBound; });
    }
    bool Link()
    {
        for (int i = 0; i < 50; ++i)
            if (m_session->UpdateLink())
                return true;
        return false;
    }

    static inline const QString kScriptedHost = QStringLiteral("127.0.11.3");
    TScriptedPeer m_peer;
    std::shared_ptr<TPlcSharedState> m_state;
    std::unique_ptr<TPlcSession> m_session;
    int m_slices = 0;
};

// A read of two registers (13 bytes awaited) answered in ways a controller
// or the network can: the answer is the frame of our transaction id, whole
// by its MBAP length; frames of other ids in front of it are dropped; our
// frame of the wrong length or bytes that are no frame end the exchange at
// once. Each case is followed by a plain read that must find the stream in
// step again.
TEST_F(TFramingTest, AnswersAreTakenByTheirMbapLength)
{
    const QByteArray ours = QByteArray::fromHex("030411223344");
    const QByteArray theirs = QByteArray::fromHex("0304AABBCCDD");
    const QString peerClosed = QStringLiteral("Произошла ошибка...Отключение...");
    const QString dataError = QStringLiteral("Ошибка в данных MODBUS ответа...");
    const struct {
        const char *name;
        std::function<TScriptedPeer::TReply(quint16 tid)> reply;
        bool ok;
        QString error;
        quint8 exception;
        bool linkKept;
    } kCases[] = {
        {"ours alone", [&](quint16 tid) { return TScriptedPeer::TReply{Frame(tid, ours)}; }, true, {}, 0, true},
        {"a late answer, then ours, in one segment",
         [&](quint16 tid) { return TScriptedPeer::TReply{Frame(tid - 1, theirs) + Frame(tid, ours)}; }, true, {}, 0,
         true},
        {"a late exception and a late long answer, then ours",
         [&](quint16 tid) {
             return TScriptedPeer::TReply{Frame(tid - 2, QByteArray::fromHex("8302"))
                                          + Frame(tid - 1, QByteArray::fromHex("03F0") + QByteArray(240, 'z'))
                                          + Frame(tid, ours)};
         },
         true, {}, 0, true},
        {"ours, then bytes of no frame",
         [&](quint16 tid) { return TScriptedPeer::TReply{Frame(tid, ours) + QByteArray(5, '\xEE')}; }, true, {}, 0,
         true},
        {"an exception", [&](quint16 tid) { return TScriptedPeer::TReply{Frame(tid, QByteArray::fromHex("8303"))}; },
         false, QStringLiteral("Исключение MODBUS номер: 3"), 3, true},
        {"our frame, shorter than asked",
         [&](quint16 tid) { return TScriptedPeer::TReply{Frame(tid, QByteArray::fromHex("03021122"))}; }, false,
         QStringLiteral("Принято 11 байтов вместо 13"), 0, true},
        {"our frame, longer than asked",
         [&](quint16 tid) { return TScriptedPeer::TReply{Frame(tid, QByteArray::fromHex("0306112233445566"))}; },
         false, QStringLiteral("Принято 15 байтов вместо 13"), 0, true},
        {"protocol id not 0",
         [&](quint16 tid) {
             QByteArray bytes = Frame(tid, ours);
             bytes[3] = 1;
             return TScriptedPeer::TReply{bytes};
         },
         false, dataError, 0, true},
        {"length past the largest frame",
         [&](quint16 tid) {
             QByteArray bytes = Frame(tid, ours);
             bytes[4] = 1;
             return TScriptedPeer::TReply{bytes};
         },
         false, dataError, 0, true},
        {"closed within the header",
         [&](quint16 tid) { return TScriptedPeer::TReply{Frame(tid, ours).left(4), true}; }, false, peerClosed, 0,
         false},
        {"closed within our frame",
         [&](quint16 tid) { return TScriptedPeer::TReply{Frame(tid, ours).left(10), true}; }, false, peerClosed, 0,
         false},
        {"closed within a late answer",
         [&](quint16 tid) { return TScriptedPeer::TReply{Frame(tid - 1, theirs).left(9), true}; }, false, peerClosed,
         0, false},
        {"closed at once", [&](quint16) { return TScriptedPeer::TReply{{}, true}; }, false, peerClosed, 0, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Link());
        // After a broken link the session identifies the controller again:
        // later requests get a plain answer of as many registers as they ask.
        m_peer.SetScript([&](const QByteArray &request, int index) {
            const quint16 tid = Be16(request, 0);
            if (index == 0)
                return c.reply(tid);
            const int count = Be16(request, 10);
            const QByteArray data = QByteArray::fromHex("11223344").leftJustified(2 * count, '\x01');
            return TScriptedPeer::TReply{Frame(tid, QByteArray(1, '\x03') + char(2 * count) + data)};
        });
        std::array<quint8, 4> data{};
        m_slices = 0;
        EXPECT_EQ(m_session->ReadHoldingRegisters(0x10, 2, data), c.ok);
        EXPECT_LE(m_slices, kSliceBound) << "the exchange waited for its time-out";
        if (c.ok)
            EXPECT_EQ(data, (std::array<quint8, 4>{0x11, 0x22, 0x33, 0x44}));
        else
            EXPECT_EQ(m_session->LastError(), c.error);
        EXPECT_EQ(m_session->ExceptionCode(), c.exception);
        EXPECT_EQ(m_session->LinkState() == TPlcSession::kConnected, c.linkKept);

        // The next exchange finds the stream at a frame.
        ASSERT_TRUE(Link());
        data.fill(0);
        EXPECT_TRUE(m_session->ReadHoldingRegisters(0x10, 2, data)) << m_session->LastError().toStdString();
        EXPECT_EQ(data, (std::array<quint8, 4>{0x11, 0x22, 0x33, 0x44}));
    }
}

// ---------------------------------------------------------------------------
// The list

TEST(TPlcSessionList, FindsSharesAndRemoves)
{
    TPlcSessionList list;
    list.SetModbusPort(1502);
    auto a = std::make_shared<TPlcSharedState>();
    a->SetIp(QStringLiteral("127.0.11.20"));
    auto b = std::make_shared<TPlcSharedState>();
    b->SetIp(QStringLiteral("127.0.11.20"));
    auto c = std::make_shared<TPlcSharedState>();
    c->SetIp(QStringLiteral("127.0.11.21"));

    TPlcSession *sa = list.FindOrCreate(a);
    ASSERT_NE(sa, nullptr);
    EXPECT_EQ(sa->ModbusPort(), 1502);
    EXPECT_EQ(list.FindOrCreate(b), sa); // same address text: one session
    TPlcSession *sc = list.FindOrCreate(c);
    EXPECT_NE(sc, sa);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(1), sc);
    EXPECT_EQ(list.Get(2), nullptr);
    EXPECT_EQ(list.Get(-1), nullptr);

    EXPECT_EQ(list.FindByPlc(a.get()), sa);
    EXPECT_EQ(list.FindByPlc(b.get()), nullptr);
    EXPECT_EQ(list.FindByIp(QStringLiteral("127.0.11.21")), sc);
    EXPECT_EQ(list.FindByIp(QStringLiteral("127.0.11.21 ")), nullptr);

    TPlcSession stranger(c);
    list.Remove(&stranger);
    EXPECT_EQ(list.Count(), 2);
    list.Remove(sa);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Get(0), sc);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

} // namespace
