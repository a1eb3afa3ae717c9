#include "cli/BatchLineReader.h"

#include "platform/ExitSignals.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace varnel::cli {
namespace {

constexpr std::size_t kReadSize = 4096;

// True once 'fd' can be read (or has ended); false for an exit signal.
bool WaitForInput(int fd)
{
    const int wake = ExitSignals::WakeFd();
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    while (::poll(fds, wake >= 0 ? 2 : 1, -1) < 0)
        if (errno != EINTR)
            return true; // the read then tells what is wrong
    return wake < 0 || (fds[1].revents & POLLIN) == 0;
}

} // namespace

bool BatchLineReader::Fill(Status& stop)
{
    if (m_ended) {
        stop = Status::End;
        return false;
    }
    if (ExitSignals::Received() || !WaitForInput(m_fd)) {
        stop = Status::Signalled;
        return false;
    }
    // What was handed out already goes, so the buffer stays about a line long.
    m_buffer.erase(0, m_start);
    m_start = 0;
    const std::size_t old = m_buffer.size();
    m_buffer.resize(old + kReadSize);
    ssize_t n = 0;
    do {
        n = ::read(m_fd, m_buffer.data() + old, kReadSize);
    } while (n < 0 && errno == EINTR && !ExitSignals::Received());
    m_buffer.resize(old + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0) {
        m_error = ExitSignals::Received() ? 0 : errno;
        stop = m_error ? Status::Failed : Status::Signalled;
        return false;
    }
    if (n == 0)
        m_ended = true;
    return true;
}

BatchLineReader::Status BatchLineReader::Next(std::string& line)
{
    bool tooLong = false;
    std::size_t scanned = 0; // of the unread part, known to hold no newline
    for (;;) {
        const std::size_t newline = m_buffer.find('\n', m_start + scanned);
        const std::size_t end = newline == std::string::npos ? m_buffer.size() : newline;
        if (!tooLong && end - m_start > m_limit) {
            // Its start is kept for the message; the rest is read and dropped.
            tooLong = true;
            line.assign(m_buffer, m_start, 256);
        }
        if (newline != std::string::npos) {
            if (!tooLong)
                line.assign(m_buffer, m_start, newline - m_start);
            m_start = newline + 1;
            return tooLong ? Status::TooLong : Status::Line;
        }
        if (tooLong)
            m_start = m_buffer.size();
        scanned = m_buffer.size() - m_start;
        Status stop = Status::End;
        if (Fill(stop))
            continue;
        if (stop == Status::End && tooLong)
            return Status::TooLong;
        if (stop == Status::End && m_start < m_buffer.size()) {
            line.assign(m_buffer, m_start, std::string::npos); // a last line without a newline
            m_start = m_buffer.size();
            return Status::Line;
        }
        return stop;
    }
}

} // namespace varnel::cli
