// How fast one operation goes through the executor on a simulated board with no latency, what
// the driver adds to the device's own control transfer, and how fast the largest data dump is
// formatted.
#include "device/Executor.h"
#include "device/ResultFormat.h"
#include "platform/DriverApi.h"
#include "sim/SimBackend.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace varnel {
namespace {

SimBackend InstallBoard()
{
    SimOptions options;
    options.presets = "board";
    options.realisticTiming = false;
    // As in the programs: the record of requests is for tests, and hardware has none.
    options.recordRequests = false;
    std::string error;
    auto backend = MakeSimBackend(options, error);
    if (!backend) {
        std::fprintf(stderr, "no simulated board: %s\n", error.c_str());
        std::exit(1);
    }
    InstallDriverBackend(backend);
    return backend;
}

// Open, one I/O control, format, close: the whole of one "Get Device Desc".
void ExecGetDeviceDesc(benchmark::State& run)
{
    const auto backend = InstallBoard();
    ExecutorState state;
    for (auto _ : run) {
        OpRequest request;
        request.m_nOpType = Op::GetDeviceDesc;
        request.m_strDevName = "Vexa-0";
        benchmark::DoNotOptimize(ExecIoctl(request, state));
        benchmark::DoNotOptimize(request.m_strOutput.data());
    }
    run.SetItemsProcessed(run.iterations());
    InstallDriverBackend(nullptr);
}
BENCHMARK(ExecGetDeviceDesc);

// The same I/O control alone, on a handle kept open.
void BareDeviceDescIoctl(benchmark::State& run)
{
    const auto backend = InstallBoard();
    ScopedDriver driver("Vexa-0");
    std::array<std::uint8_t, kDeviceDescriptorSize> desc{};
    for (auto _ : run) {
        std::uint32_t returned = 0;
        benchmark::DoNotOptimize(DriverIoControl(driver.Handle(), IoctlCode::DeviceDescriptor, desc.data(),
                                                 kDeviceDescriptorSize, desc.data(), kDeviceDescriptorSize, &returned));
    }
    run.SetItemsProcessed(run.iterations());
    InstallDriverBackend(nullptr);
}
BENCHMARK(BareDeviceDescIoctl);

// The device's share alone: the GET_DESCRIPTOR control transfer that the I/O control becomes.
void BareUsbControlTransfer(benchmark::State& run)
{
    const auto backend = InstallBoard();
    const auto device = backend->Device(0);
    std::array<std::uint8_t, kDeviceDescriptorSize> desc{};
    const UsbSetup getDeviceDescriptor{UsbRequestType::kIn, UsbStandardRequest::kGetDescriptor,
                                       UsbDescriptorType::kDevice << 8, 0};
    for (auto _ : run) {
        std::uint32_t transferred = 0;
        benchmark::DoNotOptimize(
            device->ControlTransfer(getDeviceDescriptor, desc, std::chrono::milliseconds(1000), transferred));
    }
    run.SetItemsProcessed(run.iterations());
    InstallDriverBackend(nullptr);
}
BENCHMARK(BareUsbControlTransfer);

void HexDump8192(benchmark::State& run)
{
    std::vector<std::uint8_t> data(kMaxHexDump);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 31);
    OpRequest request;
    for (auto _ : run) {
        request.m_strOutput.clear();
        AppendHexDump(data.data(), data.size(), request);
        benchmark::DoNotOptimize(request.m_strOutput.data());
    }
    run.SetBytesProcessed(static_cast<std::int64_t>(run.iterations() * data.size()));
}
BENCHMARK(HexDump8192)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's real and processor time per iteration (ns) for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Without colours: their escape codes would otherwise run into the goal lines printed after.
    SummaryReporter() : ConsoleReporter(OO_Tabular) {}

    struct Times {
        double real = 0;
        double cpu = 0;
    };

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.iterations == 0)
                continue;
            const double toNs = r.time_unit == benchmark::kMicrosecond ? 1e3 : 1.0;
            times[r.run_name.function_name] = {r.GetAdjustedRealTime() * toNs, r.GetAdjustedCPUTime() * toNs};
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, Times> times;
};

} // namespace
} // namespace varnel

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    varnel::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    if (t.count("ExecGetDeviceDesc") && t.count("BareDeviceDescIoctl") && t.count("BareUsbControlTransfer") &&
        t.count("HexDump8192")) {
        // Processor time is what one core spends; real time also counts waiting for a shared core.
        const auto& exec = t["ExecGetDeviceDesc"];
        const auto& bare = t["BareDeviceDescIoctl"];
        const auto& dump = t["HexDump8192"];
        std::printf("\nGet Device Desc through ExecIoctl: %.0f ops/s of processor time, %.0f ops/s of real time"
                    " (target at least 100000): %s\n",
                    1e9 / exec.cpu, 1e9 / exec.real, 1e9 / exec.cpu >= 100000 ? "met" : "MISSED");
        std::printf("AppendHexDump of 8192 bytes: %.1f us of processor time, %.1f us of real time"
                    " (target under 100 us): %s\n",
                    dump.cpu / 1e3, dump.real / 1e3, dump.cpu < 100e3 ? "met" : "MISSED");
        const auto& usb = t["BareUsbControlTransfer"];
        std::printf("Executor time / bare I/O control: %.1f (processor), %.1f (real)\n", exec.cpu / bare.cpu,
                    exec.real / bare.real);
        std::printf("ratio exec_get_device_desc_ops_per_s %.0f goal>=100000\n", 1e9 / exec.cpu);
        std::printf("ratio driver_ioctl_over_bare_usb_transfer %.2f goal<=2\n", bare.cpu / usb.cpu);
    }
    benchmark::Shutdown();
    return 0;
}
