// Load EEPROM of a 16 KB image on a simulated board whose EEPROM takes as long as a real part
// (5 ms per 32-byte page), written by the loader running on the board's 8051 with its time
// paced to the wall clock. Reports the command's time over the device's own write time as
// the counter "ratio"; the aim is at most 1.1. Then the same job with and without a traffic
// capture: capturing should cost at most a tenth more.
#include "SilentUi.h"
#include "device/OutputView.h"
#include "driver/UsbCapture.h"
#include "firmware/FirmwareImage.h"
#include "firmware_ops/EepromProgram.h"
#include "panel/AppContext.h"
#include "panel/view/TolmDoc.h"
#include "panel/view/TolmView.h"
#include "panel/view/UiThread.h"
#include "platform/DriverApi.h"
#include "sim/SimBackend.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kImageSize = 16384; // the board's whole EEPROM
constexpr std::size_t kEepromPage = 32;
constexpr double kPageWriteSeconds = 0.005;
constexpr double kDeviceSeconds = kImageSize / kEepromPage * kPageWriteSeconds;

// A folder with the image and the loader beside it.
std::string PrepareImage()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "varnel-eeprombench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return {};
    const std::filesystem::path folder = pattern;
    std::filesystem::copy_file(VARNEL_LOADER_IMAGE, folder / "extload.bix");
    std::vector<char> bytes(kImageSize);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7 + 3) % 251);
    std::ofstream(folder / "image.bix", std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return (folder / "image.bix").string();
}

// The last run's command time over the device's own write time, for the closing line.
double g_ratio = 0;

// One board with a control panel open on it, ready to program the image again and again;
// with a capture file, every request goes into it as well.
class EepromJob {
public:
    EepromJob(bool realisticTiming, bool capture = false)
    {
        varnel::SimOptions options;
        options.realisticTiming = realisticTiming;
        std::string error;
        auto sim = varnel::MakeSimBackend(options, error);
        m_path = PrepareImage();
        if (!sim || m_path.empty())
            return;
        if (capture) {
            auto file = varnel::UsbCapture::Create(m_path + ".pcap", error);
            if (!file)
                return;
            sim.driver->SetCapture(std::move(file));
        }
        m_sim = sim;
        varnel::InstallDriverBackend(sim);
        m_app.m_strDevList = "Vexa-0\n";
        m_doc = static_cast<varnel::CTolmDoc*>(m_panels.OpenNewDocument());
    }
    ~EepromJob()
    {
        m_panels.CloseAllDocuments();
        varnel::InstallDriverBackend(nullptr);
        if (!m_path.empty())
            std::filesystem::remove_all(std::filesystem::path(m_path).parent_path());
    }

    bool Ready() const { return m_doc != nullptr; }
    bool Failed() const { return m_ui.boxes > 0 || m_doc->Output().Text().find("failed") != std::string::npos; }

    // Seconds one Load EEPROM takes.
    double Run()
    {
        // Two jobs take turns: each runs on its own board.
        varnel::InstallDriverBackend(m_sim);
        const auto start = std::chrono::steady_clock::now();
        varnel::ProgramEeprom(m_doc->View(), *m_image, m_path, m_serial);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

private:
    varnel::bench::SilentUi m_ui;
    varnel::AppContext m_app{m_ui};
    varnel::ControlPanelTemplate m_panels{m_app};
    const std::unique_ptr<varnel::FirmwareImage> m_image = std::make_unique<varnel::FirmwareImage>();
    const varnel::SerialSources m_serial = varnel::DefaultSerialSources();
    std::string m_path;
    varnel::SimBackend m_sim;
    varnel::CTolmDoc* m_doc = nullptr;
};

void BM_LoadEeprom16K(benchmark::State& state)
{
    EepromJob job(true);
    if (!job.Ready()) {
        state.SkipWithError("no simulated board or no temporary folder");
        return;
    }
    double seconds = 0;
    for (auto _ : state)
        seconds += job.Run();
    const double runs = static_cast<double>(state.iterations());
    state.counters["device_s"] = kDeviceSeconds;
    g_ratio = seconds / runs / kDeviceSeconds;
    state.counters["ratio"] = g_ratio;
    if (job.Failed())
        state.SkipWithError("programming reported a failure");
}
BENCHMARK(BM_LoadEeprom16K)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same job with every request captured to a file, against the job without, on a board
// without the EEPROM's own write time (so the capture's cost is not hidden behind it). Each
// trial measures a pair back to back; the median pair's ratio is the figure.
double CaptureOverPlain()
{
    EepromJob plain(false);
    EepromJob captured(false, true);
    if (!plain.Ready() || !captured.Ready())
        return 0;
    // Both programs once before measuring: the 8051 images and the file are then warm.
    plain.Run();
    captured.Run();
    std::vector<double> ratios;
    for (int trial = 0; trial < 9; ++trial) {
        // Which goes first changes each time, so neither gains from following the other.
        const bool plainFirst = trial % 2 == 0;
        const double first = plainFirst ? plain.Run() : captured.Run();
        const double second = plainFirst ? captured.Run() : plain.Run();
        ratios.push_back(plainFirst ? second / first : first / second);
    }
    std::sort(ratios.begin(), ratios.end());
    if (plain.Failed() || captured.Failed())
        return 0;
    return ratios[ratios.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication qtApp(argc, argv);
    varnel::UiThread::Attach();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double capture = CaptureOverPlain();
    if (g_ratio > 0)
        std::printf("ratio load_eeprom_16k_over_device_write_time %.3f goal<=1.1\n", g_ratio);
    if (capture > 0)
        std::printf("ratio capture_over_plain %.3f goal<=1.1\n", capture);
    return 0;
}
