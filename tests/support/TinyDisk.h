#pragma once

// A folder on a small tmpfs (64 KiB unless told) that a test fills up to see what a full disk does. Mounting
// needs root (and a system that lets it): without, Mounted() says no and the test injects its
// write failure another way.
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace varnel::test {

class TinyDisk {
public:
    explicit TinyDisk(std::string folder, std::size_t bytes = 64 * 1024) : m_folder(std::move(folder)), m_bytes(bytes)
    {
        std::filesystem::create_directories(m_folder);
        const std::string size = "size=" + std::to_string(bytes);
        m_mounted = ::geteuid() == 0 && ::mount("tmpfs", m_folder.c_str(), "tmpfs", 0, size.c_str()) == 0;
    }
    ~TinyDisk()
    {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    TinyDisk(const TinyDisk&) = delete;
    TinyDisk& operator=(const TinyDisk&) = delete;

    bool Mounted() const { return m_mounted; }
    std::string operator/(const std::string& name) const { return m_folder + "/" + name; }

    // Takes every block that is left, or all but about `leave` bytes of the disk.
    void Fill(std::size_t leave = 0) const
    {
        const int fd = ::open((m_folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const std::vector<char> block(512, 'x');
        std::size_t room = leave == 0 ? SIZE_MAX : m_bytes - leave;
        while (fd >= 0 && room >= block.size() && ::write(fd, block.data(), block.size()) > 0) {
            room -= block.size();
        }
        if (fd >= 0)
            ::close(fd);
    }

private:
    std::string m_folder;
    std::size_t m_bytes;
    bool m_mounted = false;
};

} // namespace varnel::test
