#pragma once

// The ways a simulated controller stops answering, for the controller
// windows' tests against the simulator: each row switches its fault on, and
// Answer switches every one off again.

#include <gtest/gtest.h>

#include "maps/Ufrmap.h"
#include "plc/Thdplc.h"
#include "plc/Umapthread.h"
#include "plc/Workerresults.h"
#include "app/Ufmain.h"
#include "sim/SimController.h"
#include "sim/SimFault.h"

#include <chrono>
#include <functional>

#include <QObject>

namespace kortest {

struct TSimFaultRow
{
    const char *name;
    std::function<void(TSimController &)> on;
    // How long the link may take to come back once it answers again, beyond
    // the test's usual wait.
    std::chrono::milliseconds reconnect;
    // What a window's status line says of the failed poll.
    const char *status;
};

inline const TSimFaultRow kSimFaultRows[] = {
    {"silent", [](TSimController &sim) { ApplyFault(sim, TSimFaultOption{TSimFaultKind::Silent, {}, {}}); }, {},
     "Ошибка опроса контроллера: нет ответа за время ожидания"},
    {"exception", [](TSimController &sim) { ApplyFault(sim, TSimFaultOption{TSimFaultKind::Exception, {}, {}}); }, {},
     "Ошибка опроса контроллера: ответ с исключением 4"},
    {"close", [](TSimController &sim) { ApplyFault(sim, TSimFaultOption{TSimFaultKind::Close, {}, {}}); }, {},
     "Ошибка опроса контроллера: соединение закрыто"},
    // No connection at all: nothing is read, only the poll fails. A refused
    // connect is tried again only after the session's connect time.
    {"refused",
     [](TSimController &sim) {
         ASSERT_TRUE(sim.SetRefuseConnections(true));
         sim.CloseConnections();
     },
     std::chrono::milliseconds(TPlcSession::kConnectTimeoutMs), "Ошибка опроса контроллера: соединение отвергнуто"},
};

inline void AnswerAgain(TSimController &sim)
{
    sim.ClearFaults();
    ASSERT_TRUE(sim.SetRefuseConnections(false)) << sim.LastError().toStdString();
}

// Every map thread made from now on talks to the simulator at port on a
// short cycle, delivers its results to the main window's windows and counts
// its polls in polls (on the user-interface thread, through counter).
inline void UseSimulatorMapThreads(quint16 port, QObject &counter, int &polls)
{
    SetMapThreadSetup([port, &counter, &polls](TMapThread &thread) {
        thread.SetModbusPort(port);
        thread.SetCycleTime(50);
        // A sanitized build under a full test run can answer later than a
        // controller's 20 ms; these tests are not about the answer time.
        thread.SetAnswerTimeout(200);
        if (FormKorPlcMain)
            FormKorPlcMain->WorkerResults->Connect(&thread);
        const auto counted = [&polls](quint64, bool, const QByteArray &) { ++polls; };
        QObject::connect(&thread, &TMapThread::OnPlcPolled, &counter, counted, Qt::QueuedConnection);
    });
}

} // namespace kortest
