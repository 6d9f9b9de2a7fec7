#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>

#include <sys/resource.h>

class QWidget;

namespace testing {
class Environment;
}

namespace kortest {

// Reads a whole file; empty when it cannot be read.
QByteArray ReadAll(const QString &path);
// Writes a whole file; false when it cannot be written.
bool WriteAll(const QString &path, const QByteArray &bytes);
// Every entry below folder, sorted: folders with "/" after them, links as
// "->target", files as ":" and what describe makes of their content.
QStringList TreeListing(const QString &folder, const std::function<QString(const QByteArray &)> &describe);

// How long a test waits by default for something that should happen: far
// longer than it takes even on a busy machine under a sanitizer, as only a
// failing test waits it out. A test that expects nothing to happen passes
// its own, short timeout.
constexpr std::chrono::milliseconds kEventTimeout{10000};

// Runs the Qt event loop until cond() holds or the timeout passes.
// Returns the last value of cond().
bool WaitUntil(const std::function<bool()> &cond, std::chrono::milliseconds timeout = kEventTimeout);

// Lets the layouts of shown widgets follow what changed (a text, a size),
// so that geometries read next are the ones the user would see.
void SettleLayouts();

// Milliseconds passed since start on the steady clock.
long long MsSince(std::chrono::steady_clock::time_point start);

// Registers a GoogleTest environment under which the program connects and
// sends to loopback only (127.0.0.0/8). With pointDecimal, numbers are also
// formatted with a '.' decimal separator while the tests run. Call it from a
// namespace-scope initializer:
//   [[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard();
::testing::Environment *AddLoopbackGuard(bool pointDecimal = false);

// Runs fn (on the user-interface thread) as soon as the next modal dialog is up.
void WhenModal(std::function<void(QWidget *)> fn);

// While alive, no file may grow beyond limit bytes: writes past it fail with
// EFBIG. Works also for root, for whom a read-only folder is no obstacle.
class TFileSizeLimit
{
public:
    explicit TFileSizeLimit(rlim_t limit);
    ~TFileSizeLimit();
    TFileSizeLimit(const TFileSizeLimit &) = delete;
    TFileSizeLimit &operator=(const TFileSizeLimit &) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace kortest
