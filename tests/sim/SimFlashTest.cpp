// The simulated controller's flash, driven by a bare POSIX socket client
// (kortest::TRawClient): the program's own Modbus code takes no part, so these tests
// pin the flash commands of the user function 0x68 as the simulator speaks them.

#include "common/RawClient.h"
#include "sim/SimController.h"
#include "sim/SimFlash.h"
#include "sim/SimNet.h"

#include <gtest/gtest.h>

namespace {

const QString kHost = QStringLiteral("127.0.0.5");

using TFlash = TSimFlash;

constexpr uint8_t kClearPictures = TSimController::kCmdClearPicturesFlash;
constexpr uint8_t kWritePictures = TSimController::kCmdWritePicturesFlash;
constexpr uint8_t kClearProgram = TSimController::kCmdClearProgramFlash;
constexpr uint8_t kWriteProgram = TSimController::kCmdWriteProgramFlash;
constexpr uint8_t kReadBlock = TSimController::kCmdReadFlashBlock;
constexpr uint8_t kRestart = TSimController::kCmdRestartFbd;

QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

std::string HexText(const QByteArray &b)
{
    return b.toHex(' ').toStdString();
}

QByteArray Le32(uint32_t v)
{
    QByteArray b;
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}

// A user-function request: transaction id (2 bytes as sent), 0x68, command,
// data. The command form has id 0 and no data; the write form a drawn id.
QByteArray User(uint16_t id, uint8_t command, const QByteArray &data = {})
{
    QByteArray frame;
    frame.append(char(id >> 8));
    frame.append(char(id & 0xFF));
    frame.append(Hex("0000 00"));
    frame.append(char(3 + data.size()));
    frame.append(Hex("00 68"));
    frame.append(char(command));
    frame.append(data);
    return frame;
}

QByteArray WriteBlock(uint16_t id, uint8_t command, uint32_t address, const QByteArray &block)
{
    return User(id, command, Le32(address) + block);
}

QByteArray ReadBlock(uint16_t id, uint32_t address)
{
    return User(id, kReadBlock, Le32(address));
}

// The answer header: id, protocol 0, length d + 3, unit 0, 0x68, command.
QByteArray Head(uint16_t id, uint8_t command, int d)
{
    QByteArray b;
    b.append(char(id >> 8));
    b.append(char(id & 0xFF));
    b.append(Hex("0000 00"));
    b.append(char(d + 3));
    b.append(Hex("00 68"));
    b.append(char(command));
    return b;
}

// The 3-byte answer of the clears, block writes and the restart.
QByteArray Short(uint16_t id, uint8_t command, uint8_t first = 1)
{
    QByteArray b = Head(id, command, 3);
    b.append(char(first));
    b.append(Hex("0000"));
    return b;
}

QByteArray ExceptionAnswer(uint16_t id, uint8_t code)
{
    QByteArray b;
    b.append(char(id >> 8));
    b.append(char(id & 0xFF));
    b.append(Hex("0000 0003 00 e8"));
    b.append(char(code));
    return b;
}

// 128 bytes that differ from block to block and from erased flash.
QByteArray Pattern(int seed)
{
    QByteArray b(TFlash::kBlockSize, '\0');
    for (int k = 0; k < b.size(); ++k)
        b[k] = char((seed * 37 + k * 5) & 0x7F);
    return b;
}

QByteArray Erased(qsizetype size)
{
    return QByteArray(size, char(0xFF));
}

using kortest::TRawClient;

class SimFlashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sim.Start(kHost, 0)) << m_sim.LastError().toStdString();
        ASSERT_EQ(m_client.Connect(kHost, m_sim.Port()), 0);
    }

    // Sends a request and expects exactly this answer (and no byte more:
    // a longer answer shows up as a mismatch of the next exchange).
    void Expect(const QByteArray &request, const QByteArray &want)
    {
        EXPECT_EQ(HexText(m_client.Exchange(request, int(want.size()), 500)), HexText(want));
    }

    TSimController m_sim;
    TSimFlash &m_flash = m_sim.Flash();
    TRawClient m_client;
};

TEST_F(SimFlashTest, ProgramClearedWrittenAndReadBackByteExact)
{
    // Old program bytes that the clear must wipe.
    ASSERT_TRUE(m_flash.SetBytes(TFlash::kProgramBase + 300, "old program"));
    Expect(User(0, kClearProgram), Short(0, kClearProgram));
    EXPECT_EQ(m_flash.Image(TSimFlashRegion::Program), Erased(TFlash::kProgramSize));
    EXPECT_EQ(m_flash.ClearCount(TSimFlashRegion::Program), 1u);
    EXPECT_EQ(m_flash.ClearCount(TSimFlashRegion::Pictures), 0u);

    const uint32_t addresses[3] = {TFlash::kProgramBase, TFlash::kProgramBase + 128, TFlash::kProgramBase + 256};
    for (int i = 0; i < 3; ++i) {
        const uint16_t id = uint16_t(0xBE00 + i);   // echoed as sent, high byte first
        Expect(WriteBlock(id, kWriteProgram, addresses[i], Pattern(i)), Short(id, kWriteProgram));
    }
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QByteArray answer = m_client.Exchange(ReadBlock(0x1234, addresses[i]), 9 + 130);
        ASSERT_EQ(answer.size(), 9 + 130);
        EXPECT_EQ(HexText(answer.left(9)), HexText(Head(0x1234, kReadBlock, 130)));
        EXPECT_EQ(HexText(answer.mid(9, 128)), HexText(Pattern(i)));
    }

    const QByteArray image = m_flash.Image(TSimFlashRegion::Program);
    EXPECT_EQ(image.left(384), Pattern(0) + Pattern(1) + Pattern(2));
    EXPECT_EQ(image.mid(384), Erased(TFlash::kProgramSize - 384)) << "nothing written beyond the blocks";
    EXPECT_EQ(m_flash.WrittenBlocks(), std::vector<uint32_t>(std::begin(addresses), std::end(addresses)));
    const std::vector<TSimFlashOp> ops = {
        {kClearProgram, 0},
        {kWriteProgram, addresses[0]}, {kWriteProgram, addresses[1]}, {kWriteProgram, addresses[2]},
        {kReadBlock, addresses[0]}, {kReadBlock, addresses[1]}, {kReadBlock, addresses[2]},
    };
    EXPECT_EQ(m_flash.Operations(), ops);
    EXPECT_EQ(m_flash.BlockWriteCount(TSimFlashRegion::Program), 3u);
    EXPECT_EQ(m_flash.BlockWriteCount(TSimFlashRegion::Pictures), 0u);
    EXPECT_EQ(m_flash.BlockReadCount(), 3u);
    EXPECT_EQ(m_sim.UserCommandCount(kWriteProgram), 3u);

    m_sim.ResetCounters();
    EXPECT_TRUE(m_flash.Operations().empty());
    EXPECT_EQ(m_flash.ClearCount(TSimFlashRegion::Program), 0u);
    EXPECT_EQ(m_flash.Image(TSimFlashRegion::Program), image) << "counters only; the content stays";
}

TEST_F(SimFlashTest, PicturesAndTheirCheckBlock)
{
    // A CRC left by an earlier write reads back in the check block.
    m_flash.SetPicturesCrc(0x12345678);
    QByteArray check = m_client.Exchange(ReadBlock(0x0101, TFlash::kCheckBlockAddress), 9 + 130);
    ASSERT_EQ(check.size(), 9 + 130);
    EXPECT_EQ(HexText(check.mid(9, 128)), HexText(Erased(124) + Hex("78563412")));
    EXPECT_EQ(m_flash.PicturesCrc(), 0x12345678u);

    // The pictures clear takes the check block with it, the program stays.
    ASSERT_TRUE(m_flash.SetBytes(TFlash::kProgramBase, "program"));
    ASSERT_TRUE(m_flash.SetBytes(TFlash::kPicturesBase + 1000, "picture"));
    Expect(User(0, kClearPictures), Short(0, kClearPictures));
    EXPECT_EQ(m_flash.Image(TSimFlashRegion::Pictures), Erased(TFlash::kPicturesAreaSize));
    EXPECT_EQ(m_flash.PicturesCrc(), 0xFFFFFFFFu);
    EXPECT_EQ(m_flash.Bytes(TFlash::kProgramBase, 7), QByteArray("program"));
    EXPECT_EQ(m_flash.ClearCount(TSimFlashRegion::Pictures), 1u);

    // The first and the last pictures block, then the check block with a CRC.
    const uint32_t last = TFlash::kCheckBlockAddress - 128;
    Expect(WriteBlock(0x2001, kWritePictures, TFlash::kPicturesBase, Pattern(7)), Short(0x2001, kWritePictures));
    Expect(WriteBlock(0x2002, kWritePictures, last, Pattern(8)), Short(0x2002, kWritePictures));
    Expect(WriteBlock(0x2003, kWritePictures, TFlash::kCheckBlockAddress, Erased(124) + Le32(0xA1B2C3D4)),
           Short(0x2003, kWritePictures));
    EXPECT_EQ(m_flash.PicturesCrc(), 0xA1B2C3D4u);
    EXPECT_EQ(m_flash.Bytes(TFlash::kPicturesBase, 128), Pattern(7));
    EXPECT_EQ(m_flash.Bytes(last, 128), Pattern(8));
    const QByteArray image = m_flash.Image(TSimFlashRegion::Pictures);
    EXPECT_EQ(image.mid(128, int(last - TFlash::kPicturesBase) - 128),
              Erased(last - TFlash::kPicturesBase - 128));
    EXPECT_EQ(m_flash.WrittenBlocks(), (std::vector<uint32_t>{TFlash::kPicturesBase, last, TFlash::kCheckBlockAddress}));
    EXPECT_EQ(m_flash.BlockWriteCount(TSimFlashRegion::Pictures), 3u);
}

TEST_F(SimFlashTest, RunModeAndRestart)
{
    EXPECT_EQ(m_sim.RunMode(), 1) << "a controller runs FBD unless told otherwise";
    Expect(User(0, TSimController::kCmdRunMode), Head(0, TSimController::kCmdRunMode, 3) + Hex("010000"));
    m_sim.SetUserBlock(TSimController::kCmdRunMode, Hex("01 0203"));
    m_sim.SetRunMode(0);
    EXPECT_EQ(m_sim.RunMode(), 0);
    Expect(User(0, TSimController::kCmdRunMode), Head(0, TSimController::kCmdRunMode, 3) + Hex("000203"));

    Expect(User(0, kRestart), Short(0, kRestart));
    Expect(User(0, kRestart), Short(0, kRestart));
    EXPECT_EQ(m_flash.RestartCount(), 2u);
    EXPECT_EQ(m_flash.Operations(), (std::vector<TSimFlashOp>{{kRestart, 0}, {kRestart, 0}}));
    EXPECT_EQ(m_flash.Image(TSimFlashRegion::Program), Erased(TFlash::kProgramSize)) << "a restart writes nothing";
}

// Every request that does not name a whole block of its own region, or that
// carries the wrong amount of data, is refused and leaves the flash as it was.
TEST_F(SimFlashTest, RefusedRequestsChangeNothing)
{
    const QByteArray block = Pattern(1);
    const struct {
        const char *name;
        QByteArray request;
        uint8_t code;
    } kCases[] = {
        {"program block past the region", WriteBlock(0x0A01, kWriteProgram, TFlash::kProgramBase + 0x3F00, block), 2},
        {"program block before the region", WriteBlock(0x0A02, kWriteProgram, TFlash::kProgramBase - 128, block), 2},
        {"program block off the boundary", WriteBlock(0x0A03, kWriteProgram, TFlash::kProgramBase + 1, block), 2},
        {"program command on the pictures", WriteBlock(0x0A04, kWriteProgram, TFlash::kPicturesBase, block), 2},
        {"pictures command on the program", WriteBlock(0x0A05, kWritePictures, TFlash::kProgramBase, block), 2},
        {"pictures block past the check block", WriteBlock(0x0A06, kWritePictures, 0x08100000, block), 2},
        {"pictures block across the end", WriteBlock(0x0A07, kWritePictures, TFlash::kCheckBlockAddress + 64, block), 2},
        {"address that wraps round", WriteBlock(0x0A08, kWritePictures, 0xFFFFFF80, block), 2},
        {"read outside both regions", ReadBlock(0x0A09, 0x08000000), 2},
        {"read off the boundary", ReadBlock(0x0A0A, TFlash::kProgramBase + 4), 2},
        {"read across the program's end", ReadBlock(0x0A0B, TFlash::kProgramBase + 0x3F00 - 64), 2},
        {"block of 127 bytes", WriteBlock(0x0A0C, kWriteProgram, TFlash::kProgramBase, block.left(127)), 3},
        {"block of 129 bytes", WriteBlock(0x0A0D, kWriteProgram, TFlash::kProgramBase, block + "x"), 3},
        {"read with a 5-byte address", User(0x0A0E, kReadBlock, Le32(TFlash::kProgramBase) + "x"), 3},
        {"clear with data", User(0, kClearProgram, "x"), 3},
        {"restart with data", User(0, kRestart, "x"), 3},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const uint16_t id = uint16_t((uint8_t(c.request[0]) << 8) | uint8_t(c.request[1]));
        Expect(c.request, ExceptionAnswer(id, c.code));
    }
    EXPECT_TRUE(m_flash.Operations().empty());
    EXPECT_EQ(m_flash.RestartCount(), 0u);
    EXPECT_EQ(m_flash.Image(TSimFlashRegion::Program), Erased(TFlash::kProgramSize));
    EXPECT_EQ(m_flash.Image(TSimFlashRegion::Pictures), Erased(TFlash::kPicturesAreaSize));

    // The last block of each region is still a block of it.
    const uint32_t lastProgram = TFlash::kProgramBase + 0x3F00 - 128;
    Expect(WriteBlock(0x0B01, kWriteProgram, lastProgram, block), Short(0x0B01, kWriteProgram));
    Expect(WriteBlock(0x0B02, kWritePictures, TFlash::kCheckBlockAddress, block), Short(0x0B02, kWritePictures));
    EXPECT_EQ(m_flash.Bytes(lastProgram, 128), block);
    EXPECT_TRUE(m_flash.Bytes(lastProgram, 129).isEmpty()) << "Bytes stays inside a region too";
    EXPECT_FALSE(m_flash.SetBytes(TFlash::kPicturesBase + TFlash::kPicturesAreaSize - 1, "ab"));
}

// A controller that reports a failed write, or answers with an exception,
// stores nothing; the fault switches work per flash command.
TEST_F(SimFlashTest, FailedWritesStoreNothing)
{
    const QByteArray block = Pattern(3);
    m_sim.SetWriteResult(0);
    Expect(WriteBlock(0x5151, kWriteProgram, TFlash::kProgramBase, block), Short(0x5151, kWriteProgram, 0));
    EXPECT_EQ(m_flash.Bytes(TFlash::kProgramBase, 128), Erased(128));
    EXPECT_TRUE(m_flash.WrittenBlocks().empty());
    m_sim.SetWriteResult(1);

    m_sim.SetFaultFilter(TSimController::kUserFunction, kWriteProgram);
    m_sim.SetException(4);
    Expect(WriteBlock(0x5152, kWriteProgram, TFlash::kProgramBase, block), ExceptionAnswer(0x5152, 4));
    EXPECT_EQ(m_flash.Bytes(TFlash::kProgramBase, 128), Erased(128));
    Expect(User(0, kClearProgram), Short(0, kClearProgram));   // other commands are served as usual
    EXPECT_EQ(m_sim.UserCommandCount(kWriteProgram), 2u) << "every request counted by the controller";
    EXPECT_EQ(m_flash.BlockWriteCount(TSimFlashRegion::Program), 0u) << "no block carried out";

    // A lost answer: the controller restarted, the client hears nothing.
    m_sim.ClearFaults();
    m_sim.SetFaultFilter(TSimController::kUserFunction, kRestart);
    m_sim.SetSilent(true);
    EXPECT_TRUE(m_client.Exchange(User(0, kRestart), 1, 100).isEmpty());
    EXPECT_EQ(m_flash.RestartCount(), 1u);
}

} // namespace
