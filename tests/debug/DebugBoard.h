#pragma once

// A simulated board running a C firmware built here with sdcc --debug, for the debugger's
// tests: the build (once per test program), the download, and host requests in the background.

#include "CommandOutput.h"
#include "debug/SymbolFiles.h"
#include "firmware/FirmwareImage.h"
#include "firmware/HexReader.h"
#include "platform/DriverApi.h"
#include "sim/SimBackend.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace varnel::test {

namespace fs = std::filesystem;

// sdcc's memory model for our chip: code in the internal 8 KB, variables in external memory above.
inline const char* kSdccFlags = "-mmcs51 --debug --code-size 0x2000 --xram-loc 0x3000 --xram-size 0x1000";

// Builds programs/NAME.c in a fresh folder; the path of its .ihx, or empty (with the log) on failure.
inline fs::path BuildTestFirmware(const std::string& name, std::string& log)
{
    const fs::path work = fs::temp_directory_path() / ("varnel-dbg-" + name + "-" + std::to_string(::getpid()));
    fs::create_directories(work);
    fs::copy_file(fs::path(VARNEL_DEBUG_PROGRAMS) / (name + ".c"), work / (name + ".c"),
                  fs::copy_options::overwrite_existing);
    log = RunCapture("cd '" + work.string() + "' && sdcc " + kSdccFlags + " " + name + ".c 2>&1");
    const fs::path ihx = work / (name + ".ihx");
    return fs::exists(ihx) ? ihx : fs::path();
}

// The internal-memory part of an Intel HEX file: what a download writes.
inline std::vector<std::uint8_t> InternalImage(const fs::path& hex)
{
    auto image = std::make_unique<FirmwareImage>();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(hex.c_str(), "rb"), std::fclose);
    if (!file || LoadHexFile(file.get(), *image, [](std::string_view) {}) <= 0)
        return {};
    std::size_t end = 0;
    for (const ImageSegment& s : image->Segments())
        end = std::max(end, static_cast<std::size_t>(s.startAddress + s.length));
    end = std::min<std::size_t>(end, 0x2000);
    return {image->code.begin(), image->code.begin() + static_cast<std::ptrdiff_t>(end)};
}

inline int ChipWrite(SimDevice& device, std::uint16_t address, std::span<std::uint8_t> bytes)
{
    std::uint32_t moved = 0;
    return device.ControlTransfer({0x40, 0xA0, address, 0}, bytes, std::chrono::milliseconds(1000), moved);
}

// Holds the 8051, writes the image, releases it: the program starts at 0.
inline void Download(SimDevice& device, std::vector<std::uint8_t> image)
{
    std::uint8_t hold = 1;
    ASSERT_EQ(ChipWrite(device, 0x7F92, {&hold, 1}), 0);
    for (std::size_t at = 0; at < image.size(); at += 1024) {
        const std::size_t n = std::min<std::size_t>(1024, image.size() - at);
        ASSERT_EQ(ChipWrite(device, static_cast<std::uint16_t>(at), {image.data() + at, n}), 0);
    }
    std::uint8_t release = 0;
    ASSERT_EQ(ChipWrite(device, 0x7F92, {&release, 1}), 0);
}

// The number of the first line of programs/NAME.c that holds 'text'.
inline int LineOf(const std::string& name, const std::string& text)
{
    std::ifstream in(fs::path(VARNEL_DEBUG_PROGRAMS) / (name + ".c"));
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.find(text) != std::string::npos)
            return number;
    }
    ADD_FAILURE() << "no line with " << text;
    return 0;
}

struct RequestOutcome {
    int error = -1;
    std::vector<std::uint8_t> data;
};

// A vendor request sent from another thread, as a host program would while the board is stopped.
inline std::future<RequestOutcome> VendorRequestAsync(SimDevice& device, std::uint8_t requestType, std::uint8_t request,
                                                      std::uint16_t value, std::size_t length,
                                                      std::chrono::milliseconds timeout)
{
    return std::async(std::launch::async, [&device, requestType, request, value, length, timeout] {
        RequestOutcome outcome;
        outcome.data.resize(length);
        std::uint32_t moved = 0;
        outcome.error = device.ControlTransfer({requestType, request, value, 0}, outcome.data, timeout, moved);
        outcome.data.resize(moved);
        return outcome;
    });
}

} // namespace varnel::test
