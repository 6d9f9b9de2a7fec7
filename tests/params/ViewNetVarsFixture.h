#pragma once

// The network variables window's tests: UDP ports nobody else holds, and a
// project with a map, its window-state file, the exchange pointed at a
// simulated peer on loopback.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

#include <memory>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "maps/MapsFixture.h"
#include "params/Ufdrag.h"
#include "params/Ufviewnetvars.h"
#include "params/Viewnetvar.h"
#include "plc/Broadcast.h"
#include "plc/Plc.h"
#include "shell/Fastini.h"
#include "shell/Settings.h"
#include "sim/SimNetVar.h"

namespace kortest {

// UDP ports on 0.0.0.0 of the system's choice; each stays bound until
// Release, so that two calls never give one port.
class TUdpPortPicker
{
public:
    ~TUdpPortPicker() { Release(); }
    quint16 Next()
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        socklen_t len = sizeof sa;
        if (fd < 0)
            return 0;
        m_fds.push_back(fd);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
            return 0;
        return ntohs(sa.sin_port);
    }
    void Release()
    {
        for (const int fd : m_fds)
            ::close(fd);
        m_fds.clear();
    }

private:
    std::vector<int> m_fds;
};

// An open project "P" with one map "m", its params.ini open, NetVars empty,
// the window's port and the broadcasts of the exchange on ports of their own:
// the window's thread broadcasts to 127.255.255.255:PeerPort, where the peer
// listens.
class TViewNetVarsFixture : public TMapsFixture
{
protected:
    void SetUp() override
    {
        TMapsFixture::SetUp();
        NetVars.Clear();
        NetVarPacketCount = 0;
        ASSERT_TRUE(OpenParamsIni(GetProjectDir() + QStringLiteral("params.ini")));
        TUdpPortPicker ports;
        m_port = ports.Next();
        m_peerPort = ports.Next();
        ASSERT_NE(m_port, 0);
        ASSERT_NE(m_peerPort, 0);
        ParamsIni()->WriteInteger(QStringLiteral("FormViewNetVars"), QStringLiteral("Port"), m_port);
        const quint16 peerPort = m_peerPort;
        SetBroadcastTargetMap([peerPort](const TSocketAddress &) {
            return TSocketAddress{TIpAddress{{127, 255, 255, 255}}, peerPort};
        });
        m_map = AddMap(QStringLiteral("m"), QStringLiteral("m"));
    }

    void TearDown() override
    {
        CloseNetVarsWindow();
        CloseValueDrag();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_peer.Stop();
        SetBroadcastTargetMap({});
        SetDragHooks({});
        NetVars.Clear();
        CloseParamsIni();
        TMapsFixture::TearDown();
    }

    // The window as the main menu opens it; its exchange runs on m_port.
    TFormViewNetVars *Open()
    {
        ShowNetVarsWindow();
        return FormViewNetVars;
    }

    // A controller on the map.
    TPlc *AddPlc(const QString &ip, const QString &name)
    {
        TPlc *plc = m_map->Plcs()->FindOrAddByIp(ip);
        plc->SetName(name);
        return plc;
    }

    // The peer sends from host to the window's port and listens at its own.
    void StartPeer(const QString &host = QStringLiteral("127.0.0.2"))
    {
        m_peer.SetGroup(1);
        m_peer.SetSerial(1000001);
        ASSERT_TRUE(m_peer.Start(host, m_port, m_peerPort)) << m_peer.LastError().toStdString();
    }

    QString ListFile() const { return GetProjectDir() + QStringLiteral("netvars.ini"); }

    TFakeDialogs m_dialogs;
    TSimNetVarPeer m_peer;
    TMapItem *m_map = nullptr;
    quint16 m_port = 0;
    quint16 m_peerPort = 0;
};

} // namespace kortest
