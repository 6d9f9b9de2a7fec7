// OK in the settings dialog with another local interface reaches the map
// thread that already runs: its next connection to a controller comes from
// the new address. Also run under ThreadSanitizer.

#include "app/MainSetupFixture.h"

#include "plc/Umapthread.h"
#include "app/Ufsetup.h"
#include "plc/Workerresults.h"
#include "sim/SimController.h"

#include <QComboBox>
#include <QPushButton>

namespace {

[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard();

TIpAddress Ip(quint8 a, quint8 b, quint8 c, quint8 d)
{
    return TIpAddress{{a, b, c, d}};
}

TNetAdapter Loopback(std::vector<TIfAddress> addresses)
{
    TNetAdapter a;
    a.Name = a.Description = QStringLiteral("lo");
    a.Type = kAdapterLoopback;
    a.Addresses = std::move(addresses);
    return a;
}

using SetupMapThread = kortest::TMainSetupFixture;

TEST_F(SetupMapThread, OkWithAnotherInterfaceServesTheNextConnection)
{
    const QString host = QStringLiteral("127.0.32.6");
    TSimController sim;
    ASSERT_TRUE(sim.Start(host, 0)) << sim.LastError().toStdString();
    const TIpAddress mask = Ip(255, 0, 0, 0);
    SetAdapterProvider([mask] {
        return std::vector<TNetAdapter>{Loopback({{Ip(127, 0, 0, 1), mask}, {Ip(127, 0, 0, 42), mask}})};
    });

    WriteProjectWithController(QStringLiteral("Plant"), host, "LocalNetInterface=127.0.0.1\r\n");
    Start();
    ASSERT_EQ(LocalInterfaceAddress, QStringLiteral("127.0.0.1"));
    // The map's thread again, now talking to the simulator's port; it takes
    // the interface as the program gives it to every new thread.
    const quint16 port = sim.Port();
    SetMapThreadSetup([port](TMapThread &thread) {
        thread.SetLocalInterfaceAddress(LocalInterfaceAddress);
        thread.SetModbusPort(port);
        thread.SetCycleTime(50);
        if (FormKorPlcMain)
            FormKorPlcMain->WorkerResults->Connect(&thread);
    });
    TFrameMap *frame = MapsList.Get(0)->Frame();
    frame->RestartMapThread();
    ASSERT_TRUE(kortest::WaitUntil([&] { return sim.AcceptedCount() >= 1 && sim.TotalRequests() > 0; }));
    EXPECT_EQ(sim.LastPeerHost(), QStringLiteral("127.0.0.1"));
    const TMapThread *running = frame->Thread();

    kortest::WhenModal([](QWidget *modal) {
        auto *dialog = qobject_cast<TFormSetup *>(modal);
        ASSERT_NE(dialog, nullptr);
        const int index = dialog->InterfaceAddresses.indexOf(QStringLiteral("127.0.0.42"));
        ASSERT_GT(index, 0);
        EXPECT_EQ(dialog->ComboBox1->itemText(index), QStringLiteral("127.x.x.x"));
        dialog->ComboBox1->setCurrentIndex(index);
        dialog->ButtonOk->click();
    });
    m_form->mSetup->trigger();
    EXPECT_EQ(LocalInterfaceAddress, QStringLiteral("127.0.0.42"));
    EXPECT_EQ(frame->Thread(), running) << "no restart";
    EXPECT_EQ(sim.AcceptedCount(), 1u) << "the open connection stays";

    sim.CloseConnections();
    ASSERT_TRUE(kortest::WaitUntil([&] { return sim.AcceptedCount() >= 2; }));
    EXPECT_EQ(sim.LastPeerHost(), QStringLiteral("127.0.0.42"));
}

} // namespace
