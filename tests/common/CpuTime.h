#pragma once

// The processor time the calling thread has used, for tests that hold work
// to a bound of time: unlike the clock on the wall, it does not grow while a
// busy machine runs other tests instead.

#include <QtGlobal>

#include <ctime>

namespace kortest {

inline qint64 ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace kortest
