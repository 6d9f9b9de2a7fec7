#include <gtest/gtest.h>

#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "common/WindowSystemClick.h"
#include "plc/Broadcast.h"
#include "plc/Localaddr.h"
#include "search/Ufethfind.h"
#include "search/Ufrgraph.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/Settings.h"
#include "shell/SettingsUi.h"
#include "shell/Tdatetime.h"
#include "shell/Ufmsg.h"
#include "shell/Ufviewtext.h"
#include "sim/SimCScript.h"
#include "sim/SimFind.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QCoreApplication>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <chrono>
#include <functional>
#include <thread>

// The search window offscreen, with the dialogs answered by the test, its
// workers searching from 127.0.0.1 for simulated devices on loopback, and
// answers also handed to it directly where a device's exact bytes matter.

namespace {

using kortest::TFakeDialogs;
using kortest::SettleLayouts;
using kortest::WaitUntil;

// Runs during static initialization, before any test; the pointer is kept only so that the call is
// made.
[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard();

const QString kDevA = QStringLiteral("127.0.0.2");
const QString kDevB = QStringLiteral("127.0.0.3");

// Little-endian: Le32(0x01020304) gives the bytes 04 03 02 01, the order the clock item is sent
// in.
QByteArray Le32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

// Four raw bytes in written order, the form an address item takes in an answer.
QByteArray Ip4(int a, int b, int c, int d)
{
    const char bytes[] = {char(a), char(b), char(c), char(d)};
    return QByteArray(bytes, 4);
}

class EthFindWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The data root and params.ini live in a fresh temporary directory, so settings one test
        // writes never reach the next.
        ASSERT_TRUE(m_root.isValid());
        SetDataRootDir(m_root.path() + QLatin1Char('/'));
        ASSERT_TRUE(OpenParamsIni(m_root.filePath(QStringLiteral("params.ini"))));
        // One port is chosen that is free on both device addresses and on the broadcast address; 0
        // means none was found.
        m_port = SimFreeUdpPort({kDevA, kDevB, QStringLiteral("127.255.255.255")});
        ASSERT_NE(m_port, 0);
        const quint16 port = m_port;
        // Every broadcast, whatever its target, is sent to the loopback broadcast on the test
        // port, where both devices listen.
        SetBroadcastTargetMap([port](const TSocketAddress &) {
            return TSocketAddress{TIpAddress{{127, 255, 255, 255}}, port};
        });
        TNetAdapter lo;
        lo.Name = QStringLiteral("lo");
        lo.Addresses = {{TIpAddress{{127, 0, 0, 1}}, TIpAddress{{255, 0, 0, 0}}}};
        SetAdapterProvider([lo] { return std::vector<TNetAdapter>{lo}; });
        // m_addresses is read each time the provider is called. A test can change it before Open
        // to choose the local addresses that get search threads.
        SetSearchAddressProvider([this] { return m_addresses; });
        // URLs are recorded in m_opened and reported as opened; nothing is launched.
        SetUrlOpener([this](const QUrl &url) {
            m_opened.append(url);
            return true;
        });
        // Two demo devices with different type names are loaded but not started; StartDevices
        // starts them on the shared port.
        SimLoadDemoFind(m_a, kDevA, QStringLiteral("KOR50-FBD"), 100001);
        SimLoadDemoFind(m_b, kDevB, QStringLiteral("MP-KOR"), 100002);
    }

    void TearDown() override
    {
        // The devices stop first. Then every provider and map is reset in reverse order and the
        // settings file closed, so no later test sees this fixture's state.
        m_a.Stop();
        m_b.Stop();
        SetUrlOpener({});
        SetSearchAddressProvider({});
        SetBroadcastTargetMap({});
        SetAdapterProvider({});
        CloseParamsIni();
        SetDataRootDir(QString());
    }

    void StartDevices()
    {
        // LastError is printed when a device cannot start.
        ASSERT_TRUE(m_a.Start(kDevA, m_port)) << m_a.LastError().toStdString();
        ASSERT_TRUE(m_b.Start(kDevB, m_port)) << m_b.LastError().toStdString();
    }

    // The window with its timers stopped: the test ticks them.
    std::unique_ptr<TFormEthFind> Open()
    {
        // The project check and the two add actions are answered from and recorded into the
        // fixture's lists. The timers are stopped right after construction, so tests call
        // Timer1Timer themselves.
        auto form = std::make_unique<TFormEthFind>(nullptr);
        form->IpInProject = [this](const QString &ip) { return m_project.contains(ip); };
        form->AddFbdPlc = [this](const QString &ip) { m_added << QStringLiteral("FBD ") + ip; };
        form->AddKorPlc = [this](const QString &ip) { m_added << QStringLiteral("KOR ") + ip; };
        form->Timer1->stop();
        form->Timer2->stop();
        return form;
    }

    // An answer of the device with MAC 02-00-00-00-00-<last>, items as given.
    static QByteArray Answer(quint8 last, const std::vector<std::pair<uint8_t, QByteArray>> &items)
    {
        // Only the last MAC byte varies, so Answer(1, ...) and Answer(2, ...) stand for two
        // different devices.
        return SimBuildFindAnswer(TSimMac{0x02, 0, 0, 0, 0, last}, items);
    }

    static int RowCount(const TFormEthFind &f) { return f.ListView1->topLevelItemCount(); }

    QTemporaryDir m_root;
    quint16 m_port = 0;
    // The default single loopback address gives exactly one search thread, index 0, which many
    // tests stop and inspect.
    QStringList m_addresses{QStringLiteral("127.0.0.1")};
    QStringList m_project;
    QStringList m_added;
    QList<QUrl> m_opened;
    TSimFindDevice m_a;
    TSimFindDevice m_b;
};

TEST_F(EthFindWindow, OpensOneThreadPerAddressAndListsWhatAnswers)
{
    StartDevices();
    // Each local address gets a thread, and the status line lists both in order.
    m_addresses = {QStringLiteral("127.0.0.1"), QStringLiteral("192.0.2.77")};
    auto f = Open();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("ETHERNET поиск v2"));
    EXPECT_EQ(f->Threads.Count(), 2);
    EXPECT_EQ(f->StatusBar1->text(), QStringLiteral("Поиск в сетевых интерфейсах: 127.0.0.1, 192.0.2.77"));
    EXPECT_EQ(f->ComboBoxTimeZone->count(), 433);
    // Checks that two neighbouring zone names come in alphabetical order.
    EXPECT_EQ(f->ComboBoxTimeZone->findText(QStringLiteral("Asia/Tokyo")),
              f->ComboBoxTimeZone->findText(QStringLiteral("Asia/Thimphu")) + 1);
    ASSERT_TRUE(WaitUntil([&] { return RowCount(*f) == 2; }));
    QStringList rows;
    for (int i = 0; i < RowCount(*f); ++i)
        rows << f->ListView1->topLevelItem(i)->text(2);
    // The two devices answer in no fixed order, so the addresses from column 2 are sorted before
    // they are compared.
    rows.sort();
    EXPECT_EQ(rows, (QStringList{kDevA, kDevB}));
    // The search was marked on the graph, then each new device.
    EXPECT_EQ(f->Graph->Value(1), 127);
    EXPECT_EQ(f->Graph->Value(2), 100);

    // A new search empties the list: a device that stays silent is gone.
    m_b.SetFault(TSimFindFault::Silent);
    // Starting a new search empties the list at once; only the device still answering comes back.
    f->mStartSearchClick();
    EXPECT_EQ(RowCount(*f), 0);
    ASSERT_TRUE(WaitUntil([&] { return RowCount(*f) == 1; }));
    // The pause and event processing give the silent device time to show up if it answered after
    // all; the count must stay at one.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QCoreApplication::processEvents();
    EXPECT_EQ(RowCount(*f), 1);
    EXPECT_EQ(f->ListView1->topLevelItem(0)->text(2), kDevA);
}

TEST_F(EthFindWindow, NoLocalAddressStartsNothing)
{
    // With no local address no thread starts, and the status line has nothing after its colon.
    m_addresses.clear();
    auto f = Open();
    EXPECT_EQ(f->Threads.Count(), 0);
    EXPECT_EQ(f->StatusBar1->text(), QStringLiteral("Поиск в сетевых интерфейсах: "));
}

TEST_F(EthFindWindow, AddButtonsFollowTheTypeNameTheAddressAndTheProject)
{
    auto f = Open();
    m_project = {QStringLiteral("10.0.0.9")};
    struct
    {
        QByteArray Type;
        QByteArray Ip; // empty: no tag 3
        bool Fbd;
        bool Kor;
        const char *Status; // what the status line says; the searched interfaces when nothing is disabled
    } cases[] = {
        {"KOR50-FBD", Ip4(10, 0, 0, 5), true, true, "Поиск в сетевых интерфейсах"},
        {"Korvel KOR50", Ip4(10, 0, 0, 9), false, false, "10.0.0.9 уже есть в проекте"},
        {"MP-200", Ip4(10, 0, 0, 9), false, true, "Поиск в сетевых интерфейсах"},
        {"MP-200", Ip4(10, 0, 0, 6), false, true, "Поиск в сетевых интерфейсах"},
        {"mp-200", Ip4(10, 0, 0, 6), false, false, "типа \"mp-200\" не добавляется на карту"},
        {"", Ip4(10, 0, 0, 7), false, false, "не добавляется на карту"},
        {"M", Ip4(10, 0, 0, 7), false, false, "не добавляется на карту"},
        {"KOR50-FBD", QByteArray(), false, false, "не сообщило свой IP адрес"}, // no address to add
        {"MP-200", QByteArray(), false, false, "не сообщило свой IP адрес"},
    };
    quint8 mac = 1;
    for (const auto &c : cases) {
        // The type name item is always sent; the address item is sent only when the case has one.
        std::vector<std::pair<uint8_t, QByteArray>> items{{ftTypeName, c.Type}};
        if (!c.Ip.isEmpty())
            items.push_back({ftIp, c.Ip});
        // Each answer comes from thread 0 with a new MAC, so each adds a row.
        f->OnSearchAnswer(0, Answer(mac, items));
        f->SelectRow(mac - 1);
        EXPECT_EQ(f->ButtonAddFbd->isEnabled(), c.Fbd) << c.Type.constData() << int(mac);
        EXPECT_EQ(f->ButtonAddKor->isEnabled(), c.Kor) << c.Type.constData() << int(mac);
        EXPECT_TRUE(f->StatusBar1->text().contains(QString::fromUtf8(c.Status)))
            << c.Type.constData() << int(mac) << ": " << f->StatusBar1->text().toStdString();
        ++mac;
    }
    // Without tag 3 neither the link nor the buttons act.
    f->ListView1DblClick();
    f->ButtonAddKorClick();
    EXPECT_TRUE(m_opened.isEmpty());
    EXPECT_TRUE(m_added.isEmpty());
    // Row 0 is KOR50-FBD with an address: double-click opens it by plain http, and the FBD button
    // adds it.
    f->SelectRow(0);
    f->ListView1DblClick();
    ASSERT_EQ(m_opened.size(), 1);
    EXPECT_EQ(m_opened.front(), QUrl(QStringLiteral("http://10.0.0.5")));
    f->ButtonAddFbdClick();
    EXPECT_EQ(m_added, QStringList{QStringLiteral("FBD 10.0.0.5")});
}

// Whether a label's whole text fits where it draws it: QLabel lays its text
// into its contents less the indent a framed label keeps on the left,
// wrapped when it wraps, on one line otherwise.
bool LabelShowsWholeText(const QLabel &label, QString &why)
{
    const QFontMetrics fm = label.fontMetrics();
    // A negative indent means QLabel's default: half the advance of 'x' when the label has a
    // frame, none without one.
    const int indent = label.indent() >= 0 ? label.indent()
                       : label.frameWidth() > 0 ? fm.horizontalAdvance(QLatin1Char('x')) / 2
                                                : 0;
    const QRect room = label.contentsRect().adjusted(label.margin() + indent, label.margin(), -label.margin(),
                                                     -label.margin());
    // The alignment and wrap mode make boundingRect measure the text the way the label lays it
    // out.
    const int flags = int(label.alignment()) | (label.wordWrap() ? Qt::TextWordWrap : Qt::TextSingleLine);
    const QRect need = fm.boundingRect(room, flags, label.text());
    // why is filled whether or not the text fits, so a failure message can show both sizes.
    why = QStringLiteral("needs %1x%2, has %3x%4")
              .arg(need.width())
              .arg(need.height())
              .arg(room.width())
              .arg(room.height());
    return need.width() <= room.width() && need.height() <= room.height();
}

// The long reason for a device of another type is read whole at the width
// the window opens with, and neither widens the window nor moves the list
// and its buttons when the selection comes to it and goes again.
TEST_F(EthFindWindow, WhyAnOtherDeviceIsNotAddedIsShownWholeAtTheOpeningWidth)
{
    auto f = Open();
    f->show();
    SettleLayouts();
    // The window's size after its first layout, before any answer.
    const QSize opened = f->size();
    f->OnSearchAnswer(0, Answer(1, {{ftTypeName, "KOR50-FBD"}, {ftIp, Ip4(10, 0, 0, 5)}}));
    // "OTHER" is a type the window does not add, so selecting it puts the long reason in the
    // status line.
    f->OnSearchAnswer(0, Answer(2, {{ftTypeName, "OTHER"}, {ftIp, Ip4(10, 0, 0, 6)}}));
    f->SelectRow(0);
    SettleLayouts();
    // Geometries of the list, both add buttons, the pages and the graph panel, compared before and
    // after the reason appears.
    const auto places = [&f] {
        return std::vector<QRect>{f->ListView1->geometry(), f->ButtonAddFbd->geometry(), f->ButtonAddKor->geometry(),
                                  f->PageControl1->geometry(), f->PanelGraph->geometry()};
    };
    const std::vector<QRect> before = places();

    f->SelectRow(1);
    SettleLayouts();
    ASSERT_FALSE(f->ButtonAddKor->isEnabled());
    ASSERT_TRUE(f->StatusBar1->text().contains(QStringLiteral("\"OTHER\" не добавляется на карту")));
    QString why;
    EXPECT_TRUE(LabelShowsWholeText(*f->StatusBar1, why)) << why.toStdString();
    EXPECT_EQ(f->size(), opened);
    EXPECT_EQ(places(), before) << "the two lines of the reason have their room from the start";

    // Going back to the addable device must keep the text whole and the layout where it was.
    f->SelectRow(0);
    SettleLayouts();
    EXPECT_TRUE(LabelShowsWholeText(*f->StatusBar1, why)) << why.toStdString();
    EXPECT_EQ(places(), before);
}

TEST_F(EthFindWindow, ATypeNameThatLooksLikeMarkupIsShownAsText)
{
    // The type name comes from the network: a label that guessed rich text
    // would draw "<b>" as bold, or load what an <img> tag names.
    auto f = Open();
    f->show();
    f->OnSearchAnswer(0, Answer(1, {{ftTypeName, "<b>X</b>"}, {ftIp, Ip4(10, 0, 0, 5)}}));
    f->SelectRow(0);
    SettleLayouts();
    ASSERT_TRUE(f->StatusBar1->text().contains(QStringLiteral("\"<b>X</b>\"")));
    // The same text is measured as plain text and as rich text. The widths differ because rich
    // text would hide the tags and draw X in bold.
    QLabel plain(f->StatusBar1->text());
    plain.setTextFormat(Qt::PlainText);
    plain.setFont(f->StatusBar1->font());
    QLabel rich(f->StatusBar1->text());
    rich.setTextFormat(Qt::RichText);
    rich.setFont(f->StatusBar1->font());
    ASSERT_NE(plain.sizeHint().width(), rich.sizeHint().width()) << "the two readings differ";
    // A label using the status bar's own text format must measure as wide as the plain one.
    QLabel shown(f->StatusBar1->text());
    shown.setTextFormat(f->StatusBar1->textFormat());
    shown.setFont(f->StatusBar1->font());
    EXPECT_EQ(shown.sizeHint().width(), plain.sizeHint().width());
}

TEST_F(EthFindWindow, WriteOutcomeIsReportedByTheNextAnswer)
{
    auto f = Open();
    TFakeDialogs dialogs;
    struct
    {
        // In these cases the flags choose the dialog after a write: 0x02 is a failure, 0x03 a
        // failure with the wrong-password line, 0x04 asks about a restart, and 0x00 reports
        // success.
        quint8 Flags;
        TFakeDialogs::TKind Kind;
        QString Text;
    } cases[] = {
        {0x03, TFakeDialogs::TKind::MessageError, QStringLiteral("Не удалось записать в устройство...\nУказан неверный пароль!")},
        {0x02, TFakeDialogs::TKind::MessageError, QStringLiteral("Не удалось записать в устройство...")},
        {0x04, TFakeDialogs::TKind::YesNo,
         QStringLiteral("Запись выполнена успешно...\nДля применения параметров требуется перезагрузка! Перезагрузить ?")},
        {0x00, TFakeDialogs::TKind::MessageOk, QStringLiteral("Запись выполнена успешно...")},
    };
    for (const auto &c : cases) {
        // The first answer adds the device, or refreshes it after the first case, so that
        // PendingWrite can be set on it.
        f->OnSearchAnswer(0, Answer(1, {{ftFlags, QByteArray(1, char(c.Flags))}}));
        TFoundDevice *d = f->Devices.At(0);
        ASSERT_NE(d, nullptr);
        // PendingWrite 1 marks a write as sent. The next answer reports its outcome and resets it
        // to 0, so the third answer shows nothing.
        d->PendingWrite = 1;
        dialogs.calls.clear();
        f->OnSearchAnswer(0, Answer(1, {{ftFlags, QByteArray(1, char(c.Flags))}}));
        ASSERT_EQ(dialogs.calls.size(), 1u) << int(c.Flags);
        EXPECT_EQ(dialogs.calls[0].kind, c.Kind);
        EXPECT_EQ(dialogs.calls[0].text, c.Text);
        EXPECT_EQ(d->PendingWrite, 0);
        // Nothing more on the answer after.
        f->OnSearchAnswer(0, Answer(1, {{ftFlags, QByteArray(1, char(c.Flags))}}));
        EXPECT_EQ(dialogs.calls.size(), 1u);
    }
}

TEST_F(EthFindWindow, NetworkWriteToAPasswordDeviceAsksForTheRestartAndSendsIt)
{
    m_a.SetPassword("secret");
    StartDevices();
    auto f = Open();
    TFakeDialogs dialogs;
    ASSERT_TRUE(WaitUntil([&] { return RowCount(*f) == 2; }));
    // Which row holds device A depends on which device answered first.
    const int row = f->ListView1->topLevelItem(0)->text(2) == kDevA ? 0 : 1;
    f->SelectRow(row);
    EXPECT_TRUE(f->PanelPass->isVisibleTo(f.get()));

    // The wrong password first.
    f->EditWritePass->setText(QStringLiteral("bad"));
    // A changed gateway gives the write something to send.
    f->EditGateway->setText(QStringLiteral("127.0.0.254"));
    f->ButtonUpdateNetworkClick();
    ASSERT_TRUE(WaitUntil([&] { return !dialogs.calls.empty(); }));
    EXPECT_EQ(dialogs.calls[0].text, QStringLiteral("Не удалось записать в устройство...\nУказан неверный пароль!"));

    // Then the right one: the device wants a restart; yes sends it.
    dialogs.calls.clear();
    // This queued yes answers the restart question.
    dialogs.yesNoAnswers.push_back(true);
    f->EditWritePass->setText(QStringLiteral("secret"));
    f->EditGateway->setText(QStringLiteral("127.0.0.254"));
    f->ButtonUpdateNetworkClick();
    ASSERT_TRUE(WaitUntil([&] { return m_a.Restarts() == 1; }));
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, TFakeDialogs::TKind::YesNo);
    // The last write is the restart. It is 19 bytes: a 9-byte head, tag 255 with two item-header
    // bytes and no value, then the password's two header bytes and six characters. mid(13) skips 9
    // + 2 + 2 bytes.
    const QByteArray restart = m_a.Writes().back();
    // Head, tag 255 with no value, then the password item.
    EXPECT_EQ(restart.size(), 9 + 2 + 2 + 6);
    EXPECT_EQ(quint8(restart[9]), 255);
    EXPECT_EQ(restart.mid(13), QByteArray("secret"));
    // The device's answer to the restart shows nothing.
    ASSERT_TRUE(WaitUntil([&] { return f->Devices.At(row)->PendingWrite == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.calls.size(), 1u);
}

// Dialogs whose yes/no question lets something happen while it is open, as
// the window's answers and timers do behind a real one.
class TDialogsAskingSlowly : public TFakeDialogs
{
public:
    // Runs inside YesNo before the answer is taken, standing in for what can happen while a real
    // modal question is open.
    std::function<void()> whileAsked;
    bool YesNo(QWidget *owner, const QString &question, const QString &caption) override
    {
        if (whileAsked)
            whileAsked();
        return TFakeDialogs::YesNo(owner, question, caption);
    }
};

// The restart question is modal: the list may be cleared and refilled while
// it is open. The restart goes to the device with the answer's MAC as the
// list holds it afterwards, and to no other.
TEST_F(EthFindWindow, RestartGoesToTheDeviceFoundAgainAfterTheQuestion)
{
    auto f = Open();
    // With the worker stopped, whatever is queued stays there to be counted.
    f->Threads.At(0)->Stop(); // its queue then shows what was sent
    TDialogsAskingSlowly dialogs;
    const QByteArray wantsRestart(1, '\x04');
    // The MAC that Answer gives for a given last byte.
    const auto mac = [](quint8 last) {
        TMacAddress m;
        m.b = {0x02, 0, 0, 0, 0, last};
        return m;
    };
    // Each case changes the list while the question is open. The restart is expected only if a
    // device with last MAC byte 1 is in the list afterwards, and it is never sent to device 2.
    const struct {
        const char *name;
        std::function<void()> meanwhile;
        bool sent;
    } kCases[] = {
        {"nothing happened", nullptr, true},
        {"list cleared, the device heard again",
         [&] {
             f->mClearClick();
             f->OnSearchAnswer(0, Answer(1, {{ftFlags, wantsRestart}}));
         },
         true},
        {"list cleared, another device heard",
         [&] {
             f->mClearClick();
             f->OnSearchAnswer(0, Answer(2, {{ftFlags, wantsRestart}}));
         },
         false},
        {"list cleared", [&] { f->mClearClick(); }, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        f->mClearClick();
        f->OnSearchAnswer(0, Answer(1, {{ftFlags, wantsRestart}}));
        // PendingWrite 1 makes the next answer report a write outcome; flag 0x04 there asks the
        // restart question.
        f->Devices.At(0)->PendingWrite = 1;
        // The queue is emptied so that only a restart sent in this case is counted.
        f->Threads.At(0)->ClearQueue();
        dialogs.yesNoAnswers.push_back(true);
        dialogs.whileAsked = c.meanwhile;
        f->OnSearchAnswer(0, Answer(1, {{ftFlags, wantsRestart}}));
        dialogs.whileAsked = nullptr;
        // A sent restart leaves one queued packet, and PendingWrite 2 on the device whose last MAC
        // byte is 1.
        EXPECT_EQ(f->Threads.At(0)->QueuedCount(), c.sent ? 1 : 0);
        const TFoundDevice *one = f->Devices.FindByMac(mac(1));
        EXPECT_EQ(one && one->PendingWrite == 2, c.sent);
        if (const TFoundDevice *two = f->Devices.FindByMac(mac(2))) {
            EXPECT_EQ(two->PendingWrite, 0);
        }
    }
}

TEST_F(EthFindWindow, RefusedFieldsSendNothingAndNameTheField)
{
    StartDevices();
    auto f = Open();
    TFakeDialogs dialogs;
    ASSERT_TRUE(WaitUntil([&] { return RowCount(*f) == 2; }));
    const int row = f->ListView1->topLevelItem(0)->text(2) == kDevA ? 0 : 1;
    f->SelectRow(row);
    struct
    {
        QLineEdit *Edit;
        QString Text;
        QString Field;
    } addresses[] = {{f->EditIP, QStringLiteral("300"), QStringLiteral("IP")},
                     {f->EditMask, QStringLiteral("10.1"), QStringLiteral("Маска подсети")},
                     {f->EditDns2, QStringLiteral("1.2.3.4.5"), QStringLiteral("DNS2")}};
    for (const auto &c : addresses) {
        // This reloads the edits from the selected device, which undoes the previous case's bad
        // value.
        f->ShowSelectedDevice();
        c.Edit->setText(c.Text);
        f->EditGateway->setText(QStringLiteral("127.0.0.9")); // a valid change beside it
        dialogs.calls.clear();
        f->ButtonUpdateNetworkClick();
        ASSERT_EQ(dialogs.calls.size(), 1u);
        EXPECT_TRUE(dialogs.calls[0].text.contains(QLatin1Char('"') + c.Field + QLatin1Char('"')))
            << dialogs.calls[0].text.toStdString();
    }
    f->ShowSelectedDevice();
    // A description of 256 characters is refused.
    f->EditText->setText(QString(256, QLatin1Char('x')));
    dialogs.calls.clear();
    f->ButtonUpdateSystemClick();
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_TRUE(dialogs.calls[0].text.contains(QStringLiteral("Описание")));
    // The pause gives any write that did go out time to reach device A before its writes are
    // checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(m_a.Writes().empty());
    // An empty address field means 0.0.0.0: taken.
    f->ShowSelectedDevice();
    f->EditDns1->setText(QString());
    // Only fields that differ from the device's values are written. The single item is the
    // gateway, so the emptied DNS1, the IP and the mask all match what the device reported.
    f->EditIP->setText(QStringLiteral("127.0.0.2"));
    f->EditMask->setText(QStringLiteral("255.0.0.0"));
    f->EditGateway->setText(QStringLiteral("127.0.0.9"));
    // The answer to the restart question is no, so no restart follows the write.
    dialogs.yesNoAnswers.push_back(false);
    f->ButtonUpdateNetworkClick();
    ASSERT_TRUE(m_a.WaitWrites(1, 2000));
    TSimMac mac;
    std::vector<std::pair<uint8_t, QByteArray>> items;
    ASSERT_TRUE(TSimFindDevice::ParseWrite(m_a.Writes().front(), mac, items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].first, ftCfgGateway);
    EXPECT_EQ(items[0].second, Ip4(127, 0, 0, 9));
}

TEST_F(EthFindWindow, SystemWriteSendsOnlyWhatIsShownChangedAndChosen)
{
    auto f = Open();
    StartDevices(); // after the first search: only written answers reach the window now
    // Device 1 knows a zone of the list, device 2 one that is not in it and
    // has no description.
    f->OnSearchAnswer(0, Answer(1, {{ftTimeZone, "europe/moscow"}, {ftDescription, "a"}, {ftNtp1, "n"}}));
    f->OnSearchAnswer(0, Answer(2, {{ftTimeZone, "Mars/Base"}, {ftNtp1, "n"}}));
    f->SelectRow(0);
    // The zone is matched without regard to case and shown as the list spells it.
    EXPECT_EQ(f->ComboBoxTimeZone->currentText(), QStringLiteral("Europe/Moscow"));
    EXPECT_FALSE(f->ComboBoxTimeZone->isHidden());
    f->SelectRow(1);
    // An unknown zone leaves no zone selected. With no description item, the description edit and
    // its label are hidden while NTP stays shown.
    EXPECT_EQ(f->ComboBoxTimeZone->currentIndex(), -1);
    EXPECT_TRUE(f->EditText->isHidden());
    EXPECT_TRUE(f->LabelText->isHidden());
    EXPECT_FALSE(f->EditNtp1->isHidden());

    // The worker stopped: what the window queues stays in its queue.
    f->Threads.At(0)->Stop();
    f->Threads.At(0)->ClearQueue();
    f->EditText->setText(QStringLiteral("typed before"));
    f->ButtonUpdateSystemClick();
    EXPECT_EQ(f->Threads.At(0)->QueuedCount(), 0); // nothing changed, no unknown zone sent
    // A changed NTP server is a shown change: one packet is queued, and the selected device's
    // PendingWrite becomes 1.
    f->EditNtp1->setText(QStringLiteral("ntp.example"));
    f->ButtonUpdateSystemClick();
    EXPECT_EQ(f->Threads.At(0)->QueuedCount(), 1);
    EXPECT_EQ(f->Devices.At(1)->PendingWrite, 1);
}

TEST_F(EthFindWindow, PagesShowDriftAddressesAndDhcp)
{
    const QDateTime now(QDate(2026, 6, 1), QTime(12, 0, 0));
    TScopedNowClock clock([now] { return now; });
    // With the clock fixed, each answer's device clock is the PC's UTC seconds plus the case's
    // drift.
    const qint64 pcUtc = DateTimeToUnix(LocalToUtc(Now()));
    auto f = Open();
    struct
    {
        qint64 Drift;
        QString Text;
        bool Button;
    } cases[] = {{-31, QStringLiteral("-31 c"), true}, {30, QStringLiteral("+30 c"), false},
                 {0, QStringLiteral("+0 c"), false}, {31, QStringLiteral("+31 c"), true},
                 // A device clock past 2038: the short way round, behind.
                 {-1797114269, QStringLiteral("-1797114269 c"), true},
                 {2147483647, QStringLiteral("+2147483647 c"), true},
                 {-2147483648ll, QStringLiteral("-2147483648 c"), true}};
    for (const auto &c : cases) {
        f->mClearClick();
        f->OnSearchAnswer(0, Answer(1, {{ftClock, Le32(quint32(pcUtc + c.Drift))}, {ftCfgGateway, Ip4(10, 0, 0, 1)}}));
        f->SelectRow(0);
        EXPECT_EQ(f->LabelTimeDelta->text(), c.Text);
        EXPECT_EQ(f->ButtonTime->isVisibleTo(f.get()), c.Button) << c.Drift;
        EXPECT_EQ(f->LabelGateway->text(), QStringLiteral("10.0.0.1"));
        // The local interface shown is the address of the thread that heard the answer, thread 0
        // on 127.0.0.1.
        EXPECT_EQ(f->LabelLocalInterface->text(), QStringLiteral("127.0.0.1"));
    }
    // DHCP: the address edits are off and nothing of them is sent.
    f->mClearClick();
    // A DHCP item of 1 selects automatic addressing.
    f->OnSearchAnswer(0, Answer(1, {{ftDhcp, QByteArray(1, '\1')}, {ftCfgIp, Ip4(10, 0, 0, 2)}}));
    f->SelectRow(0);
    EXPECT_TRUE(f->RadioDhcpAuto->isChecked());
    EXPECT_FALSE(f->EditIP->isEnabled());
    f->Threads.At(0)->Stop();
    f->EditIP->setText(QStringLiteral("300")); // would be refused if it were read
    f->ButtonUpdateNetworkClick();
    // Nothing is queued: the disabled address edits are not read.
    EXPECT_EQ(f->Threads.At(0)->QueuedCount(), 0);
    // Switching to manual enables the address edits again.
    f->RadioDhcpManual->click();
    EXPECT_TRUE(f->EditIP->isEnabled());
}

TEST_F(EthFindWindow, RepeatedSearchEverySevenSecondsWhileAStateOneDeviceIsSelected)
{
    auto f = Open();
    // With the worker stopped, each queued search stays in the queue to be counted.
    f->Threads.At(0)->Stop(); // its queue then counts the searches
    f->Threads.At(0)->ClearQueue();
    // Device 1 reports state byte 1 with a text, device 2 state byte 0.
    f->OnSearchAnswer(0, Answer(1, {{ftState, QByteArray("\x01" "busy", 5)}}));
    f->OnSearchAnswer(0, Answer(2, {{ftState, QByteArray("\x00" "ok", 3)}}));
    f->SelectRow(1);
    // With the state-0 device selected, a tick leaves no countdown.
    f->Timer1Timer();
    EXPECT_EQ(f->SearchCountdown, 0);
    f->SelectRow(0);
    std::vector<int> searches;
    // Fourteen ticks with the state-1 device selected, with the queue count recorded after each.
    for (int tick = 1; tick <= 14; ++tick) {
        f->Timer1Timer();
        searches.push_back(f->Threads.At(0)->QueuedCount());
    }
    // Seen at tick 1; searches at ticks 6 and 13; the list is kept.
    EXPECT_EQ(searches, (std::vector<int>{0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 2, 2}));
    // Repeated searches keep the rows, unlike a search started from the menu.
    EXPECT_EQ(RowCount(*f), 2);
}

TEST_F(EthFindWindow, LogIsWrittenOnlyWhileSwitchedOn)
{
    StartDevices();
    {
        auto f = Open();
        ASSERT_TRUE(WaitUntil([&] { return RowCount(*f) == 2; }));
        f->mStartSearchClick();
        ASSERT_TRUE(WaitUntil([&] { return RowCount(*f) == 2; }));
        // The packet's first byte says 5 but only 3 bytes are given; logging is still off here.
        f->OnSearchAnswer(0, QByteArray("\x05\x00\x00", 3));
    }
    // No log file exists after a session with logging off.
    EXPECT_FALSE(QFile::exists(TFormEthFind::LogPath()));
    {
        // A fixed time with milliseconds, which the log prints as 09:05:07.089.
        const QDateTime now(QDate(2026, 6, 1), QTime(9, 5, 7, 89));
        TScopedNowClock clock([now] { return now; });
        auto f = Open();
        ASSERT_TRUE(WaitUntil([&] { return RowCount(*f) == 2; }));
        // Switching the log on is written to params.ini at once.
        f->pmUseLog->trigger();
        EXPECT_TRUE(ParamsIni()->ReadBool(QStringLiteral("FormEthFind"), QStringLiteral("UseLog"), false));
        f->mStartSearchClick();
        ASSERT_TRUE(WaitUntil([&] { return RowCount(*f) == 2; }));
        f->OnSearchAnswer(0, QByteArray("\x05\x00\x00", 3));
        // This packet's length matches, and the log reports byte 2 with its value 7.
        f->OnSearchAnswer(0, QByteArray("\x03\x00\x07", 3));
        QFile file(TFormEthFind::LogPath());
        // Waits until the file has content and the graph's newest value is 32. Leaving the block
        // then destroys the window before the log is read.
        ASSERT_TRUE(WaitUntil([&] { return file.size() > 0 && f->Graph->Value(f->Graph->NewestIndex()) == 32; }));
    }
    const QByteArray log = kortest::ReadAll(TFormEthFind::LogPath());
    // Log lines end in CR LF; the first one carries the time.
    EXPECT_TRUE(log.contains(" 09:05:07.089  INF: Thread 127.0.0.1: sent \"KOR_FIND_V2\"\r\n")) << log.constData();
    EXPECT_TRUE(log.contains("  ERR:Thread 127.0.0.1: Error packet len=5 != (len=3)\r\n"));
    EXPECT_TRUE(log.contains("  ERR:Thread 127.0.0.1: Error data[2]=7\r\n"));
    EXPECT_TRUE(log.contains("\r\nINF: New mac found 02-4B-52-00-00-02\r\n"));
    EXPECT_TRUE(log.contains("INF: Thread 127.0.0.1: Found 127.0.0.2 (02-4B-52-00-00-02)\r\n"));
    // "Очистить протокол" deletes it.
    auto f = Open();
    // pmLogClearClick deletes the log file.
    f->pmLogClearClick();
    EXPECT_FALSE(QFile::exists(TFormEthFind::LogPath()));
}

// The search holds every other window while it is up; the log it opens
// is not held: it can be read and closed before the search is.
TEST_F(EthFindWindow, TheLogItShowsCanBeReadWhileItIsUp)
{
    auto f = Open();
    // A modal search blocks other windows, yet the log viewer it opens must still take clicks.
    f->setModal(true);
    f->show();
    f->pmShowLog->trigger();
    QPointer<TFormViewText> viewer;
    // The viewer is found among the top-level widgets.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *v = qobject_cast<TFormViewText *>(w))
            viewer = v;
    ASSERT_FALSE(viewer.isNull());
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->windowHandle()->transientParent(), f->windowHandle()) << "shows above the search";
    EXPECT_TRUE(kortest::ClickReaches(viewer->Memo->viewport(), QPoint(4, 4)));
    // The viewer is deleted directly, before the search window is hidden.
    delete viewer.data();
    f->hide();
}

TEST_F(EthFindWindow, ClosingKeepsTheSettingsAndAnswersAfterCloseAreDropped)
{
    StartDevices();
    auto f = Open();
    f->EditWritePass->setText(QStringLiteral("pw"));
    // Triggering mGraph shows the graph panel.
    f->mGraph->trigger();
    EXPECT_TRUE(f->PanelGraph->isVisibleTo(f.get()));
    // Closing writes the password, the graph choice and the graph's own section to params.ini.
    f->close();
    EXPECT_EQ(ParamsIni()->ReadString(QStringLiteral("FormEthFind"), QStringLiteral("Pass"), QString()),
              QStringLiteral("pw"));
    EXPECT_TRUE(ParamsIni()->ReadBool(QStringLiteral("FormEthFind"), QStringLiteral("Graph"), false));
    EXPECT_TRUE(ParamsIni()->SectionExists(QStringLiteral("GraphFIND2")));
    // An answer after close adds no device.
    f->OnSearchAnswer(0, Answer(9, {{ftTypeName, "late"}}));
    EXPECT_EQ(f->Devices.FindByMac(TMacAddress{{0x02, 0, 0, 0, 0, 9}}), nullptr);
    f.reset();
    auto g = Open();
    EXPECT_EQ(g->EditWritePass->text(), QString()); // read when shown
    g->show();
    EXPECT_EQ(g->EditWritePass->text(), QStringLiteral("pw"));
    EXPECT_TRUE(g->mGraph->isChecked());
    EXPECT_EQ(g->Graph->Kind, 2); // the search window's own kind on first use, kept since
    EXPECT_EQ(g->Graph->QHorLines, 1);
    // Escape ends it too, and keeps what was typed.
    g->EditWritePass->setText(QStringLiteral("pw2"));
    // Rejecting the window also saves the password typed since.
    g->reject();
    EXPECT_EQ(ParamsIni()->ReadString(QStringLiteral("FormEthFind"), QStringLiteral("Pass"), QString()),
              QStringLiteral("pw2"));
}

} // namespace

namespace {

// The real message box over the window after a write with a wrong password.
// With KOR_SHOT_DIR set the picture is kept there as 33-wrong-password-box.png.
TEST_F(EthFindWindow, WrongPasswordShowsTheRealMessageBox)
{
    m_a.SetPassword("1234");
    StartDevices();
    auto f = Open();
    // The window gets a fixed size for the picture.
    f->resize(985, 557);
    f->show();
    ASSERT_TRUE(WaitUntil([&] { return RowCount(*f) == 2; }));
    const int row = f->ListView1->topLevelItem(0)->text(2) == kDevA ? 0 : 1;
    f->SelectRow(row);
    f->PageControl1->setCurrentWidget(f->TabSheetNetWork);
    f->EditWritePass->setText(QStringLiteral("bad"));
    f->EditGateway->setText(QStringLiteral("127.0.0.254"));
    QStringList texts;
    QImage shot;
    // This runs when the message box opens. It collects the texts of the box's labels and
    // TMessageText children. It then draws the box over a grab of the window, centred across and a
    // third of the way down. Finally it rejects the box so the write call can return.
    kortest::WhenModal([&](QWidget *box) {
        for (const QLabel *label : box->findChildren<QLabel *>())
            texts << label->text();
        for (const TMessageText *text : box->findChildren<TMessageText *>())
            texts << text->text();
        shot = f->grab().toImage();
        QPainter painter(&shot);
        const QImage boxImage = box->grab().toImage();
        painter.drawImage((shot.width() - boxImage.width()) / 2, (shot.height() - boxImage.height()) / 3, boxImage);
        painter.end();
        static_cast<QDialog *>(box)->reject();
    });
    f->ButtonUpdateNetworkClick();
    ASSERT_TRUE(WaitUntil([&] { return !texts.isEmpty(); }));
    EXPECT_TRUE(texts.contains(QStringLiteral("Не удалось записать в устройство...\nУказан неверный пароль!")))
        << texts.join(u'|').toStdString();
    // The picture is saved only when KOR_SHOT_DIR is set and not empty.
    const QByteArray dir = qgetenv("KOR_SHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/33-wrong-password-box.png")));
    }
}

} // namespace
