#pragma once

#include "device/OutputView.h"
#include "firmware/FirmwareImage.h"
#include "firmware_ops/FirmwareCommands.h"
#include "panel/AppContext.h"
#include "panel/TolmFrm.h"
#include "panel/view/TolmDoc.h"
#include "panel/view/TolmView.h"
#include "panel/view/WorkerThread.h"
#include "platform/DriverApi.h"
#include "platform/StrFormat.h"
#include "sim/SimBackend.h"

#include "QtApp.h"
#include "RecordingUserInterface.h"
#include "SimSupport.h"
#include "TempFolder.h"
#include "TextCount.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace varnel::test {

inline const std::string kImagesDir = VARNEL_FIRMWARE_IMAGES_DIR;
inline const std::string kLoaderImage = kImagesDir + "/ExtLoad.bix";

// Puts a copy of the loader beside the files of a sub-folder ("" for the folder itself).
inline std::string AddLoader(const TempFolder& folder, const std::string& subFolder = "")
{
    const std::filesystem::path dir = std::filesystem::path(folder.Path()) / subFolder;
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(kLoaderImage, dir / "extload.bix", std::filesystem::copy_options::overwrite_existing);
    return (dir / "extload.bix").string();
}

inline std::vector<std::uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes that never form the serial marker: (i * 7 + 3) mod 251.
inline std::vector<std::uint8_t> PatternBytes(std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + 3) % 251);
    return bytes;
}

// One HEX data record line with its checksum.
inline std::string HexDataRecord(unsigned address, const std::uint8_t* data, std::size_t count)
{
    unsigned sum = static_cast<unsigned>(count) + (address >> 8) + (address & 0xFF);
    std::string digits;
    for (std::size_t i = 0; i < count; ++i) {
        digits += StrFormat("%02X", data[i]);
        sum += data[i];
    }
    return StrFormat(":%02X%04X00%s%02X\n", static_cast<unsigned>(count), address, digits.c_str(),
                     (0x100 - (sum & 0xFF)) & 0xFF);
}

struct HexPiece {
    unsigned address;
    std::vector<std::uint8_t> bytes;
};

// An Intel HEX text with the pieces in the order given, 16 bytes a record, and an end record.
inline std::string HexText(const std::vector<HexPiece>& pieces)
{
    std::string text;
    for (const HexPiece& piece : pieces)
        for (std::size_t at = 0; at < piece.bytes.size(); at += 16)
            text += HexDataRecord(piece.address + static_cast<unsigned>(at), piece.bytes.data() + at,
                                  std::min<std::size_t>(16, piece.bytes.size() - at));
    return text + ":00000001FF\n";
}

// What reached the device, one short line per request that a download or EEPROM programming
// sends: "hold", "release", "download 0x0100 6", "A3 OUT 0x4000 32", "A2 OUT 0x1000 4096".
// A failed request ends in " failed". Requests of other kinds are left out.
inline std::vector<std::string> Steps(const std::vector<DriverRequest>& log)
{
    std::vector<std::string> steps;
    for (const DriverRequest& r : log) {
        std::string step;
        if (r.IsResetHold())
            step = "hold";
        else if (r.IsResetRelease())
            step = "release";
        else if (r.code == IoctlCode::Download && r.address)
            step = StrFormat("download 0x%04x %u", *r.address, r.dataLength);
        else if (r.control)
            step = StrFormat("%02X %s 0x%04x %u", r.control->request, r.control->direction ? "IN" : "OUT",
                             r.control->value, r.dataLength);
        else
            continue;
        steps.push_back(r.error ? step + " failed" : step);
    }
    return steps;
}

// Control panels on a simulated board with the firmware commands attached, every box and
// dialog answered by the recording interface, and serial digits from fixed sources.
class FirmwareOpsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureQtApp();
        sim = InstallSim("board");
        ASSERT_TRUE(sim);
        app.m_strDevList = "Vexa-0\n";
        app.m_strLoaderFileName = kLoaderImage;
        panels.onViewCreated = [this](CTolmDoc& doc) { AttachFirmwareCommands(doc.View(), *image, serial); };
    }

    void TearDown() override
    {
        panels.CloseAllDocuments();
        ProcessEventsUntil([] { return LiveRequestCount() == 0 && LiveWorkerCount() == 0; });
        InstallDriverBackend(nullptr);
    }

    // A new panel on Vexa-0, with its opening requests and output cleared away.
    CTolmDoc& OpenPanel()
    {
        auto* doc = static_cast<CTolmDoc*>(panels.OpenNewDocument());
        EXPECT_NE(doc, nullptr);
        doc->Output().ClearAll();
        Device().ClearRequestLog();
        return *doc;
    }

    SimDevice& Device() { return *sim->Device(0); }
    std::vector<std::string> DeviceSteps() { return Steps(Device().RequestLog()); }

    std::vector<std::string> Warnings() const
    {
        std::vector<std::string> texts;
        for (const auto& message : ui.messages)
            texts.push_back(message.text);
        return texts;
    }

    // Makes the dispatcher's waits end after at most `limit`.
    void ShortenWaits(std::chrono::milliseconds limit)
    {
        app.m_waitForWorker = [limit](ManualResetEvent& done, std::chrono::milliseconds asked) {
            return done.WaitFor(std::min(asked, limit));
        };
    }

    // Makes the dispatcher wait until each request has finished (bounded), for steps that must
    // keep their order even when the host runs the simulated chip slower than the panel waits.
    void WaitOutEveryRequest()
    {
        app.m_waitForWorker = [](ManualResetEvent& done, std::chrono::milliseconds) {
            return done.WaitFor(std::chrono::minutes(2));
        };
    }

    RecordingUserInterface ui;
    AppContext app{ui};
    ControlPanelTemplate panels{app};
    std::unique_ptr<FirmwareImage> image = std::make_unique<FirmwareImage>();
    SerialSources serial = DefaultSerialSources();
    SimBackend sim;
    TempFolder folder;
};

} // namespace varnel::test
