#pragma once

#include "driver/UsbmonRecord.h"
#include "platform/UniqueFd.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace varnel {

// A capture file of USB traffic in the pcap format with the kernel monitor's records, which
// packet analysers read. Each event goes to the file as it happens (no buffering in the
// process, so a crash keeps what was written); the file is closed when the last owner lets go.
// Safe from any thread: events are written whole, one after another, in time order.
class UsbCapture {
public:
    // The largest record written; longer data is cut, as the kernel monitor cuts it.
    static constexpr std::uint32_t kSnapLength = 0x40000;

    // Creates (or empties) the file and writes its header; null with a reason when it cannot.
    static std::shared_ptr<UsbCapture> Create(const std::string& path, std::string& error);

    std::uint64_t NextUrbId() { return m_nextUrbId.fetch_add(1, std::memory_order_relaxed); }
    // Stamps each event with the time now and appends it.
    void Write(std::span<UsbmonEvent> events);
    void Write(UsbmonEvent event) { Write(std::span(&event, 1)); }

    const std::string& Path() const { return m_path; }

    // Whether a capture of this process stopped short (a full disk, a reader that stopped
    // reading when the program was told to end): the program's status then says it failed.
    static bool AnyStoppedShort();

private:
    UsbCapture(std::string path, UniqueFd file, bool pipe)
        : m_path(std::move(path)), m_file(std::move(file)), m_pipe(pipe)
    {}
    // Appends the bytes; a pipe whose reader does not read is waited for until an exit signal.
    bool Append(std::span<const std::uint8_t> bytes);
    void StopShort(const char* reason);

    const std::string m_path;
    // Ids as the kernel gives them look like addresses; any value unique while in flight will do.
    std::atomic<std::uint64_t> m_nextUrbId{0x1000};
    std::mutex m_mutex;
    UniqueFd m_file;                   // guarded by m_mutex
    std::vector<std::uint8_t> m_bytes; // reused for each write; guarded by m_mutex
    const bool m_pipe;                 // a FIFO or socket: written without blocking
    std::uint64_t m_whole = 0;         // bytes of whole records in the file; guarded by m_mutex
};

} // namespace varnel
