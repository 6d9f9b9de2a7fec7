/*
 * Checks that each fault the simulated network-variable peer can inject yields a datagram that the
 * receiver's walk, WalkNetVarDatagram, classifies as the fault's name says. It also checks that
 * the peer's own parser agrees on which datagrams are well-formed, that the korsim
 * network-variable options accept and reject the right values, and that a peer refuses to start on
 * a non-loopback address. The peer is set up once and only its fault changes between cases.
 */
#include <gtest/gtest.h>

#include "params/Netvarpacket.h"
#include "sim/SimNetVar.h"

// The peer's datagrams, each fault switch included, as the program's walk
// reads them: the two sides were written apart and must agree.
TEST(SimNetVar, FaultSwitchesGiveTheDatagramsTheyName)
{
    // Each row is one fault: the packets and entries the walk must accept, and the text of its
    // last report line.
    const struct
    {
        TSimNetVarFault fault;
        int accepted;
        int entries;
        // Empty string means no report is expected at all: the Empty fault leaves Reports empty.
        const char *lastReport;
    } cases[] = {
        {TSimNetVarFault::None, 1, 3, "  Переменная 3:300"},
        {TSimNetVarFault::WrongGroup, 0, 0, "  Несовпала группа: 2"},
        {TSimNetVarFault::BadSignature, 0, 0, "  Ошибка подписи пакета ..."},
        {TSimNetVarFault::OverrunLength, 0, 0, "  Ошибка длины ..."},
        {TSimNetVarFault::ShortLength, 0, 0, "  Ошибка длины ..."},
        {TSimNetVarFault::Empty, 0, 0, ""},
        {TSimNetVarFault::TrailingGarbage, 1, 3, "  Неизвестный пакет отброшен ..."},
        {TSimNetVarFault::TwoPackets, 2, 3, "  Переменная 3:300"},
    };
    // Group 1 and serial 1000001 match the walk's group argument and the serial checked on every
    // delivered entry.
    TSimNetVarPeer peer;
    peer.SetGroup(1);
    peer.SetSerial(1000001);
    peer.SetEntries({{1, 100}, {2, 200}, {3, 300}});
    for (const auto &c : cases) {
        SCOPED_TRACE(SimNetVarFaultName(c.fault).toStdString());
        TSimNetVarFault parsed{};
        // The fault's name must parse back to the same fault, so the command-line spelling and the
        // enum stay in step.
        ASSERT_TRUE(SimParseNetVarFault(SimNetVarFaultName(c.fault), parsed));
        EXPECT_EQ(parsed, c.fault);
        peer.SetFault(c.fault);
        const QByteArray datagram = peer.Datagram();
        TNetVarWalkResult r;
        // Receiver group 1, not any group, with reports, so the group filter and the report texts
        // are both exercised.
        WalkNetVarDatagram(datagram, 1, false, true, r);
        EXPECT_EQ(r.AcceptedPackets, c.accepted);
        EXPECT_EQ(int(r.Entries.size()), c.entries);
        for (const TNetVarDelivered &e : r.Entries)
            EXPECT_EQ(e.Serial, 1000001u);
        // With an empty Reports, value(-1) gives an empty QString, which is what the Empty row
        // expects.
        EXPECT_EQ(r.Reports.value(r.Reports.size() - 1), QString::fromUtf8(c.lastReport));
        // The peer's own reading agrees on what is clean.
        std::vector<TSimNetVarPacket> packets;
        QString why;
        // WrongGroup is well-formed and only the walk's group filter rejects it. TrailingGarbage
        // fails the peer's parse even though the walk still accepts its first packet.
        EXPECT_EQ(SimParseNetVarDatagram(datagram, packets, why),
                  c.fault == TSimNetVarFault::None || c.fault == TSimNetVarFault::TwoPackets
                      || c.fault == TSimNetVarFault::WrongGroup);
    }
}

// taken is 1 when the option and its value were used, -1 when the value was rejected, and 0 when
// the option is not a network-variable one, as with --port.
TEST(SimNetVar, KorsimOptions)
{
    const struct
    {
        const char *option, *value;
        int taken;
    } cases[] = {
        {"--nv-port", "3302", 1},   {"--nv-port", "0", -1},      {"--nv-group", "65535", 1},
        {"--nv-group", "65536", -1}, {"--nv-serial", "25599999", 1}, {"--nv-entries", "65", -1},
        {"--nv-period", "5", -1},   {"--nv-listen", "4000", 1},  {"--nv-fault", "two", 1},
        {"--nv-fault", "late", -1}, {"--port", "502", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.value);
        TSimNetVarOptions o;
        QString why;
        EXPECT_EQ(SimParseNetVarOption(QString::fromLatin1(c.option), QString::fromLatin1(c.value), o, why), c.taken);
        // A reason is given exactly when the option was rejected.
        EXPECT_EQ(why.isEmpty(), c.taken >= 0);
    }
}

// A non-loopback address must be refused everywhere. Outside a test network namespace, starting
// inside a namespace must fail too and leave the peer stopped.
TEST(SimNetVar, StaysOnLoopbackOutsideATestsNamespace)
{
    TSimNetVarPeer peer;
    EXPECT_FALSE(peer.Start(QStringLiteral("10.0.0.1")));
    if (!SimInTestNetworkNamespace()) {
        EXPECT_FALSE(peer.StartInNamespace(40000));
        EXPECT_FALSE(peer.Running());
    }
}
