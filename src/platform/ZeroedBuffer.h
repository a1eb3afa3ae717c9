#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace varnel {

// A fixed-size byte buffer that reads as zeros from the start but takes memory only for the
// pages that are used: it is mapped straight from the system, whose fresh pages are zero and
// cost nothing until touched. A control panel's 1 MiB isochronous buffer thus costs nothing in
// the many windows whose user never starts an isochronous transfer.
class ZeroedBuffer {
public:
    explicit ZeroedBuffer(std::size_t size);
    ~ZeroedBuffer();
    ZeroedBuffer(const ZeroedBuffer&) = delete;
    ZeroedBuffer& operator=(const ZeroedBuffer&) = delete;

    std::span<std::uint8_t> Bytes() { return {m_bytes, m_size}; }
    std::span<const std::uint8_t> Bytes() const { return {m_bytes, m_size}; }

private:
    std::uint8_t* m_bytes; // the mapping, owned; unmapped by the destructor
    std::size_t m_size;
};

} // namespace varnel
