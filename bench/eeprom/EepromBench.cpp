// Load EEPROM of a 16 KB image on a simulated board whose EEPROM takes as long as a real part
// (5 ms per 32-byte page), written by the loader running on the board's 8051 with its time
// paced to the wall clock. Reports the command's time over the device's own write time as
// the counter "ratio"; the aim is at most 1.1.
#include "SilentUi.h"
#include "device/OutputView.h"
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

void BM_LoadEeprom16K(benchmark::State& state)
{
    varnel::SimOptions options;
    options.realisticTiming = true;
    std::string error;
    auto sim = varnel::MakeSimBackend(options, error);
    const std::string path = PrepareImage();
    if (!sim || path.empty()) {
        state.SkipWithError("no simulated board or no temporary folder");
        return;
    }
    varnel::InstallDriverBackend(sim);
    varnel::bench::SilentUi ui;
    varnel::AppContext app(ui);
    app.m_strDevList = "Vexa-0\n";
    varnel::ControlPanelTemplate panels(app);
    auto* doc = static_cast<varnel::CTolmDoc*>(panels.OpenNewDocument());
    auto image = std::make_unique<varnel::FirmwareImage>();
    const varnel::SerialSources serial = varnel::DefaultSerialSources();

    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        varnel::ProgramEeprom(doc->View(), *image, path, serial);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["device_s"] = kDeviceSeconds;
    g_ratio = seconds / runs / kDeviceSeconds;
    state.counters["ratio"] = g_ratio;
    if (ui.boxes > 0 || doc->Output().Text().find("failed") != std::string::npos)
        state.SkipWithError("programming reported a failure");

    panels.CloseAllDocuments();
    varnel::InstallDriverBackend(nullptr);
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}
BENCHMARK(BM_LoadEeprom16K)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication qtApp(argc, argv);
    varnel::UiThread::Attach();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_ratio > 0)
        std::printf("ratio load_eeprom_16k_over_device_write_time %.3f goal<=1.1\n", g_ratio);
    return 0;
}
