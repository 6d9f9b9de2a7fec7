#pragma once

#include "sim/SimNet.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace kortest {

// A bare non-blocking TCP client written with POSIX calls only: connect with
// a time-out, send, and collect answer bytes with poll() in short slices.
// Tests that pin the simulator's wire use it, so that nothing of the
// program's own Modbus code takes part.
class TRawClient
{
public:
    // 0 when connected, else the errno of the failure.
    int Connect(const QString &host, uint16_t port, int timeoutMs = 1000);

    bool Send(const QByteArray &bytes);

    // Bytes that arrive within timeoutMs, stopping early once `want` bytes
    // are in or the peer has closed.
    QByteArray Receive(int want, int timeoutMs = 1000);

    // Sends the request, then Receive(); empty when the send fails.
    QByteArray Exchange(const QByteArray &request, int want, int timeoutMs = 1000);

    // Whether the last Receive() saw the peer close, and how many reads it took.
    bool Closed() const { return m_closed; }
    int Reads() const { return m_reads; }

private:
    TSimFd m_fd;
    bool m_closed = false;
    int m_reads = 0;
};

} // namespace kortest
