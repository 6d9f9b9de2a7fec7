#pragma once

// Owner of one file descriptor: closes it in its destructor. Move-only.
// -1 means "no descriptor".
//
// Core code: no widgets, any thread.
class TFd
{
public:
    TFd() = default;
    explicit TFd(int fd) : m_fd(fd) {}
    ~TFd() { Reset(); }
    TFd(TFd &&other) noexcept : m_fd(other.Release()) {}
    TFd &operator=(TFd &&other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    int Release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes the descriptor held (if any) and takes fd. Returns the errno of a
    // failing close, else 0.
    int Reset(int fd = -1);

private:
    int m_fd = -1;
};
