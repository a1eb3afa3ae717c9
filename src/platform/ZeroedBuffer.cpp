/*
 * Maps private anonymous pages in the constructor and unmaps them in the destructor; a size of 0
 * maps nothing, since mmap refuses an empty length.
 */
#include "platform/ZeroedBuffer.h"

#include <new>
#include <sys/mman.h>

namespace varnel {

ZeroedBuffer::ZeroedBuffer(std::size_t size) : m_bytes(nullptr), m_size(size)
{
    if (size == 0)
        return;
    void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
    m_bytes = static_cast<std::uint8_t*>(pages);
}

ZeroedBuffer::~ZeroedBuffer()
{
    if (m_bytes)
        munmap(m_bytes, m_size);
}

} // namespace varnel
