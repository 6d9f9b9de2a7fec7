/*
 * Closes the descriptor it holds before taking a new one, reporting close's errno.
 */
#include "shell/Fd.h"

#include <cerrno>
#include <unistd.h>

int TFd::Reset(int fd)
{
    int error = 0;
    if (m_fd >= 0 && ::close(m_fd) != 0)
        error = errno;
    m_fd = fd;
    return error;
}
