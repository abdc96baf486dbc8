#pragma once

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace qvzip::engine {

// Owns one file descriptor and closes it when it goes, so no early return can
// leak one. Closing keeps errno: the failure a caller is about to report is the
// call that failed, not the clean-up after it.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd &&other) noexcept : m_fd(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0) {
            const int saved = errno;
            ::close(m_fd);
            errno = saved;
        }
        m_fd = fd;
    }
    // Closes now and tells whether the kernel accepted it: for a file just
    // written, a failed close can be the first sign of a failed write. Not
    // retried on EINTR, since Linux releases the descriptor either way.
    bool close()
    {
        const int fd = release();
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd = -1;
};

} // namespace qvzip::engine
