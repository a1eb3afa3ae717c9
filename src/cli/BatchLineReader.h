#pragma once

#include <cstddef>
#include <string>

namespace varnel::cli {

// A batch line longer than this is refused (and skipped up to its end), from a file as from
// standard input.
inline constexpr std::size_t kBatchLineLimit = 64 * 1024;

// Reads a batch one line at a time from a file descriptor, so each line runs as it comes (a
// person typing sees it run) and a stream of any length needs no more memory than one line.
// A wait for more input ends when an exit signal arrives.
class BatchLineReader {
public:
    enum class Status {
        Line,     // 'line' holds the next line, without its newline
        TooLong,  // the line was longer than the limit: skipped, 'line' holds its start
        End,      // no more input
        Failed,   // a read error: 'error' says why
        Signalled // an exit signal came while waiting for input
    };

    explicit BatchLineReader(int fd, std::size_t limit = kBatchLineLimit) : m_fd(fd), m_limit(limit) {}

    Status Next(std::string& line);
    int Error() const { return m_error; }

private:
    // Reads more into the buffer; false at the end of input, a read error or a signal.
    bool Fill(Status& stop);

    int m_fd;
    std::size_t m_limit;
    std::string m_buffer;
    std::size_t m_start = 0; // where the unread part of m_buffer begins
    bool m_ended = false;
    int m_error = 0;
};

} // namespace varnel::cli
