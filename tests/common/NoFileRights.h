#pragma once

// A check run without the rights that let root past file permissions, for
// the tests of what a read-only folder or an unreadable file does: as root,
// as CI runs, they would otherwise prove nothing.
//
// The check runs in a forked child that gives up CAP_DAC_OVERRIDE (write and
// read anything) and CAP_DAC_READ_SEARCH (read and list anything) for good;
// the failures it records, and a skip, come back through a pipe and are
// reported in the calling test as its own. A fork copies the calling thread
// alone: the check must not wait for another thread (a thread pool's, a
// network worker's).

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <linux/capability.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kortest {

namespace nofilerights_detail {

// What the child tells: a gtest result as its type, line, file and message.
inline void PutNumber(std::string &out, std::int64_t value)
{
    out.append(reinterpret_cast<const char *>(&value), sizeof value);
}

inline void PutText(std::string &out, const char *text)
{
    const std::string s = text ? text : "";
    PutNumber(out, std::int64_t(s.size()));
    out += s;
}

inline bool GetNumber(const std::string &in, std::size_t &at, std::int64_t &value)
{
    if (in.size() - at < sizeof value)
        return false;
    std::memcpy(&value, in.data() + at, sizeof value);
    at += sizeof value;
    return true;
}

inline bool GetText(const std::string &in, std::size_t &at, std::string &text)
{
    std::int64_t size = 0;
    if (!GetNumber(in, at, size) || size < 0 || in.size() - at < std::size_t(size))
        return false;
    text.assign(in, at, std::size_t(size));
    at += std::size_t(size);
    return true;
}

inline void PutResult(std::string &out, testing::TestPartResult::Type type, int line, const char *file,
                      const char *message)
{
    PutNumber(out, std::int64_t(type));
    PutNumber(out, line);
    PutText(out, file);
    PutText(out, message);
}

// Takes the two rights out of this process's effective, permitted and
// inheritable sets: empty, or why they stay.
inline std::string DropFileRights()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return std::string("capget: ") + std::strerror(errno);
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        const std::uint32_t mask = CAP_TO_MASK(cap);
        data[CAP_TO_INDEX(cap)].effective &= ~mask;
        data[CAP_TO_INDEX(cap)].permitted &= ~mask;
        data[CAP_TO_INDEX(cap)].inheritable &= ~mask;
    }
    if (::syscall(SYS_capset, &header, data) != 0)
        return std::string("capset: ") + std::strerror(errno);
    return {};
}

// Runs check in this (child) process with the rights dropped and writes what
// it recorded to fd.
[[noreturn]] inline void RunChild(int fd, const std::function<void()> &check)
{
    std::string out;
    if (const std::string why = DropFileRights(); !why.empty()) {
        const std::string message = "the rights past file permissions cannot be dropped: " + why;
        PutResult(out, testing::TestPartResult::kSkip, 0, nullptr, message.c_str());
    } else {
        testing::TestPartResultArray results;
        {
            const testing::ScopedFakeTestPartResultReporter reporter(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            try {
                check();
            } catch (const std::exception &e) {
                ADD_FAILURE() << "the check threw: " << e.what();
            } catch (...) {
                ADD_FAILURE() << "the check threw";
            }
        }
        for (int i = 0; i < results.size(); ++i) {
            const testing::TestPartResult &r = results.GetTestPartResult(i);
            PutResult(out, r.type(), r.line_number(), r.file_name(), r.message());
        }
    }
    for (std::size_t at = 0; at < out.size();) {
        const ssize_t wrote = ::write(fd, out.data() + at, out.size() - at);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            ::_exit(3);
        at += std::size_t(wrote);
    }
    // No destructor or exit handler of the parent's objects runs here.
    ::_exit(0);
}

} // namespace nofilerights_detail

// Runs check in a child process that has no CAP_DAC_OVERRIDE and no
// CAP_DAC_READ_SEARCH, so that file permissions bind it as they bind a
// user, root or not; what it records is reported in the calling test. The
// test is skipped where the rights cannot be given up, and when check skips.
// Waits at most timeout for the child, which is then killed.
inline void RunWithoutFileRights(const std::function<void()> &check,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    using namespace nofilerights_detail;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    // What the streams hold would be written twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    if (pid == 0) {
        ::close(fds[0]);
        RunChild(fds[1], check);
    }
    ::close(fds[1]);
    std::string in;
    bool timedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        char buffer[4096];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        in.append(buffer, std::size_t(got));
    }
    ::close(fds[0]);
    if (timedOut)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) {
        ADD_FAILURE() << "the check without file rights did not end within " << timeout.count() << " ms";
        return;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the check without file rights ended abnormally (wait status " << status << ")";
        return;
    }
    bool skipped = false;
    std::string skipMessage;
    for (std::size_t at = 0; at < in.size();) {
        std::int64_t type = 0;
        std::int64_t line = 0;
        std::string file;
        std::string message;
        if (!GetNumber(in, at, type) || !GetNumber(in, at, line) || !GetText(in, at, file)
            || !GetText(in, at, message)) {
            ADD_FAILURE() << "the check without file rights sent back what cannot be read";
            return;
        }
        switch (testing::TestPartResult::Type(type)) {
        case testing::TestPartResult::kSkip:
            skipped = true;
            skipMessage = message;
            break;
        case testing::TestPartResult::kNonFatalFailure:
        case testing::TestPartResult::kFatalFailure:
            ADD_FAILURE_AT(file.empty() ? "unknown file" : file.c_str(), int(line)) << message;
            break;
        default:
            break;
        }
    }
    if (skipped)
        [&] { GTEST_SKIP() << skipMessage; }();
}

} // namespace kortest
