/*
 * Tests the find-answer check and decoder, the found-device list, the write-request builder, the
 * outcome read from write flags and the clock helpers, all without a network. Datagrams come from
 * this file's Head, Items and Datagram encoders, so each case states its bytes directly.
 * AcceptFindAnswer checks a datagram's head and, when it is well formed, merges its items into the
 * record keyed by the head's MAC; table cases feed their datagrams in order into one list, so
 * later answers can be seen replacing or keeping earlier values. Write requests are compared as
 * spaced hex so a mismatch shows the byte that differs.
 */
#include <gtest/gtest.h>

#include "search/Findv2.h"
#include "search/Founddevice.h"
#include "shell/Tdatetime.h"

#include <QDateTime>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTimeZone>

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

// The datagrams here are made by a small encoder of this file, from the byte
// layout alone: length (2, little-endian), kind (1), MAC (6), then
// tag / length / value items.

namespace {

using TItem = std::pair<int, QByteArray>;

// Each item is tag byte, length byte, value; the length is the value size cut to one byte, so
// values must be at most 255 bytes for it to match.
QByteArray Items(std::initializer_list<TItem> items)
{
    QByteArray out;
    for (const auto &[tag, value] : items) {
        out.append(char(tag));
        out.append(char(value.size()));
        out.append(value);
    }
    return out;
}

// The length goes low byte first: 40 gives 0x28, 0x00. The MAC is appended as given and should be
// 6 bytes.
QByteArray Head(int length, int kind, const QByteArray &mac)
{
    QByteArray out;
    out.append(char(length & 0xFF));
    out.append(char((length >> 8) & 0xFF));
    out.append(char(kind));
    out.append(mac);
    return out;
}

// A well-formed answer (or write request with kind 1) carrying raw item bytes.
QByteArray Datagram(const QByteArray &mac, const QByteArray &items, int kind = 0)
{
    // 9 is the head's own size, 2 length bytes plus 1 kind plus 6 MAC, so the length field counts
    // the whole datagram: no items give 9.
    return Head(9 + int(items.size()), kind, mac) + items;
}

// The two MACs differ only in their last byte.
const QByteArray kMacA = QByteArray::fromHex("02aabbcc0001");
const QByteArray kMacB = QByteArray::fromHex("02aabbcc0002");

// Reads the first six bytes; the array must hold at least six.
TMacAddress Mac(const QByteArray &bytes)
{
    TMacAddress mac;
    for (int i = 0; i < 6; ++i)
        mac.b[size_t(i)] = quint8(bytes[i]);
    return mac;
}

// Each int is cut to a char, so 255 gives the byte 0xFF.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// Low byte first: 0x80000001 gives 01 00 00 80.
QByteArray Le32(quint32 v)
{
    return Bytes({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)});
}

QByteArray Cp1251(const QString &text)
{
    QStringEncoder encoder("windows-1251");
    return encoder.encode(text);
}

TIpAddress Ip(quint8 a, quint8 b, quint8 c, quint8 d) { return TIpAddress{{a, b, c, d}}; }

// The datagrams go in order into one list; records is the list size afterwards, and check runs
// only when that list is not empty.
struct TAnswerCase
{
    const char *name;
    std::vector<QByteArray> datagrams;
    int records;   // records in the list afterwards
    std::function<void(const TFoundDeviceList &)> check;
};

const QString kKotel = QStringLiteral("Котельная №2");

std::vector<TAnswerCase> AnswerCases()
{
    std::vector<TAnswerCase> cases;
    // Every size from 0 to 8 is short of the 9-byte head, so none makes a record.
    for (int size = 0; size <= 8; ++size) {
        // Bytes that would make a valid head if they were read past the end.
        const QByteArray full = Datagram(kMacA, {});
        cases.push_back({"short datagram", {full.left(size)}, 0, nullptr});
    }
    // The datagram is 9 + 6 + 25 = 40 bytes, but its head says 41.
    cases.push_back({"length field one more than the size",
                     {Head(41, 0, kMacA) + Items({{3, Bytes({10, 0, 0, 1})}}) + QByteArray(25, 'x')}, 0, nullptr});
    // 9 + 31 = 40 bytes, but its head says 39.
    cases.push_back({"length field one less than the size", {Head(39, 0, kMacA) + QByteArray(31, '\0')}, 0, nullptr});
    // An answer must have kind 0; kind 1 is what write requests carry.
    cases.push_back({"kind 1", {Datagram(kMacA, Items({{3, Bytes({10, 0, 0, 1})}}), 1)}, 0, nullptr});
    // 9 + 6 + 25 = 40: tag 40 with 23 bytes fills the datagram exactly, and the IP before it is
    // kept.
    cases.push_back({"length 40 of 40 bytes",
                     {Head(40, 0, kMacA) + Items({{3, Bytes({10, 0, 0, 1})}}) + Items({{40, QByteArray(23, 'x')}})},
                     1, [](const TFoundDeviceList &l) {
                         EXPECT_TRUE(l.At(0)->Ip.Present);
                         EXPECT_EQ(IpHolderText(l.At(0)->Ip), "10.0.0.1");
                     }});
    // A record is made from the head alone, with only the MAC present; an absent IP prints as
    // empty text.
    cases.push_back({"head only", {Datagram(kMacA, {})}, 1, [](const TFoundDeviceList &l) {
                         const TFoundDevice &d = *l.At(0);
                         EXPECT_TRUE(d.Mac.Present);
                         EXPECT_EQ(MacHolderText(d.Mac), "02-AA-BB-CC-00-01");
                         EXPECT_FALSE(d.Ip.Present);
                         EXPECT_FALSE(d.Flags.Present);
                         EXPECT_EQ(IpHolderText(d.Ip), "");
                     }});
    // Each tag carries one byte more or fewer than its field holds, so none is set and the MAC
    // stays the head's.
    cases.push_back({"fixed-length tags with another length are ignored whole",
                     {Datagram(kMacA, Items({{3, Bytes({10, 0, 0, 1, 7})},
                                             {0, Bytes({1})},
                                             {1, Bytes({1, 1})},
                                             {14, Bytes({1, 2, 3, 4, 5})},
                                             {23, Bytes({1, 2, 3})},
                                             {8, QByteArray()}}))},
                     1, [](const TFoundDeviceList &l) {
                         const TFoundDevice &d = *l.At(0);
                         EXPECT_FALSE(d.Ip.Present);
                         EXPECT_FALSE(d.Word0.Present);
                         EXPECT_FALSE(d.Flags.Present);
                         EXPECT_FALSE(d.Clock.Present);
                         EXPECT_FALSE(d.Dhcp.Present);
                         EXPECT_EQ(MacHolderText(d.Mac), "02-AA-BB-CC-00-01");
                     }});
    // The second answer's 3-byte mask is dropped, so the mask from the first stays.
    cases.push_back({"a fixed-length tag of the wrong length keeps the earlier value",
                     {Datagram(kMacA, Items({{4, Bytes({255, 255, 0, 0})}})),
                      Datagram(kMacA, Items({{4, Bytes({255, 0, 0})}}))},
                     1, [](const TFoundDeviceList &l) { EXPECT_EQ(IpHolderText(l.At(0)->Mask), "255.255.0.0"); }});
    // Answers merge: the version from the first survives, and the type name is replaced.
    cases.push_back({"union of answers, later item replaces earlier",
                     {Datagram(kMacA, Items({{15, "1.2"}, {16, "KOR-100"}})), Datagram(kMacA, Items({{16, "KOR-200"}}))},
                     1, [](const TFoundDeviceList &l) {
                         EXPECT_EQ(l.At(0)->Version.Value, QStringLiteral("1.2"));
                         EXPECT_EQ(l.At(0)->TypeName.Value, QStringLiteral("KOR-200"));
                     }});
    // Tags 40 and 255 set nothing; each is passed over by its length byte, so tags 8 and 28 after
    // them are still read.
    cases.push_back({"unknown tag skipped, the next decoded",
                     {Datagram(kMacA, Items({{40, "abc"}, {8, Bytes({1})}, {255, QByteArray()}, {28, Bytes({9})}}))}, 1,
                     [](const TFoundDeviceList &l) {
                         EXPECT_TRUE(l.At(0)->Dhcp.Present);
                         EXPECT_EQ(l.At(0)->Dhcp.Value, 1);
                         EXPECT_EQ(l.At(0)->Byte28.Value, 9);
                     }});
    // The state's first byte goes to Byte; the later length-0 state is ignored and the earlier one
    // kept.
    cases.push_back({"state with one byte, then state of length 0 ignored",
                     {Datagram(kMacA, Items({{254, Bytes({1})}})), Datagram(kMacA, Items({{254, QByteArray()}}))}, 1,
                     [](const TFoundDeviceList &l) {
                         EXPECT_TRUE(l.At(0)->State.Present);
                         EXPECT_EQ(l.At(0)->State.Value.Byte, 1);
                         EXPECT_EQ(l.At(0)->State.Value.Text, "");
                     }});
    // State and tag 27 share one layout: a byte, then text.
    cases.push_back({"state with text; tag 27 of length 0 ignored, of length 3 kept",
                     {Datagram(kMacA, Items({{254, Bytes({2, 'o', 'k'})}, {27, QByteArray()}})),
                      Datagram(kMacA, Items({{27, Bytes({5, 'h', 'i'})}}))},
                     1, [](const TFoundDeviceList &l) {
                         EXPECT_EQ(l.At(0)->State.Value.Byte, 2);
                         EXPECT_EQ(l.At(0)->State.Value.Text, "ok");
                         EXPECT_EQ(l.At(0)->ByteText27.Value.Byte, 5);
                         EXPECT_EQ(l.At(0)->ByteText27.Value.Text, QStringLiteral("hi"));
                     }});
    cases.push_back({"a text ends at its first zero byte",
                     {Datagram(kMacA, Items({{18, Bytes({'a', 'b', 0, 'c', 'd'})}, {17, Bytes({'n', 0, 'x'})}}))}, 1,
                     [](const TFoundDeviceList &l) {
                         EXPECT_EQ(l.At(0)->Description.Value, QStringLiteral("ab"));
                         EXPECT_EQ(l.At(0)->NetName.Value, "n");
                     }});
    // Tag 16 claims 10 bytes where only 2 follow, so decoding stops; the IP before it stays and no
    // type name is set.
    cases.push_back({"an item running past the end stops decoding, earlier items stay",
                     {Datagram(kMacA, Items({{3, Bytes({192, 168, 0, 5})}}) + Bytes({16, 10, 'a', 'b'}))}, 1,
                     [](const TFoundDeviceList &l) {
                         EXPECT_EQ(IpHolderText(l.At(0)->Ip), "192.168.0.5");
                         EXPECT_FALSE(l.At(0)->TypeName.Present);
                     }});
    // A trailing tag with no length byte is not read, and the flags before it stay at 4.
    cases.push_back({"a lone tag byte at the end is not an item",
                     {Datagram(kMacA, Items({{1, Bytes({4})}}) + Bytes({3}))}, 1,
                     [](const TFoundDeviceList &l) { EXPECT_EQ(l.At(0)->Flags.Value, 4); }});
    // Records are found by the head's MAC: tag 14 changes only the Mac field shown, so the second
    // kMacA answer still lands in record 0, and a kMacB head makes a second record even though
    // record 0 already shows kMacB.
    cases.push_back({"keyed by the head's MAC, tag 14 sets only the MAC shown",
                     {Datagram(kMacA, Items({{14, kMacB}, {3, Bytes({10, 0, 0, 1})}})),
                      Datagram(kMacA, Items({{3, Bytes({10, 0, 0, 2})}})), Datagram(kMacB, {})},
                     2, [](const TFoundDeviceList &l) {
                         EXPECT_EQ(l.FindByMac(Mac(kMacA)), l.At(0));
                         EXPECT_EQ(MacHolderText(l.At(0)->Mac), "02-AA-BB-CC-00-02");
                         EXPECT_EQ(IpHolderText(l.At(0)->Ip), "10.0.0.2");
                         EXPECT_EQ(l.FindByMac(Mac(kMacB)), l.At(1));
                         EXPECT_EQ(MacHolderText(l.At(1)->Mac), "02-AA-BB-CC-00-02");
                     }});
    // Tags 16, 18 and 19 are decoded from UTF-8 into text; tags 17 and 26 keep their code page
    // 1251 bytes.
    cases.push_back({"Cyrillic in UTF-8 and in code page 1251 decoded apart",
                     {Datagram(kMacA, Items({{18, kKotel.toUtf8()}, {17, Cp1251(kKotel)}, {19, kKotel.toUtf8()},
                                             {26, Cp1251(QStringLiteral("Зав №5"))}, {16, kKotel.toUtf8()}}))},
                     1, [](const TFoundDeviceList &l) {
                         const TFoundDevice &d = *l.At(0);
                         EXPECT_EQ(d.Description.Value, kKotel);
                         EXPECT_EQ(d.Location.Value, kKotel);
                         EXPECT_EQ(d.TypeName.Value, kKotel);
                         EXPECT_EQ(d.NetName.Value, Cp1251(kKotel));
                         EXPECT_EQ(AnsiHolderText(d.NetName), Cp1251(kKotel));
                         EXPECT_EQ(WideHolderText(d.Description), Cp1251(kKotel));
                         EXPECT_EQ(AnsiHolderText(d.Serial), Cp1251(QStringLiteral("Зав №5")));
                     }});
    cases.push_back({"every address and number tag",
                     {Datagram(kMacA, Items({{0, Bytes({0x34, 0x12})}, {1, Bytes({1})}, {2, "пароль"},
                                             {3, Bytes({1, 2, 3, 4})}, {4, Bytes({255, 0, 0, 0})},
                                             {5, Bytes({5, 5, 5, 5})}, {6, Bytes({6, 6, 6, 6})},
                                             {7, Bytes({7, 7, 7, 7})}, {9, Bytes({9, 9, 9, 9})},
                                             {10, Bytes({10, 10, 10, 10})}, {11, Bytes({11, 11, 11, 11})},
                                             {12, Bytes({12, 12, 12, 12})}, {13, Bytes({13, 13, 13, 13})},
                                             {20, "pool.ntp.org"}, {21, "10.0.0.9"}, {22, "Москва"},
                                             {24, Le32(0x80000001u)}, {25, "новый"}}))},
                     1, [](const TFoundDeviceList &l) {
                         const TFoundDevice &d = *l.At(0);
                         // Two bytes, low first: 0x34, 0x12 give 0x1234.
                         EXPECT_EQ(d.Word0.Value, 0x1234);
                         EXPECT_EQ(d.Flags.Value, 1);
                         EXPECT_EQ(d.Password.Value, QStringLiteral("пароль"));
                         EXPECT_EQ(IpHolderText(d.Ip), "1.2.3.4");
                         EXPECT_EQ(IpHolderText(d.Mask), "255.0.0.0");
                         EXPECT_EQ(IpHolderText(d.Ip5), "5.5.5.5");
                         EXPECT_EQ(IpHolderText(d.Ip6), "6.6.6.6");
                         EXPECT_EQ(IpHolderText(d.Ip7), "7.7.7.7");
                         EXPECT_EQ(IpHolderText(d.CfgIp), "9.9.9.9");
                         EXPECT_EQ(IpHolderText(d.CfgMask), "10.10.10.10");
                         EXPECT_EQ(IpHolderText(d.CfgGateway), "11.11.11.11");
                         EXPECT_EQ(IpHolderText(d.CfgDns1), "12.12.12.12");
                         EXPECT_EQ(IpHolderText(d.CfgDns2), "13.13.13.13");
                         EXPECT_EQ(AnsiHolderText(d.Ntp1), "pool.ntp.org");
                         EXPECT_EQ(AnsiHolderText(d.Ntp2), "10.0.0.9");
                         // An ANSI tag takes its bytes as they are.
                         EXPECT_EQ(AnsiHolderText(d.TimeZone), QStringLiteral("Москва").toUtf8());
                         // Tag 24 is read low byte first, matching Le32.
                         EXPECT_EQ(d.MadeDate.Value, 0x80000001u);
                         EXPECT_EQ(d.NewPassword.Value, QStringLiteral("новый"));
                     }});
    return cases;
}

TEST(FindAnswer, TableOfAnswers)
{
    for (const TAnswerCase &c : AnswerCases()) {
        SCOPED_TRACE(c.name);
        TFoundDeviceList list;
        for (const QByteArray &d : c.datagrams) {
            SCOPED_TRACE(d.toHex().toStdString());
            // A copy of exactly the datagram's bytes, so that ASan sees any
            // read past its end.
            std::vector<char> exact(d.begin(), d.end());
            TFindV2Head head;
            TFoundDevice *device =
                AcceptFindAnswer(list, QByteArrayView(exact.data(), qsizetype(exact.size())), "127.0.0.1", head);
            // A record comes back exactly when the head checks Ok.
            EXPECT_EQ(device != nullptr, head.Check == TFindV2Check::Ok);
            if (device) {
                // The record keeps the thread name given with the answer.
                EXPECT_EQ(device->ThreadName, "127.0.0.1");
            }
        }
        EXPECT_EQ(list.Count(), c.records);
        // Cases that expect no record carry no check.
        if (c.check && list.Count() > 0)
            c.check(list);
    }
}

TEST(FindAnswer, CheckSaysWhatIsWrong)
{
    // Fields that could not be read stay -1: under 9 bytes gives Short even when the length field
    // matches the size, as the 8-byte case shows. With both length and kind wrong the length is
    // reported, so it is checked first; Size is the datagram's size in every case, and the MAC is
    // compared only for a good head.
    const struct
    {
        const char *name;
        QByteArray datagram;
        TFindV2Check want;
        int lengthField;
        int kind;
    } cases[] = {
        {"empty", {}, TFindV2Check::Short, -1, -1},
        {"8 bytes with a length field that matches", Head(8, 0, kMacA).left(8), TFindV2Check::Short, -1, -1},
        {"40 bytes saying 41", Head(41, 0, kMacA) + QByteArray(31, '\0'), TFindV2Check::BadLength, 41, 0},
        {"length and kind both wrong: the length is told", Head(10, 3, kMacA), TFindV2Check::BadLength, 10, 3},
        {"kind 2", Head(9, 2, kMacA), TFindV2Check::BadKind, 9, 2},
        {"good", Head(9, 0, kMacB), TFindV2Check::Ok, 9, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TFindV2Head head = CheckFindAnswer(c.datagram);
        EXPECT_EQ(head.Check, c.want);
        EXPECT_EQ(head.LengthField, c.lengthField);
        EXPECT_EQ(head.Kind, c.kind);
        EXPECT_EQ(head.Size, c.datagram.size());
        if (c.want == TFindV2Check::Ok) {
            EXPECT_EQ(head.Mac, Mac(kMacB));
        }
    }
}

TEST(FindAnswer, ParseCountsOfOneAndTwo)
{
    TFoundDevice d;
    // A tag with no length byte is not an item.
    ParseFindAnswer(d, Bytes({17}));
    EXPECT_FALSE(d.NetName.Present);
    // Tag 17 with length 0 is present with empty text.
    ParseFindAnswer(d, Bytes({17, 0}));
    EXPECT_TRUE(d.NetName.Present);
    EXPECT_EQ(AnsiHolderText(d.NetName), "");
}

TEST(FoundDeviceList, FindOrAddIndexOfDelete)
{
    TFoundDeviceList list;
    // FindOrAdd returns the same record for the same MAC and sets its Mac on creation.
    TFoundDevice *a = list.FindOrAdd(Mac(kMacA));
    EXPECT_EQ(list.FindOrAdd(Mac(kMacA)), a);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_TRUE(a->Mac.Present);
    EXPECT_EQ(a->Mac.Value, Mac(kMacA));
    // A new record has each field's tag filled in: IP is tag 3, state tag 254.
    EXPECT_EQ(a->Ip.Tag, 3);
    EXPECT_EQ(a->State.Tag, 254);
    TFoundDevice *b = list.FindOrAdd(Mac(kMacB));
    EXPECT_EQ(list.IndexOf(b), 1);
    // Deleting index 0 moves the later record down, and the removed one is no longer found.
    list.Delete(0);
    EXPECT_EQ(list.IndexOf(b), 0);
    EXPECT_EQ(list.IndexOf(a), -1);
    EXPECT_EQ(list.FindByMac(Mac(kMacA)), nullptr);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

// ---------------------------------------------------------------------------
// Write requests

QByteArray Request(const QByteArray &mac, std::initializer_list<TItem> items)
{
    return Datagram(mac, Items(items), 1);
}

// The first case spells out the bytes: length 11 low byte first, kind 1, the six MAC bytes, then
// tag 255 with length 0; flags 0 leave out the given password. Any nonzero flags add tag 2 with
// the password, after every other item and in code page 1251, and an empty text becomes an item of
// length 0.
TEST(SearchV2WriteRequest, EachRequestByteForByte)
{
    const struct
    {
        const char *name;
        std::function<void(TSearchV2WriteRequest &)> fill;
        quint8 flags;
        QString password;
        QByteArray want;
    } cases[] = {
        {"restart to a device without flags: 11 bytes",
         [](TSearchV2WriteRequest &r) { r.AddRestart(); }, 0, QStringLiteral("secret"),
         Bytes({11, 0, 1, 2, 0xaa, 0xbb, 0xcc, 0, 1, 255, 0})},
        {"restart with the password of a device that has one",
         [](TSearchV2WriteRequest &r) { r.AddRestart(); }, 1, QStringLiteral("abc"),
         Request(kMacA, {{255, {}}, {2, "abc"}})},
        {"any flags value, not only bit 0, brings the password",
         [](TSearchV2WriteRequest &r) { r.AddRestart(); }, 4, QStringLiteral("Пароль"),
         Request(kMacA, {{255, {}}, {2, Cp1251(QStringLiteral("Пароль"))}})},
        {"an empty password is an item of length 0",
         [](TSearchV2WriteRequest &r) { r.AddRestart(); }, 1, QString(), Request(kMacA, {{255, {}}, {2, {}}})},
        {"network settings",
         [](TSearchV2WriteRequest &r) {
             ASSERT_TRUE(r.AddAnsiText(ftNetName, QStringLiteral("Котёл-1"), QStringLiteral("Имя")));
             r.AddIp(ftCfgIp, Ip(192, 168, 1, 50));
             r.AddIp(ftCfgMask, Ip(255, 255, 255, 0));
             r.AddIp(ftCfgGateway, Ip(192, 168, 1, 1));
             r.AddIp(ftCfgDns1, Ip(8, 8, 8, 8));
             r.AddIp(ftCfgDns2, Ip(1, 1, 1, 1));
             r.AddByte(ftDhcp, 0);
         },
         0, QString(),
         Request(kMacA, {{17, Cp1251(QStringLiteral("Котёл-1"))},
                         {9, Bytes({192, 168, 1, 50})},
                         {10, Bytes({255, 255, 255, 0})},
                         {11, Bytes({192, 168, 1, 1})},
                         {12, Bytes({8, 8, 8, 8})},
                         {13, Bytes({1, 1, 1, 1})},
                         {8, Bytes({0})}})},
        {"system settings",
         [](TSearchV2WriteRequest &r) {
             ASSERT_TRUE(r.AddUtf8Text(ftDescription, kKotel, QStringLiteral("Описание")));
             ASSERT_TRUE(r.AddUtf8Text(ftLocation, QStringLiteral("Подвал"), QStringLiteral("Размещение")));
             ASSERT_TRUE(r.AddAnsiText(ftNtp1, QStringLiteral("pool.ntp.org"), QStringLiteral("NTP 1")));
             ASSERT_TRUE(r.AddAnsiText(ftNtp2, QString(), QStringLiteral("NTP 2")));
             ASSERT_TRUE(r.AddAnsiText(ftTimeZone, QStringLiteral("Москва"), QStringLiteral("Часовой пояс")));
         },
         1, QStringLiteral("pw"),
         Request(kMacA, {{18, kKotel.toUtf8()},
                         {19, QStringLiteral("Подвал").toUtf8()},
                         {20, "pool.ntp.org"},
                         {21, {}},
                         {22, Cp1251(QStringLiteral("Москва"))},
                         {2, "pw"}})},
        {"clock",
         [](TSearchV2WriteRequest &r) { r.AddU32(ftClock, 0xFFFFFFFEu); }, 0, QString(),
         Request(kMacA, {{23, Bytes({0xfe, 0xff, 0xff, 0xff})}})},
        {"new password, empty allowed",
         [](TSearchV2WriteRequest &r) {
             ASSERT_TRUE(r.AddAnsiText(ftNewPassword, QString(), QStringLiteral("Новый пароль")));
         },
         1, QStringLiteral("old"), Request(kMacA, {{25, {}}, {2, "old"}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TSearchV2WriteRequest request(Mac(kMacA));
        c.fill(request);
        QByteArray out;
        // On failure the builder's last error is shown.
        ASSERT_TRUE(request.Build(c.flags, c.password, out)) << request.LastError().toStdString();
        EXPECT_EQ(out.toHex(' '), c.want.toHex(' '));
    }
}

// A request with no items fails to Build, empties out and stays empty, with or without a password.
TEST(SearchV2WriteRequest, NothingBeforeThePasswordIsNotSent)
{
    for (quint8 flags : {0, 1}) {
        TSearchV2WriteRequest request(Mac(kMacA));
        QByteArray out = "stale";
        EXPECT_FALSE(request.Build(flags, QStringLiteral("pw"), out));
        EXPECT_TRUE(out.isEmpty());
        EXPECT_TRUE(request.IsEmpty());
    }
}

TEST(SearchV2WriteRequest, TextsOverAByteOfLengthAreRefusedNamed)
{
    const QString cyr128(128, QChar(0x0416));   // Ж: 2 bytes in UTF-8, 1 in 1251
    const struct
    {
        const char *name;
        bool utf8;
        QString text;
        bool accepted;
        int bytes;
    } cases[] = {
        {"255 ASCII bytes", true, QString(255, QLatin1Char('a')), true, 255},
        {"256 ASCII bytes", true, QString(256, QLatin1Char('a')), false, 256},
        {"127 Cyrillic letters in UTF-8", true, cyr128.left(127), true, 254},
        {"128 Cyrillic letters in UTF-8 take 256 bytes", true, cyr128, false, 256},
        {"128 Cyrillic letters in 1251", false, cyr128, true, 128},
        {"255 Cyrillic letters in 1251", false, QString(255, QChar(0x0416)), true, 255},
        {"256 Cyrillic letters in 1251", false, QString(256, QChar(0x0416)), false, 256},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TSearchV2WriteRequest request(Mac(kMacB));
        // Texts for the UTF-8 and the 1251 adders are sized in their own encoding.
        const bool ok = c.utf8 ? request.AddUtf8Text(ftDescription, c.text, QStringLiteral("Описание"))
                               : request.AddAnsiText(ftNetName, c.text, QStringLiteral("Описание"));
        EXPECT_EQ(ok, c.accepted);
        // A refused text leaves the request empty, and the error starts with the caption and names
        // the byte count.
        if (!ok) {
            EXPECT_TRUE(request.LastError().startsWith(QStringLiteral("Описание"))) << request.LastError().toStdString();
            EXPECT_TRUE(request.LastError().contains(QString::number(c.bytes)));
            EXPECT_TRUE(request.IsEmpty());   // nothing of it went in
            continue;
        }
        QByteArray out;
        ASSERT_TRUE(request.Build(0, {}, out));
        // 9 head bytes, then tag and length, then the text: out[10] is the length byte.
        ASSERT_EQ(out.size(), 9 + 2 + c.bytes);
        EXPECT_EQ(quint8(out[10]), c.bytes);
        // The head's length field equals the total size.
        EXPECT_EQ(quint8(out[0]) | (quint8(out[1]) << 8), out.size());
    }
    // The password too.
    TSearchV2WriteRequest request(Mac(kMacB));
    request.AddRestart();
    QByteArray out;
    // A 256-byte password is refused and out is emptied; 255 bytes make 9 + 2 + 2 + 255 = 268.
    EXPECT_FALSE(request.Build(1, QString(256, QLatin1Char('p')), out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(request.Build(1, QString(255, QLatin1Char('p')), out));
    EXPECT_EQ(out.size(), 9 + 2 + 2 + 255);
}

TEST(SearchV2WriteRequest, OutcomeFromFlags)
{
    // 0x02 set means refused, and with 0x01 also set it is a wrong password; 0x06 is still
    // refused, so 0x02 outranks 0x04; 0x04 without 0x02 means taken with a restart needed; 0x01
    // alone is taken.
    const struct
    {
        quint8 flags;
        TFindV2WriteOutcome want;
    } cases[] = {
        {0x00, TFindV2WriteOutcome::Taken},
        {0x01, TFindV2WriteOutcome::Taken},
        {0x02, TFindV2WriteOutcome::Refused},
        {0x03, TFindV2WriteOutcome::RefusedWrongPassword},
        {0x06, TFindV2WriteOutcome::Refused},
        {0x04, TFindV2WriteOutcome::TakenNeedsRestart},
        {0x05, TFindV2WriteOutcome::TakenNeedsRestart},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FindV2WriteOutcome(c.flags), c.want) << int(c.flags);
}

TEST(FindV2, SearchRequestIsElevenBytes)
{
    // The request is exactly the 11 characters, with no terminating zero.
    EXPECT_EQ(FindV2SearchRequest(), QByteArray("KOR_FIND_V2", 11));
}

// ---------------------------------------------------------------------------
// Clock

TEST(FindClock, TextAtBothEnds)
{
    // Time of day, two spaces, then the date; 0 and 0xFFFFFFFF mark both ends of the 32-bit count.
    EXPECT_EQ(UnixTimeToText(0), "00:00:00  01.01.1970");
    EXPECT_EQ(UnixTimeToText(0xFFFFFFFFu), "06:28:15  07.02.2106");
    EXPECT_EQ(UnixTimeToText(1700000000u), "22:13:20  14.11.2023");
}

// Both clocks count seconds in 32 bits: the drift is the short way round,
// a signed 32-bit number, wherever either clock stands.
TEST(FindClock, DriftIsASigned32BitDifference)
{
    // Drift is device minus PC taken mod 2^32 as a signed number: 0xFFFFFF00 is 4294967040, less
    // 1797114013 is 2497853027, past 2^31, so 2^32 is taken off to give -1797114269.
    const struct {
        const char *name;
        qint64 pc;
        quint32 device;
        qint32 drift;
    } kCases[] = {
        {"a minute ahead", 1700000000, 1700000060u, 60},
        {"half a minute behind", 1700000000, 1699999970u, -30},
        {"device at 0, PC today", 1700000000, 0u, -1700000000},
        {"both near 0", 5, 0u, -5},
        {"device past 2038, PC today", 1797114013, 0xFFFFFF00u, -1797114269},
        {"device just past 2038", 0x7FFFFFF0, 0x80000010u, 32},
        {"device wrapped past 2106, PC before", 0xFFFFFFFBll, 5u, 10},
        {"PC wrapped past 2106, device before", 5, 0xFFFFFFFBu, -10},
        {"largest ahead", 0, 0x7FFFFFFFu, 2147483647},
        {"half the circle", 0, 0x80000000u, qint32(-2147483647 - 1)},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClockDrift(c.device, c.pc), c.drift);
        // The same through an answer, against the PC's clock as a local time
        // with a fraction of a second, which is cut.
        const qint64 pc = c.pc;
        // Now() is replaced by the case's PC time plus 999 ms, in local time.
        const TScopedNowClock clock(
            [pc] { return QDateTime::fromMSecsSinceEpoch(pc * 1000 + 999, Qt::UTC).toLocalTime(); });
        // Converting back drops the 999 ms, so the answer is compared against whole seconds.
        ASSERT_EQ(DateTimeToUnix(LocalToUtc(Now())), pc);
        TFoundDevice d;
        // Tag 23 sets the clock, and the drift is worked out against Now() as the answer is
        // decoded.
        ParseFindAnswer(d, Items({{23, Le32(c.device)}}));
        ASSERT_TRUE(d.Clock.Present);
        EXPECT_EQ(d.Clock.Value, c.device);
        EXPECT_EQ(d.Drift, c.drift);
    }
}

} // namespace
