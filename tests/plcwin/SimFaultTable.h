#pragma once

// The ways a simulated controller stops answering, for the controller
// windows' tests against the simulator: each row switches its fault on, and
// Answer switches every one off again.

#include <gtest/gtest.h>

#include "plc/Thdplc.h"
#include "sim/SimController.h"
#include "sim/SimFault.h"

#include <chrono>
#include <functional>

namespace kortest {

struct TSimFaultRow
{
    const char *name;
    std::function<void(TSimController &)> on;
    // How long the link may take to come back once it answers again, beyond
    // the test's usual wait.
    std::chrono::milliseconds reconnect;
};

inline const TSimFaultRow kSimFaultRows[] = {
    {"silent", [](TSimController &sim) { ApplyFault(sim, TSimFaultOption{TSimFaultKind::Silent}); }, {}},
    {"exception", [](TSimController &sim) { ApplyFault(sim, TSimFaultOption{TSimFaultKind::Exception}); }, {}},
    {"close", [](TSimController &sim) { ApplyFault(sim, TSimFaultOption{TSimFaultKind::Close}); }, {}},
    // No connection at all: nothing is read, only the poll fails. A refused
    // connect is tried again only after the session's connect time.
    {"refused",
     [](TSimController &sim) {
         ASSERT_TRUE(sim.SetRefuseConnections(true));
         sim.CloseConnections();
     },
     std::chrono::milliseconds(TPlcSession::kConnectTimeoutMs)},
};

inline void AnswerAgain(TSimController &sim)
{
    sim.ClearFaults();
    ASSERT_TRUE(sim.SetRefuseConnections(false)) << sim.LastError().toStdString();
}

} // namespace kortest
