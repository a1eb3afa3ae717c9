#include "sim/EepromFile.h"

#include "platform/StrFormat.h"
#include "platform/Trace.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace varnel::sim {

std::vector<std::uint8_t> EepromFile::Load(std::size_t size) const
{
    std::vector<std::uint8_t> contents(size, 0xFF);
    if (m_path.empty())
        return contents;
    std::ifstream in(m_path, std::ios::binary);
    if (!in)
        return contents;
    const std::vector<char> stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t i = 0; i < stored.size() && i < size; ++i)
        contents[i] = static_cast<std::uint8_t>(stored[i]);
    return contents;
}

bool EepromFile::Store(const std::vector<std::uint8_t>& contents) const
{
    if (m_path.empty())
        return true;
    const std::string temp = m_path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
        out.flush();
        if (!out) {
            Trace("sim: cannot write %s\n", temp.c_str());
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, m_path, ec);
    if (ec) {
        Trace("sim: cannot replace %s: %s\n", m_path.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

bool EnsureStateDir(const std::string& dir, std::string& error)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir)) {
        error = StrFormat("cannot create the simulator state folder \"%s\": %s", dir.c_str(),
                          ec ? ec.message().c_str() : "not a folder");
        return false;
    }
    return true;
}

} // namespace varnel::sim
