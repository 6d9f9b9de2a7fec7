// Writing a compiled FBD program into a simulated controller's flash through
// the map thread: blocks, progress messages, the pictures check block, abort,
// stop, and every way the write can end early.

#include <gtest/gtest.h>

#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "plc/Fbdfile.h"
#include "plc/Ufprogress.h"
#include "plc/Umapthread.h"
#include "plc/Workerresults.h"
#include "shell/Codepage.h"
#include "sim/SimController.h"
#include "sim/SimNet.h"

#include <QObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard();

constexpr int kCycleMs = 40;
constexpr quint32 kProgramBase = TSimFlash::kProgramBase;
constexpr quint32 kPicturesBase = TSimFlash::kPicturesBase;
constexpr quint32 kCheckBlock = TSimFlash::kCheckBlockAddress;

// ---------------------------------------------------------------------------
// Program files, built byte by byte: "fbdbin", then segments of
// type (u32), length (u32), data.

QByteArray Le32Bytes(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (8 * i));
    return b;
}

QByteArray Segment(quint32 type, const QByteArray &data)
{
    return Le32Bytes(type) + Le32Bytes(quint32(data.size())) + data;
}

QByteArray FbdBin(const QByteArray &program, const QByteArray *pictures = nullptr)
{
    QByteArray file("fbdbin");
    if (pictures)
        file += Segment(1, *pictures);
    file += Segment(0, program);
    return file;
}

// Bytes that never look like erased flash and differ from block to block.
QByteArray Pattern(int size, int seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + seed + i / 128) % 251);
    return b;
}

// The controller's pictures CRC, computed here on its own: the reflected
// CRC-32 register (0xEDB88320, preset 0xFFFFFFFF, no final inversion).
quint32 CrcRegister(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

quint32 PicturesCrc(const QByteArray &pictures)
{
    return CrcRegister(pictures + QByteArray(0x5FFFC - pictures.size(), char(0xFF)));
}

bool AllErased(const QByteArray &bytes)
{
    return bytes.count(char(0xFF)) == bytes.size();
}

// ---------------------------------------------------------------------------

struct TProgress
{
    int Phase = 0;
    quint32 Value = 0;
    QString Text;
};

// The program-write messages as the user interface gets them (through
// TWorkerResults, batch by batch), each handed on to the progress panel
// when there is one.
class TProgressLog : public TProgramWriteProgress
{
public:
    std::vector<TProgress> messages;
    QPointer<TPanelProgress> panel;

    void OnProgramWriteProgress(int phase, quint32 value, const QString &errorText) override
    {
        messages.push_back({phase, value, errorText});
        if (panel)
            panel->OnProgramWriteProgress(phase, value, errorText);
    }
};

// The parameter boxes: the last value each id was given.
class TParamValues : public TParamValueReceiver
{
public:
    std::map<std::int32_t, float> floats;

    void SetParamFloatById(std::int32_t id, float value) override { floats[id] = value; }
    void SetParamCVarRawById(std::int32_t, quint32) override {}
    void SetParamLmrRawById(std::int32_t, quint32) override {}
    void SetParamDoubleById(std::int32_t, double) override {}
    void SetParamTextById(std::int32_t, const QString &) override {}
    void SetParamUnknownById(std::int32_t) override {}
    void RelinkControlPoints(TPlc *, const TControlPointList &) override {}
    void RelinkSetPoints(TPlc *, const TSetPointList &) override {}
};

class TOneThread : public TMapThreadFinder
{
public:
    std::uint64_t plcId = 0;
    TMapThread *thread = nullptr;
    TMapThread *FindMapThreadByPlcId(std::uint64_t id) override { return id == plcId ? thread : nullptr; }
};

class TProgramWriteTest : public ::testing::Test
{
protected:
    static constexpr const char *kHost = "127.0.23.7";

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_sim = std::make_unique<TSimController>(TSimKind::Fbd);
        ASSERT_TRUE(m_sim->Start(QString::fromLatin1(kHost), 0)) << m_sim->LastError().toStdString();
        m_state = std::make_shared<TPlcSharedState>();
        m_state->SetIp(QString::fromLatin1(kHost));
        m_state->Type = 0;
        m_thread.SetModbusPort(m_sim->Port());
        m_thread.SetCycleTime(kCycleMs);
        // The controller's default 20 ms answer time is too short for a
        // sanitized build on a loaded machine; these tests are not about it.
        m_thread.AddPlc(m_state)->SetAnswerTimeout(200);
        QObject::connect(&m_thread, &TMapThread::OnPlcPolled, &m_receiver,
                         [this](quint64, bool ok, const QByteArray &) { m_okPolls += ok; }, Qt::QueuedConnection);
        // The messages reach the log as in the program: batched, through
        // TWorkerResults. Which controller each is for is checked one by one.
        m_results.SetProgressReceiver(&m_log);
        m_results.SetParamReceiver(&m_params);
        m_results.Connect(&m_thread);
        QObject::connect(&m_thread, &TMapThread::OnWorkerMessage, &m_receiver,
                         [this](quint64 id, int message, qint32, const TWorkerValue &) {
                             if (message == WM_FBD_WRITE_PROGRESS) {
                                 EXPECT_EQ(id, m_state->Id());
                             }
                         },
                         Qt::QueuedConnection);
        m_thread.start();
        WaitReachable();
    }
    void TearDown() override { m_thread.Stop(); }

    // Waits for a poll that reached the controller (after a broken link too).
    void WaitReachable()
    {
        const int seen = m_okPolls;
        ASSERT_TRUE(kortest::WaitUntil([&] { return m_okPolls > seen; }));
    }

    QString WriteFile(const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("scheme.fbdbin"));
        EXPECT_TRUE(kortest::WriteAll(path, bytes));
        return path;
    }

    bool Ended() const { return !m_progress.empty() && m_progress.back().Phase == kProgramWriteEnd; }

    // Queues the write of path and waits for its end message; the task is
    // finished (the queue takes the next write) when this returns.
    TProgress RunWrite(const QString &path, std::chrono::milliseconds timeout = 30000ms)
    {
        m_progress.clear();
        EXPECT_TRUE(m_thread.Tasks().AddWriteProgram(m_state, path)) << m_thread.Tasks().LastError().toStdString();
        EXPECT_TRUE(kortest::WaitUntil([&] { return Ended(); }, timeout));
        EXPECT_TRUE(kortest::WaitUntil([&] { return !m_thread.Tasks().IsProgramWriteOutstanding(); }));
        return m_progress.empty() ? TProgress{-1, 0, {}} : m_progress.back();
    }

    // The messages must be: start(total), progress 1..total, end(ok).
    void ExpectCompleteRun(quint32 total)
    {
        ASSERT_EQ(m_progress.size(), size_t(total) + 2);
        EXPECT_EQ(m_progress.front().Phase, kProgramWriteStart);
        EXPECT_EQ(m_progress.front().Value, total);
        for (quint32 n = 1; n <= total; ++n) {
            EXPECT_EQ(m_progress[n].Phase, kProgramWriteProgress);
            EXPECT_EQ(m_progress[n].Value, n);
        }
        EXPECT_EQ(m_progress.back().Phase, kProgramWriteEnd);
        EXPECT_EQ(m_progress.back().Value, 1u) << m_progress.back().Text.toStdString();
        EXPECT_TRUE(m_progress.back().Text.isEmpty());
    }

    int PhaseCount(int phase) const
    {
        int n = 0;
        for (const TProgress &p : m_progress)
            n += p.Phase == phase;
        return n;
    }

    // Requests of a user command since the last Reset. Counted from a
    // baseline: the controller's own counter reset races with its server
    // thread over the last request it keeps.
    quint32 Commands(quint8 command) const { return m_sim->UserCommandCount(command) - m_base[command]; }

    quint32 FlashCommandsSeen() const
    {
        quint32 n = 0;
        for (quint8 c : {192, 193, 208, 209, 210, 212})
            n += Commands(c);
        return n;
    }

    void Reset()
    {
        m_sim->ClearFaults();
        m_sim->SetWriteResult(1);
        m_sim->Flash().Erase();
        m_sim->Flash().ResetCounters();
        for (int c = 0; c < 256; ++c)
            m_base[size_t(c)] = m_sim->UserCommandCount(quint8(c));
        m_progress.clear();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<TSimController> m_sim;
    std::shared_ptr<TPlcSharedState> m_state;
    TMapThread m_thread;
    QObject m_receiver;
    int m_okPolls = 0;
    TProgressLog m_log;
    std::vector<TProgress> &m_progress = m_log.messages;
    TParamValues m_params;
    TWorkerResults m_results;
    std::array<quint32, 256> m_base{};
};

// ---------------------------------------------------------------------------
// Complete writes

TEST_F(TProgramWriteTest, ProgramAloneIsWrittenBlockByBlockPaddedWithErasedFlash)
{
    const struct { const char *name; int size; quint32 blocks; } kCases[] = {
        {"one byte", 1, 1},
        {"exactly two blocks: no empty third", 256, 2},
        {"300 bytes: last block 44 bytes and 84 of 0xFF", 300, 3},
        {"largest program", 0x3F00, 126},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        Reset();
        // Old content the clear must erase: padding shows as 0xFF only when
        // the writer pads with 0xFF.
        ASSERT_TRUE(m_sim->Flash().SetBytes(kProgramBase, QByteArray(0x3F00, '\x11')));
        const QByteArray program = Pattern(c.size, c.size);
        RunWrite(WriteFile(FbdBin(program)));
        ExpectCompleteRun(c.blocks);

        std::vector<TSimFlashOp> want{{TSimFlash::kCmdClearProgram, 0}};
        for (quint32 i = 0; i < c.blocks; ++i)
            want.push_back({TSimFlash::kCmdWriteProgram, kProgramBase + 128 * i});
        want.push_back({TSimFlash::kCmdRestart, 0});
        EXPECT_EQ(m_sim->Flash().Operations(), want);
        EXPECT_EQ(Commands(TSimController::kCmdRunMode), 1u);
        EXPECT_EQ(Commands(TSimController::kCmdReadFlashBlock), 0u) << "no pictures, no check block";

        const QByteArray image = m_sim->Flash().Image(TSimFlashRegion::Program);
        EXPECT_EQ(image.first(c.size), program);
        EXPECT_TRUE(AllErased(image.mid(c.size))) << "padding and the rest of the region";
    }
}

TEST_F(TProgramWriteTest, PicturesTheirCheckBlockThenTheProgram)
{
    const QByteArray pictures = Pattern(129, 3);
    const QByteArray program = Pattern(128, 9);
    RunWrite(WriteFile(FbdBin(program, &pictures)));
    ExpectCompleteRun(3);

    const std::vector<TSimFlashOp> want{
        {TSimFlash::kCmdReadBlock, kCheckBlock},         {TSimFlash::kCmdClearPictures, 0},
        {TSimFlash::kCmdWritePictures, kPicturesBase},   {TSimFlash::kCmdWritePictures, kPicturesBase + 128},
        {TSimFlash::kCmdWritePictures, kCheckBlock},     {TSimFlash::kCmdClearProgram, 0},
        {TSimFlash::kCmdWriteProgram, kProgramBase},     {TSimFlash::kCmdRestart, 0},
    };
    EXPECT_EQ(m_sim->Flash().Operations(), want);

    const TSimFlash &flash = m_sim->Flash();
    EXPECT_EQ(flash.Bytes(kPicturesBase, 129), pictures);
    EXPECT_TRUE(AllErased(flash.Bytes(kPicturesBase + 129, 127)));
    const QByteArray check = flash.Bytes(kCheckBlock, 128);
    EXPECT_TRUE(AllErased(check.first(124)));
    EXPECT_EQ(check.mid(124), Le32Bytes(PicturesCrc(pictures)));
    // The CRC describes the flash exactly as it now stands.
    EXPECT_EQ(flash.PicturesCrc(), CrcRegister(flash.Bytes(kPicturesBase, 0x5FFFC)));
    EXPECT_EQ(flash.Image(TSimFlashRegion::Program).first(128), program);
}

TEST_F(TProgramWriteTest, SamePicturesCrcSkipsTheClearButWritesThePictures)
{
    const QByteArray pictures = Pattern(200, 5);
    const QByteArray program = Pattern(10, 1);
    ASSERT_TRUE(m_sim->Flash().SetBytes(kPicturesBase, QByteArray(256, '\x22')));
    m_sim->Flash().SetPicturesCrc(PicturesCrc(pictures));

    RunWrite(WriteFile(FbdBin(program, &pictures)));
    ExpectCompleteRun(3);
    EXPECT_EQ(m_sim->Flash().ClearCount(TSimFlashRegion::Pictures), 0u);
    EXPECT_EQ(m_sim->Flash().BlockWriteCount(TSimFlashRegion::Pictures), 3u) << "two blocks and the check block";
    EXPECT_EQ(m_sim->Flash().Bytes(kPicturesBase, 200), pictures);
    EXPECT_TRUE(AllErased(m_sim->Flash().Bytes(kPicturesBase + 200, 56)));
    EXPECT_EQ(m_sim->Flash().RestartCount(), 1u);
}

// ---------------------------------------------------------------------------
// Writes that end early: always one end message with failure and a text

TEST_F(TProgramWriteTest, FileErrorsEndWithTheirTextBeforeAnythingIsSent)
{
    QByteArray truncated("fbdbin");
    truncated += Le32Bytes(0) + Le32Bytes(300) + Pattern(100, 0);
    QByteArray twoSettings = FbdBin(Pattern(10, 0)) + Segment(2, "a") + Segment(2, "b");
    const QByteArray noProgram = QByteArray("fbdbin") + Segment(1, Pattern(10, 0));

    const struct { const char *name; QByteArray bytes; bool create; TFbdBinError code; } kCases[] = {
        {"no file", {}, false, fbeNoFile},
        {"wrong magic", "fbdbix" + Segment(0, "x"), true, fbeBadFile},
        {"segment cut short", truncated, true, fbeBadFile},
        {"program too long", FbdBin(Pattern(0x3F01, 0)), true, fbeProgramTooLong},
        {"two settings segments", twoSettings, true, fbeSettingsTwice},
        {"no program segment", noProgram, true, fbeNoProgram},
        {"empty program segment", FbdBin({}), true, fbeNoProgram},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        Reset();
        const QString path = c.create ? WriteFile(c.bytes) : m_dir.filePath(QStringLiteral("missing.fbdbin"));
        const TProgress end = RunWrite(path);
        ASSERT_EQ(m_progress.size(), 1u) << "only the end message";
        EXPECT_EQ(end.Phase, kProgramWriteEnd);
        EXPECT_EQ(end.Value, 0u);
        EXPECT_EQ(end.Text, GetFbdBinErrorText(c.code));
        EXPECT_EQ(Commands(TSimController::kCmdRunMode), 0u);
        EXPECT_EQ(FlashCommandsSeen(), 0u);
    }
}

TEST_F(TProgramWriteTest, RunModeNotFbdOrUnreadableSendsNoFlashCommandAndIsLogged)
{
    const QString logPath = m_dir.filePath(QStringLiteral("plc.log"));
    m_state->SetLogPath(logPath);
    ASSERT_TRUE(m_thread.Tasks().AddSetLog(m_state, true));
    const QString path = WriteFile(FbdBin(Pattern(300, 0)));

    m_sim->SetRunMode(0);
    TProgress end = RunWrite(path);
    ASSERT_EQ(m_progress.size(), 1u);
    EXPECT_EQ(end.Value, 0u);
    EXPECT_EQ(end.Text, QStringLiteral("Korvel PLC не находится в режиме FBD ..."));
    EXPECT_EQ(FlashCommandsSeen(), 0u);

    // The controller drops the link in the middle of the run mode answer.
    Reset();
    m_sim->SetRunMode(1);
    m_sim->SetFaultFilter(TSimController::kUserFunction, TSimController::kCmdRunMode);
    m_sim->SetCloseMidFrame(true);
    end = RunWrite(path);
    ASSERT_EQ(m_progress.size(), 1u);
    EXPECT_EQ(end.Value, 0u);
    EXPECT_EQ(end.Text, QStringLiteral("Невозможно прочитать режим работы Korvel PLC ..."));
    EXPECT_EQ(FlashCommandsSeen(), 0u);

    const QString log = AnsiToString(kortest::ReadAll(logPath));
    EXPECT_TRUE(log.contains(QStringLiteral("ОШИБКА: Korvel PLC не находится в режиме FBD ..."))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("ОШИБКА: Невозможно прочитать режим работы Korvel PLC ...")));
}

// A failed flash command ends the write there, with the session's text; the
// program is never restarted after a failure. A controller that drops the
// link in the middle of its answer may have carried the command out: the
// block or the restart counts in its flash all the same.
TEST_F(TProgramWriteTest, FailedFlashCommandEndsTheWriteWithItsText)
{
    const QByteArray pictures = Pattern(129, 3);
    const QString path = WriteFile(FbdBin(Pattern(300, 4), &pictures));
    enum TFault { CloseMidFrame, RefuseBlock };
    const struct {
        const char *name;
        quint8 command;
        TFault fault;
        QString text;
        quint32 progress;        // progress messages before the failure
        quint32 picturesWritten; // blocks stored by 193, the check block included
        quint32 programWritten;
        quint32 restarts;
    } kCases[] = {
        {"check block read", 210, CloseMidFrame, QStringLiteral("Произошла ошибка...Отключение..."), 0, 0, 0, 0},
        {"pictures clear", 192, CloseMidFrame, QStringLiteral("Не удалось очистить FLASHpic ..."), 0, 0, 0, 0},
        {"pictures block refused", 193, RefuseBlock, QStringLiteral("Ошибка в ответе ..."), 0, 0, 0, 0},
        {"program clear", 208, CloseMidFrame, QStringLiteral("Не удалось очистить FLASH ..."), 2, 3, 0, 0},
        {"program block", 209, CloseMidFrame, QStringLiteral("Произошла ошибка...Отключение..."), 2, 3, 1, 0},
        {"restart", 212, CloseMidFrame, QStringLiteral("Не удалось перезапустить FBD ..."), 5, 3, 3, 1},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        Reset();
        WaitReachable();
        m_sim->SetFaultFilter(TSimController::kUserFunction, c.command);
        if (c.fault == CloseMidFrame)
            m_sim->SetCloseMidFrame(true);
        else
            m_sim->SetWriteResult(0);

        const TProgress end = RunWrite(path);
        EXPECT_EQ(end.Value, 0u);
        EXPECT_EQ(end.Text, c.text);
        ASSERT_FALSE(m_progress.empty());
        EXPECT_EQ(m_progress.front().Phase, kProgramWriteStart);
        EXPECT_EQ(m_progress.front().Value, 5u);
        EXPECT_EQ(quint32(PhaseCount(kProgramWriteProgress)), c.progress);
        EXPECT_EQ(PhaseCount(kProgramWriteEnd), 1);
        EXPECT_EQ(m_sim->Flash().BlockWriteCount(TSimFlashRegion::Pictures), c.picturesWritten);
        EXPECT_EQ(m_sim->Flash().BlockWriteCount(TSimFlashRegion::Program), c.programWritten);
        EXPECT_EQ(m_sim->Flash().RestartCount(), c.restarts);
        EXPECT_EQ(Commands(TSimController::kCmdRestartFbd), c.restarts);
    }
}

// The end of a failed write reaches the user interface in one batch with the
// results posted after it. The failure box opens only once the whole batch
// is applied: the value read after the failed write is already in its
// parameter box then. A box opened in the middle would let newer batches in
// under it and apply the rest of its own, older one after OK.
TEST_F(TProgramWriteTest, TheFailureBoxOpensAfterTheRestOfItsBatchIsApplied)
{
    kortest::TFakeDialogs dialogs;
    QWidget main;
    auto *panel = new TPanelProgress(&main);
    TOneThread finder;
    finder.plcId = m_state->Id();
    finder.thread = &m_thread;
    panel->SetMapThreadFinder(&finder);
    panel->SetWritingPlc(m_state->Id());
    m_log.panel = panel;
    main.show();
    m_sim->SetFloat(quint16(0x2000 + 2 * 5), 3.75f);  // control point 5

    // What the user would see behind the box.
    bool boxOpened = false;
    std::map<std::int32_t, float> valuesAtBox;
    bool panelShownAtBox = true;
    dialogs.inMessage = [&](const kortest::TFakeDialogs::TCall &) {
        boxOpened = true;
        valuesAtBox = m_params.floats;
        panelShownAtBox = panel->isVisible();
    };

    // No file: the write ends at once with a failure, and the read queued
    // behind it posts its value next. The test's thread takes no event until
    // both have been posted, so they travel in one batch.
    TMapTaskQueue &tasks = m_thread.Tasks();
    ASSERT_TRUE(tasks.AddWriteProgram(m_state, m_dir.filePath(QStringLiteral("missing.fbdbin"))));
    ASSERT_TRUE(tasks.AddReadParamControlPoint(m_state, 77, 5));
    const auto start = TClock::now();
    while ((tasks.IsProgramWriteOutstanding() || tasks.IsReadOutstanding(tkReadParamControlPoint, 77))
           && TClock::now() - start < 10s)
        std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(tasks.IsReadOutstanding(tkReadParamControlPoint, 77));
    EXPECT_TRUE(m_params.floats.empty()) << "nothing applied before the batch is taken";

    ASSERT_TRUE(kortest::WaitUntil([&] { return boxOpened; }));
    ASSERT_EQ(m_progress.size(), 1u);
    EXPECT_EQ(m_progress.back().Phase, kProgramWriteEnd);
    EXPECT_EQ(m_progress.back().Value, 0u);
    EXPECT_EQ(valuesAtBox, (std::map<std::int32_t, float>{{77, 3.75f}}))
        << "the value behind the failure in its batch is in its box before the box opens";
    EXPECT_FALSE(panelShownAtBox);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, kortest::TFakeDialogs::TKind::MessageError);
    EXPECT_EQ(dialogs.calls[0].text,
              QStringLiteral("При записи программы произошла ошибка:\n") + GetFbdBinErrorText(fbeNoFile));
    EXPECT_EQ(dialogs.calls[0].owner, &main);
}

// "Прервать" while the pictures go out: no further block, no program clear,
// no restart, an end with failure. A second write is refused meanwhile.
TEST_F(TProgramWriteTest, AbortDuringThePicturesStopsBeforeTheProgram)
{
    // Long enough (40 blocks of 50 ms) that a slow test loop still aborts it
    // midway.
    constexpr int kPictureBlocks = 40;
    const QByteArray pictures = Pattern(kPictureBlocks * 128, 6);
    const QString path = WriteFile(FbdBin(Pattern(300, 7), &pictures));
    m_sim->SetFaultFilter(TSimController::kUserFunction, TSimController::kCmdWritePicturesFlash);
    m_sim->SetLateMs(50);

    m_progress.clear();
    ASSERT_TRUE(m_thread.Tasks().AddWriteProgram(m_state, path));
    ASSERT_TRUE(kortest::WaitUntil([&] { return PhaseCount(kProgramWriteProgress) >= 1; }));
    EXPECT_FALSE(m_thread.Tasks().AddWriteProgram(m_state, path)) << "one write at a time";
    m_thread.SetAbort();
    ASSERT_TRUE(kortest::WaitUntil([&] { return Ended(); }));
    ASSERT_TRUE(kortest::WaitUntil([&] { return !m_thread.Tasks().IsProgramWriteOutstanding(); }));

    EXPECT_EQ(m_progress.back().Value, 0u);
    EXPECT_EQ(m_progress.back().Text, QStringLiteral("Операция прервана..."));
    EXPECT_LT(m_sim->Flash().BlockWriteCount(TSimFlashRegion::Pictures), quint32(kPictureBlocks));
    EXPECT_EQ(m_sim->Flash().ClearCount(TSimFlashRegion::Program), 0u);
    EXPECT_EQ(m_sim->Flash().BlockWriteCount(TSimFlashRegion::Program), 0u);
    EXPECT_EQ(m_sim->Flash().RestartCount(), 0u);
    EXPECT_EQ(Commands(TSimController::kCmdWriteProgramFlash), 0u);

    // The next write is accepted and runs in full.
    m_sim->ClearFaults();
    RunWrite(path);
    EXPECT_EQ(m_progress.back().Value, 1u);
}

TEST_F(TProgramWriteTest, StopDuringAWriteReturnsWithinASlice)
{
    const QString path = WriteFile(FbdBin(Pattern(300, 8)));
    // The controller takes its time over every program block.
    m_sim->SetFaultFilter(TSimController::kUserFunction, TSimController::kCmdWriteProgramFlash);
    m_sim->SetLateMs(3000);
    ASSERT_TRUE(m_thread.Tasks().AddWriteProgram(m_state, path));
    ASSERT_TRUE(kortest::WaitUntil(
        [&] { return Commands(TSimController::kCmdWriteProgramFlash) >= 1; }));

    const auto start = TClock::now();
    m_thread.Stop();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count(), 100);

    // Its end was told, as a failure; the program was not restarted.
    ASSERT_TRUE(kortest::WaitUntil([&] { return Ended(); }));
    EXPECT_EQ(m_progress.back().Value, 0u);
    EXPECT_EQ(m_progress.back().Text, QStringLiteral("Операция прервана..."));
    EXPECT_EQ(PhaseCount(kProgramWriteProgress), 0);
    EXPECT_EQ(m_sim->Flash().RestartCount(), 0u);
}

} // namespace
