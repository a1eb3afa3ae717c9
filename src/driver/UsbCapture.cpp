/*
 * Writes USB events to a pcap file or pipe as they happen. Create opens the target and writes the
 * file header; Write then stamps a batch of events, builds their records in one buffer and hands
 * it to Append. When Append fails, StopShort cuts a file back to its last complete batch, closes
 * it and sets a process-wide flag. From then on Write returns at once, so a failed capture does
 * not disturb the requests being recorded.
 */
#include "driver/UsbCapture.h"

#include "platform/ExitSignals.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnel {
namespace {

constexpr std::size_t kFileHeaderSize = 24;
constexpr std::size_t kRecordHeaderSize = 16;
constexpr std::uint32_t kPcapMagic = 0xA1B2C3D4; // microsecond time stamps, written in host order
// How often a write to a full pipe looks at the exit signal.
constexpr int kPipePollMs = 100;

std::atomic<bool> g_stoppedShort{false};

template <typename T>
void Put(std::vector<std::uint8_t>& out, std::size_t at, T value)
{
    std::memcpy(out.data() + at, &value, sizeof value);
}

} // namespace

std::shared_ptr<UsbCapture> UsbCapture::Create(const std::string& path, std::string& error)
{
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    std::vector<std::uint8_t> header(kFileHeaderSize, 0);
    Put<std::uint32_t>(header, 0, kPcapMagic);
    Put<std::uint16_t>(header, 4, 2); // format version 2.4
    Put<std::uint16_t>(header, 6, 4);
    Put<std::uint32_t>(header, 16, kSnapLength);
    Put<std::uint32_t>(header, 20, Usbmon::kLinkType);
    struct stat info {};
    const bool pipe = file && ::fstat(file.Get(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
    // Non-blocking mode makes a full pipe return EAGAIN, which gives Append the chance to look at
    // the exit signal instead of hanging in write.
    if (pipe)
        ::fcntl(file.Get(), F_SETFL, ::fcntl(file.Get(), F_GETFL) | O_NONBLOCK);
    // The constructor is private, so make_shared cannot reach it.
    auto capture = std::shared_ptr<UsbCapture>(new UsbCapture(path, std::move(file), pipe));
    if (!capture->m_file || !capture->Append(header)) {
        error = "cannot write the capture file " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    // Counting from the header on means that a later cut to m_whole leaves a valid, if empty,
    // capture.
    capture->m_whole = header.size();
    return capture;
}

bool UsbCapture::AnyStoppedShort()
{
    return g_stoppedShort.load();
}

// A write may take only part of the bytes, so the loop continues with the rest. On false, errno
// holds the reason and part of the data may already be written.
bool UsbCapture::Append(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(m_file.Get(), bytes.data(), bytes.size());
        if (written > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno == EAGAIN && m_pipe) {
            if (ExitSignals::Received()) {
                // Replaces EAGAIN, so Create, which reports errno, does not blame a temporary
                // condition.
                errno = EINTR;
                return false;
            }
            pollfd ready{m_file.Get(), POLLOUT, 0};
            ::poll(&ready, 1, kPipePollMs);
            continue;
        }
        // A write of zero bytes sets no errno; it is reported as a full disk so the caller has a
        // reason to print.
        if (written == 0)
            errno = ENOSPC;
        return false;
    }
    return true;
}

// Runs with m_mutex held, as it changes m_file.
void UsbCapture::StopShort(const char* reason)
{
    // The last record stays whole: a file is cut back to where it began. (A pipe's reader
    // has what it read.)
    if (!m_pipe) {
        [[maybe_unused]] const int cut = ::ftruncate(m_file.Get(), static_cast<off_t>(m_whole));
    }
    // Once, so a full disk does not flood the terminal; nothing more is written.
    std::fprintf(stderr, "varnel: the capture file %s stops here: %s\n", m_path.c_str(), reason);
    // Closing the file is also the stop mark: Write tests m_file first and does nothing once it is
    // empty.
    m_file = UniqueFd();
    g_stoppedShort = true;
}

void UsbCapture::Write(std::span<UsbmonEvent> events)
{
    std::lock_guard lock(m_mutex);
    if (!m_file)
        return;
    m_bytes.clear();
    for (UsbmonEvent& event : events) {
        // The time is taken under the lock, so the order of the stamps follows the order of the
        // records as long as the system clock is not set back. 1500250 microseconds become 1
        // second and 500250.
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
        event.seconds = micros / 1000000;
        event.microseconds = static_cast<std::int32_t>(micros % 1000000);
        // The record header is reserved first and filled in afterwards, because both lengths are
        // known only once the event has been appended. 'at' is an offset and not a pointer, since
        // the buffer may move as it grows.
        const std::size_t at = m_bytes.size();
        m_bytes.resize(at + kRecordHeaderSize);
        const std::size_t whole = AppendUsbmonEvent(event, kSnapLength, m_bytes);
        const std::size_t captured = m_bytes.size() - at - kRecordHeaderSize;
        Put<std::uint32_t>(m_bytes, at, static_cast<std::uint32_t>(event.seconds));
        Put<std::uint32_t>(m_bytes, at + 4, static_cast<std::uint32_t>(event.microseconds));
        Put<std::uint32_t>(m_bytes, at + 8, static_cast<std::uint32_t>(captured));
        Put<std::uint32_t>(m_bytes, at + 12, static_cast<std::uint32_t>(whole));
    }
    // The batch counts as a whole: m_whole moves on only when all of it is written, so a failure
    // halfway also drops the batch's earlier records from a file. The reason text is chosen before
    // StopShort runs, so its own calls cannot change errno first.
    if (Append(m_bytes))
        m_whole += m_bytes.size();
    else
        StopShort(ExitSignals::Received() ? "the program ends while its reader does not read" : std::strerror(errno));
}

} // namespace varnel
