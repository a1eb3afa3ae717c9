#pragma once

#include "platform/UniqueFd.h"
#include "sim/StateLock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnel::sim {

// Keeps one device's boot EEPROM in a file of the state folder, so a programmed device stays
// programmed across runs. A default-made one keeps it in memory only.
//
// The file is never followed through a symbolic link, and is replaced whole: the new contents
// go to a fresh, exclusively created temporary file (mode 0600) in the same folder, which is
// flushed and renamed over the old one, so a kill leaves old or new. The state's lock (see
// StateLock) is held for the life of this object: a second process that opens the same
// device finds it busy, as a USB interface another program has claimed.
class EepromFile {
public:
    EepromFile() = default;

    // Opens the state of device 'deviceName' in folder 'dir': takes its lock and reads the
    // stored contents. Nothing with a reason naming the file in 'error' when the state file is
    // not a regular file, cannot be read, or has a size no EEPROM has (0 or above 64 KB).
    static std::optional<EepromFile> Open(const std::string& dir, const std::string& deviceName, std::string& error);
    // Opens the saved memory of the same device ("NAME.memory"), a file of exactly 'size' bytes
    // when present. It takes no lock of its own: the device's EEPROM state holds it.
    static std::optional<EepromFile> OpenMemory(const std::string& dir, const std::string& deviceName, std::size_t size,
                                                std::string& error);

    // The stored contents; a device without a state file yet gets 'size' erased cells (0xFF).
    std::vector<std::uint8_t> Load(std::size_t size) const;
    // Whether the file held contents when it was opened.
    bool HasStored() const { return m_stored.has_value(); }
    // Replaces the file whole: 0, or the errno value of why nothing was saved (also in the
    // trace); the file then keeps what it held.
    int Store(const std::vector<std::uint8_t>& contents) const;
    // Another process holds this device's lock: it must not be opened here.
    bool Busy() const { return m_lock.busy; }

    const std::string& Path() const { return m_path; }

    static constexpr std::size_t kMaxSize = 0x10000;

private:
    // What a state file may hold: 'minSize' to 'maxSize' bytes, and how a wrong size is told.
    struct Shape {
        const char* suffix;
        std::size_t minSize;
        std::size_t maxSize;
        const char* wrongSize;
        bool locks;
    };
    static std::optional<EepromFile> OpenShaped(const std::string& dir, const std::string& deviceName,
                                                const Shape& shape, std::string& error);

    std::string m_path; // empty: memory only
    std::string m_name;
    UniqueFd m_dir;
    StateLock m_lock;
    std::optional<std::vector<std::uint8_t>> m_stored;
};

// Creates the folder (and its parents) if missing; false with 'error' when that fails.
bool EnsureStateDir(const std::string& dir, std::string& error);

} // namespace varnel::sim
