/*
 * Gives each test a fresh FirmwareImage and a private folder for its input. Load takes the text
 * through a real file, and the test then looks at the result, the segments, the code bytes and the
 * warnings. Image and warnings last for the whole test, so a second Load works on what the first
 * one left.
 */
#pragma once

#include "firmware/HexReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace varnel::test {

// Writes HEX text to a file in a temporary folder and reads it with LoadHexFile, collecting
// the warnings. The image is on the heap: it is about 96 KB.
class HexFileFixture : public ::testing::Test {
protected:
    HexFileFixture()
    {
        std::random_device seed;
        m_dir = std::filesystem::temp_directory_path() /
                ("varnel-hex-" + std::to_string(seed()) + "-" + std::to_string(seed()));
        std::filesystem::create_directories(m_dir);
    }
    ~HexFileFixture() override
    {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    int Load(const std::string& text)
    {
        const auto path = m_dir / "image.hex";
        {
            // Binary mode keeps CRLF and LF as the test wrote them. The inner block closes the
            // stream, so the text is on disk before it is read back.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << text;
        }
        std::FILE* file = std::fopen(path.c_str(), "rb");
        EXPECT_NE(file, nullptr);
        const int result =
            LoadHexFile(file, *m_image, [this](std::string_view text) { m_warnings.emplace_back(text); });
        if (file)
            std::fclose(file);
        return result;
    }

    std::vector<ImageSegment> Segments() const
    {
        const auto list = m_image->Segments();
        return {list.begin(), list.end()};
    }

    // The range must lie inside the code array; nothing here checks it.
    std::vector<std::uint8_t> Code(std::size_t address, std::size_t count) const
    {
        return {m_image->code.begin() + static_cast<std::ptrdiff_t>(address),
                m_image->code.begin() + static_cast<std::ptrdiff_t>(address + count)};
    }

    std::unique_ptr<FirmwareImage> m_image = std::make_unique<FirmwareImage>();
    std::vector<std::string> m_warnings;
    std::filesystem::path m_dir;
};

} // namespace varnel::test

namespace varnel {
// It stands in varnel, beside ImageSegment, because GoogleTest finds it through the namespace of
// its argument.
inline void PrintTo(const ImageSegment& s, std::ostream* os)
{
    *os << "{0x" << std::hex << s.startAddress << ", " << std::dec << s.length << "}";
}
} // namespace varnel
