#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>

namespace kortest {

// Reads a whole file; empty when it cannot be read.
QByteArray ReadAll(const QString &path);
// Writes a whole file; false when it cannot be written.
bool WriteAll(const QString &path, const QByteArray &bytes);

// Runs the Qt event loop until cond() holds or the timeout passes.
// Returns the last value of cond().
bool WaitUntil(const std::function<bool()> &cond,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

} // namespace kortest
