#pragma once

// The settings windows the main window opens with a record read from a
// controller, driven the whole way: a map with a controller whose map thread
// talks to a simulated controller on loopback, the results routed by a
// TWorkerResults to the main window's opener, the windows found through their
// global pointers, and every box answered by the fake dialog service.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>

#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "maps/MapsFixture.h"
#include "maps/Ufrmap.h"
#include "plc/Plc.h"
#include "plc/Umapthread.h"
#include "plc/Workerresults.h"
#include "app/Plcformopener.h"
#include "sim/SimController.h"

namespace kortest {

class TFbdSettingsFixture : public TMapsFixture
{
protected:
    void SetUp() override
    {
        TMapsFixture::SetUp();
        m_results.SetPlcFinder(&MapsList);
        m_results.SetDialogOwner(&m_owner);
        m_results.SetFormOpener(&m_opener);
        m_map = AddMap(QStringLiteral("Цех"), QStringLiteral("m1"));
    }
    void TearDown() override
    {
        // The windows go with their owner; the controllers and their thread
        // with the maps.
        QApplication::closeAllWindows();
        DeleteLater();
        MapsList.Clear();
        SetMapThreadSetup({});
        m_sims.clear();
        TMapsFixture::TearDown();
    }

    // A simulated controller on host with its demo content, and a controller
    // of that kind on the map whose thread talks to it. All sims share the
    // first one's port: a map thread has one Modbus port for every session.
    TPlc *AddPlc(const QString &host, TSimKind kind = TSimKind::Fbd, const QString &folder = QString())
    {
        auto sim = std::make_unique<TSimController>(kind);
        sim->LoadDemo();
        if (!sim->Start(host, m_port)) {
            ADD_FAILURE() << sim->LastError().toStdString();
            return nullptr;
        }
        if (m_port == 0) {
            m_port = sim->Port();
            const quint16 port = m_port;
            SetMapThreadSetup([this, port](TMapThread &thread) {
                thread.SetModbusPort(port);
                thread.SetCycleTime(100);
                // A sanitized build under a full test run can answer seconds after a
                // controller's 20 ms; these tests are not about the answer time.
                thread.SetAnswerTimeout(2000);
                m_results.Connect(&thread);
            });
        }
        m_sims.push_back(std::move(sim));

        TPlc *plc = m_map->Plcs()->FindOrAddByIp(host);
        plc->SetName(QStringLiteral("Котёл ") + host);
        plc->SetType(kind == TSimKind::Kor ? ptKor : ptFbd);
        if (!folder.isEmpty())
            plc->SetFolder(folder);
        m_map->Frame()->AddPlcSession(plc);
        // A read queued before the link is up fails at once, as it would for
        // a controller that does not answer.
        EXPECT_TRUE(WaitUntil([plc] { return plc->Reachable(); }));
        return plc;
    }

    TSimController &Sim(int index = 0) { return *m_sims.at(size_t(index)); }
    TMapTaskQueue &Tasks() { return m_map->Frame()->Thread()->Tasks(); }

    // Waits until the window pointer changes to a new window; that window,
    // or none after the usual wait.
    template <class TForm>
    TForm *WaitForNew(TForm *&global, TForm *old = nullptr)
    {
        WaitUntil([&] { return global && global != old; });
        return global != old ? global : nullptr;
    }

    std::vector<TFakeDialogs::TCall> Boxes() const
    {
        std::vector<TFakeDialogs::TCall> out;
        for (const auto &call : m_dialogs.calls)
            if (call.kind == TFakeDialogs::TKind::MessageOk || call.kind == TFakeDialogs::TKind::MessageError)
                out.push_back(call);
        return out;
    }

    // Lets the event loop run for a while: what would arrive, has.
    static void Settle(std::chrono::milliseconds time = std::chrono::milliseconds(400))
    {
        WaitUntil([] { return false; }, time);
    }

    // Runs the deferred deletions of closed windows.
    static void DeleteLater() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    static void PressKey(QWidget *widget, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &release);
    }

    QWidget m_owner;
    TFakeDialogs m_dialogs;
    TWorkerResults m_results;
    TMainPlcFormOpener m_opener{&m_owner};
    TMapItem *m_map = nullptr;
    std::vector<std::unique_ptr<TSimController>> m_sims;
    quint16 m_port = 0;
};

} // namespace kortest
