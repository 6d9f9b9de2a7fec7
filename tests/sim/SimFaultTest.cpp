// korsim's --fault option: what it accepts, what it refuses before anything
// starts, and what each fault does to a controller on the wire.

#include "common/RawClient.h"
#include "sim/SimController.h"
#include "sim/SimFault.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;

// Both controllers of the wire test are started on this one address and are told apart only by
// Port().
const QString kHost = QStringLiteral("127.0.0.2");

TEST(SimFault, ParseFaultOption)
{
    // Accepted texts with what the parse must yield: a space after a comma is dropped, a repeated
    // address is kept once, bare late gets kSimDefaultLateMs, and any 127.x.y.z host is allowed,
    // not only 127.0.0.x.
    const struct {
        const char *text;
        TSimFaultKind kind;
        int lateMs;
        const char *hosts;   // comma-separated, as they come out
    } kGood[] = {
        {"silent@127.0.0.3", TSimFaultKind::Silent, 0, "127.0.0.3"},
        {"late@127.0.0.3", TSimFaultKind::Late, kSimDefaultLateMs, "127.0.0.3"},
        {"late:1500@127.0.0.3", TSimFaultKind::Late, 1500, "127.0.0.3"},
        {"late:60000@127.0.0.3", TSimFaultKind::Late, 60000, "127.0.0.3"},
        {"exception@127.0.0.2,127.0.0.4", TSimFaultKind::Exception, 0, "127.0.0.2,127.0.0.4"},
        {"close@127.0.0.2, 127.0.0.9", TSimFaultKind::Close, 0, "127.0.0.2,127.0.0.9"},
        {"silent@127.0.0.3,127.0.0.3", TSimFaultKind::Silent, 0, "127.0.0.3"},
        {"silent@127.1.2.3", TSimFaultKind::Silent, 0, "127.1.2.3"},
    };
    for (const auto &c : kGood) {
        SCOPED_TRACE(c.text);
        TSimFaultOption fault;
        QString why;
        ASSERT_TRUE(ParseFaultOption(QString::fromLatin1(c.text), fault, why)) << why.toStdString();
        EXPECT_EQ(fault.kind, c.kind);
        EXPECT_EQ(fault.lateMs, c.lateMs);
        // Joining the host list with commas checks order, spacing and duplicate removal in one
        // comparison.
        EXPECT_EQ(fault.hosts.join(QLatin1Char(',')).toStdString(), c.hosts);
    }

    const struct {
        const char *text;
        const char *why;   // a part of the message
    } kBad[] = {
        {"", "KIND@ADDRESS"},
        {"late", "KIND@ADDRESS"},
        {"127.0.0.3", "KIND@ADDRESS"},
        {"late@127.0.0.3@127.0.0.4", "KIND@ADDRESS"},
        {"slow@127.0.0.3", "unknown fault"},
        {"Late@127.0.0.3", "unknown fault"},
        {"@127.0.0.3", "unknown fault"},
        {"late=127.0.0.3", "KIND@ADDRESS"},
        {"silent:100@127.0.0.3", "only late"},
        {"late:@127.0.0.3", "1 to 60000"},
        {"late:0@127.0.0.3", "1 to 60000"},
        {"late:-5@127.0.0.3", "1 to 60000"},
        {"late:+5@127.0.0.3", "1 to 60000"},
        {"late:60001@127.0.0.3", "1 to 60000"},
        {"late:3s@127.0.0.3", "1 to 60000"},
        {"late@", "address is missing"},
        {"late@127.0.0.3,", "address is missing"},
        {"late@127.0.0.3,,127.0.0.4", "address is missing"},
        {"late@192.168.1.10", "loopback"},
        {"late@localhost", "not an IPv4 address"},
        {"late@127.0.0.0", "cannot be a controller's address"},
        {"late@127.255.255.255", "cannot be a controller's address"},
    };
    for (const auto &c : kBad) {
        SCOPED_TRACE(c.text);
        TSimFaultOption fault;
        // A marker host put in before parsing shows that a refused text leaves the output
        // untouched, not partly filled.
        fault.hosts = QStringList{QStringLiteral("untouched")};
        QString why;
        EXPECT_FALSE(ParseFaultOption(QString::fromLatin1(c.text), fault, why));
        EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
        EXPECT_EQ(fault.hosts, QStringList{QStringLiteral("untouched")}) << "nothing is half-parsed";
    }
}

// Builds an option as a successful parse would, giving Late the default delay, so the check can be
// tried without parsing text.
TSimFaultOption Fault(TSimFaultKind kind, const QStringList &hosts)
{
    TSimFaultOption fault;
    fault.kind = kind;
    fault.lateMs = kind == TSimFaultKind::Late ? kSimDefaultLateMs : 0;
    fault.hosts = hosts;
    return fault;
}

TEST(SimFault, CheckedAgainstTheControllersToStart)
{
    const std::vector<QString> three = {QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3"),
                                        QStringLiteral("127.0.0.4")};
    const std::vector<QString> one = {QStringLiteral("127.0.0.2")};
    const QStringList inside = {QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.4")};
    const QStringList outside = {QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.5")};
    using K = TSimFaultKind;
    const struct {
        const char *name;
        std::vector<TSimFaultOption> faults;
        const std::vector<QString> *hosts;
        bool cscript;
        const char *why;   // empty: accepted
    } kCases[] = {
        {"none", {}, &three, false, ""},
        {"each Modbus fault", {Fault(K::Silent, inside), Fault(K::Late, inside), Fault(K::Exception, inside),
                               Fault(K::Close, inside)}, &three, false, ""},
        {"an address past the last", {Fault(K::Late, outside)}, &three, false,
         "--fault late@127.0.0.5: no controller is simulated there (they are 127.0.0.2 to 127.0.0.4)"},
        {"one controller", {Fault(K::Silent, inside)}, &one, false, "the only one is 127.0.0.2"},
        {"the second option is wrong", {Fault(K::Silent, inside), Fault(K::Close, outside)}, &three, false,
         "close@127.0.0.5"},
        {"cscript silent and late", {Fault(K::Silent, inside), Fault(K::Late, inside)}, &three, true, ""},
        {"cscript exception", {Fault(K::Exception, inside)}, &three, true, "can be silent or late"},
        {"cscript close", {Fault(K::Close, inside)}, &three, true, "--fault close: the cscript kind"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const QString why = CheckFaultOptions(c.faults, *c.hosts, c.cscript);
        // An empty why marks a case that must pass; a non-empty one need only appear somewhere in
        // the message.
        if (*c.why == '\0') {
            EXPECT_TRUE(why.isEmpty()) << why.toStdString();
        } else {
            EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
        }
    }
}

// Each option, parsed and applied, makes a controller misbehave as its
// name says; the others stay well.
TEST(SimFault, EachFaultOnTheWire)
{
    // A Modbus TCP read of 0x24 = 36 registers from 0x0400 at unit 0; the full answer is 9 bytes
    // of header, function and byte count plus 36 * 2 = 72 data bytes.
    const QByteArray request = QByteArray::fromHex("0000 0000 0006 00 03 0400 0024");
    const int answerSize = 9 + 72;
    // Within the first 150 ms late:300 shows nothing but all 81 bytes come later, exception
    // answers 9 bytes with function 0x83 and code 4, and close sends 81 / 2 = 40 bytes and then
    // closes.
    const struct {
        const char *option;
        int wantBytes;        // within the first 150 ms
        bool closed;
        const char *answer;   // hex, when the whole answer is known
        int laterBytes;       // what follows within the next second
    } kCases[] = {
        {"silent@127.0.0.2", 0, false, "", 0},
        {"late:300@127.0.0.2", 0, false, "", answerSize},
        {"exception@127.0.0.2", 9, false, "0000 0000 0003 00 83 04", 0},
        {"close@127.0.0.2", answerSize / 2, true, "", 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.option);
        TSimFaultOption fault;
        QString why;
        ASSERT_TRUE(ParseFaultOption(QString::fromLatin1(c.option), fault, why)) << why.toStdString();
        TSimController faulty;
        // An unfaulted controller on the same address shows that the fault reaches only the
        // controller it was applied to.
        TSimController well;
        ApplyFault(faulty, fault);
        ASSERT_TRUE(faulty.Start(kHost, 0)) << faulty.LastError().toStdString();
        ASSERT_TRUE(well.Start(kHost, 0)) << well.LastError().toStdString();

        kortest::TRawClient client;
        ASSERT_EQ(client.Connect(kHost, faulty.Port()), 0);
        // Exchange waits at most 150 ms, which ends before the 300 ms late answer is due.
        const QByteArray got = client.Exchange(request, answerSize, 150);
        EXPECT_EQ(got.size(), c.wantBytes);
        EXPECT_EQ(client.Closed(), c.closed);
        if (*c.answer != '\0') {
            EXPECT_EQ(got.toHex(' ').toStdString(), QByteArray::fromHex(c.answer).toHex(' ').toStdString());
        }
        // A closed connection has nothing more to read; otherwise it waits a full second only when
        // a late answer is expected, and 50 ms to confirm nothing more comes.
        if (!c.closed) {
            EXPECT_EQ(client.Receive(answerSize, c.laterBytes > 0 ? 1000 : 50).size(), c.laterBytes);
        }

        kortest::TRawClient other;
        ASSERT_EQ(other.Connect(kHost, well.Port()), 0);
        // The well controller must answer in full within 500 ms, whatever fault its neighbour has.
        EXPECT_EQ(other.Exchange(request, answerSize, 500).size(), answerSize);
    }
}

} // namespace
