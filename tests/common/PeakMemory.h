#pragma once

// How far the memory of the test process grew above what it used when the
// measure began, at its peak, for tests that hold a path to a memory bound.

#include <QFile>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define KOR_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOR_TEST_ASAN 1
#endif
#endif
#ifdef KOR_TEST_ASAN
// The sanitizer runtime's count of bytes allocated and not yet freed.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace kortest {

// A field of /proc/self/status ("VmHWM", "VmRSS") in bytes, -1 when absent.
inline qint64 StatusBytes(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const qsizetype keySize = qsizetype(qstrlen(key));
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key) && line.size() > keySize && line.at(keySize) == ':') {
            bool ok = false;
            const qint64 kb = line.mid(keySize + 1).trimmed().split(' ').value(0).toLongLong(&ok);
            return ok ? kb * 1024 : -1;
        }
    return -1;
}

// A plain build reads the kernel's peak resident size (VmHWM), reset at the
// start through clear_refs. Under AddressSanitizer a freed block stays
// resident in the quarantine (up to 256 MB) for a while, so the resident
// size tells nothing of what is alive: there the bytes allocated and not
// freed are sampled, at every Sample() and, with sampleInBackground, every
// millisecond by a thread of the measure's own while it lives, so that a
// peak inside one long call is seen too.
class TPeakMemory
{
public:
    explicit TPeakMemory(bool sampleInBackground = false)
    {
#ifdef KOR_TEST_ASAN
        m_start = qint64(__sanitizer_get_current_allocated_bytes());
        m_peak = m_start;
        if (sampleInBackground)
            m_sampler = std::thread([this] {
                while (!m_stop.load()) {
                    Sample();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
#else
        (void)sampleInBackground;
        // "5" sets the peak back to the present; where that is refused the
        // peak so far stands, and the growth is at worst understated.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        const bool reset = clear.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && clear.write("5") == 1;
        clear.close();
        m_start = reset ? StatusBytes("VmRSS") : StatusBytes("VmHWM");
#endif
    }
    ~TPeakMemory() { StopSampler(); }
    TPeakMemory(const TPeakMemory &) = delete;
    TPeakMemory &operator=(const TPeakMemory &) = delete;

    void Sample()
    {
#ifdef KOR_TEST_ASAN
        const qint64 now = qint64(__sanitizer_get_current_allocated_bytes());
        qint64 peak = m_peak.load();
        while (now > peak && !m_peak.compare_exchange_weak(peak, now)) {
        }
#endif
    }
    qint64 Growth()
    {
#ifdef KOR_TEST_ASAN
        StopSampler();
        Sample();
        return m_peak.load() - m_start;
#else
        return StatusBytes("VmHWM") - m_start;
#endif
    }

private:
    void StopSampler()
    {
        m_stop = true;
        if (m_sampler.joinable())
            m_sampler.join();
    }

    qint64 m_start = 0;
    std::atomic<qint64> m_peak{0};  // sampled, under AddressSanitizer
    std::atomic<bool> m_stop{false};
    std::thread m_sampler;
};

} // namespace kortest
