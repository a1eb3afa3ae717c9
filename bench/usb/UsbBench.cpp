// What the usb backend adds to libusb: one "Get Device Desc" and one bulk OUT of 8192 bytes
// through the executor, each against the same request made straight with libusb, both over
// the emulated bus with a simulated board (run under umockdev-wrapper).
#include "EmulatedUsb.h"
#include "OurFirmware.h"
#include "device/Executor.h"
#include "device/ExecutorState.h"
#include "driver/PipeTable.h"
#include "platform/DriverApi.h"
#include "sim/SimBackend.h"
#include "sim/vexa/VexaRegs.h"
#include "usb/UsbBackend.h"

#include <benchmark/benchmark.h>
#include <libusb.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace varnel {
namespace {

constexpr std::size_t kBulkSize = 8192;

// Two boards on the emulated bus: the usb backend works the one at port 2, a libusb handle of
// the bench's own the one at port 1 (umockdev 0.17 serves one open handle per node reliably).
struct Bench {
    SimBackend sim;
    std::unique_ptr<test::EmulatedUsbBus> bus;
    UsbBackend backend;
    libusb_context* context = nullptr;
    libusb_device_handle* handle = nullptr;
    UsbPipe bulkOut;
    std::uint32_t bulkOutPipe = 0;
    std::string name; // of the backend's board
    // Take back what each board's loopback echoes, all the time: the firmware holds only a
    // packet or two, so an 8192-byte OUT goes through only while someone reads the IN side.
    std::vector<std::jthread> drainers;

    bool Start()
    {
        std::string error;
        sim = MakeSimBackend(SimOptions{"board,board", "", false}, error);
        if (!sim)
            return false;
        // Both boards run our bulk loopback before they join the bus, so the bus meets them
        // under its identity: what goes OUT on endpoint 2 comes back IN on endpoint 2.
        const std::vector<std::uint8_t> loopback = test::OurFirmware("BULKLOOP");
        if (loopback.empty())
            return false;
        for (const unsigned n : {0u, 1u}) {
            std::uint32_t done = 0;
            SimDevice& board = *sim->Device(n);
            const UsbSetup hold{0x40, chip::kChipRequest, vexa::kCpuReset, 0};
            std::uint8_t one = 1, zero = 0;
            std::vector<std::uint8_t> image = loopback;
            if (board.ControlTransfer(hold, std::span(&one, 1), std::chrono::milliseconds(100), done) != 0 ||
                board.ControlTransfer(UsbSetup{0x40, chip::kChipRequest, 0, 0}, image, std::chrono::milliseconds(1000),
                                      done) != 0 ||
                board.ControlTransfer(hold, std::span(&zero, 1), std::chrono::milliseconds(100), done) != 0)
                return false;
        }
        bus = std::make_unique<test::EmulatedUsbBus>();
        bus->Plug(sim->Device(0));
        bus->Plug(sim->Device(1));
        backend = MakeUsbBackend({}, error);
        if (!backend)
            return false;
        InstallDriverBackend(backend);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (name.empty() && std::chrono::steady_clock::now() < deadline) {
            for (const auto& d : backend->Devices())
                if (d.info.portPath == "2")
                    name = DeviceName(d.number);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const auto pipes = PipesOf(sim->Device(0)->ConfigDescriptor(), 0, 0);
        for (std::size_t i = 0; pipes && i < pipes->size(); ++i) {
            if ((*pipes)[i].pipeType == PipeType::kBulk && !(*pipes)[i].IsIn()) {
                bulkOut = (*pipes)[i];
                bulkOutPipe = static_cast<std::uint32_t>(i);
                break;
            }
        }
        if (name.empty() || libusb_init(&context) != 0 || bulkOut.endpointAddress == 0 || !OpenBare())
            return false;
        for (const unsigned n : {0u, 1u})
            drainers.emplace_back([this, n](std::stop_token stop) { Drain(n, stop); });
        return true;
    }

    // A libusb handle of the bench's own for the bare requests, held for one benchmark.
    bool OpenBare()
    {
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(context, &list);
        for (ssize_t i = 0; i < count && !handle; ++i) {
            std::array<std::uint8_t, 8> ports{};
            if (libusb_get_port_numbers(list[i], ports.data(), 8) == 1 && ports[0] == 1)
                libusb_open(list[i], &handle);
        }
        if (count >= 0)
            libusb_free_device_list(list, 1);
        return handle && libusb_claim_interface(handle, 0) == 0;
    }

    void Drain(unsigned board, const std::stop_token& stop)
    {
        std::vector<std::uint8_t> back(512);
        const auto in = static_cast<std::uint8_t>(bulkOut.endpointAddress | 0x80);
        while (!stop.stop_requested()) {
            std::uint32_t got = 0;
            sim->Device(board)->BulkTransfer(in, back, std::chrono::milliseconds(20), got);
        }
    }
};

Bench& TheBench()
{
    static Bench bench;
    return bench;
}

void BareLibusbDeviceDesc(benchmark::State& run)
{
    std::array<unsigned char, 18> desc{};
    for (auto _ : run)
        benchmark::DoNotOptimize(libusb_control_transfer(TheBench().handle, 0x80, 6, 0x0100, 0, desc.data(), 18, 1000));
    run.SetItemsProcessed(run.iterations());
}
BENCHMARK(BareLibusbDeviceDesc)->UseRealTime();

void ExecGetDeviceDesc(benchmark::State& run)
{
    ExecutorState state;
    for (auto _ : run) {
        OpRequest request;
        request.m_nOpType = Op::GetDeviceDesc;
        request.m_strDevName = TheBench().name;
        benchmark::DoNotOptimize(ExecIoctl(request, state));
    }
    run.SetItemsProcessed(run.iterations());
}
BENCHMARK(ExecGetDeviceDesc)->UseRealTime();

void BareLibusbBulkOut8192(benchmark::State& run)
{
    std::vector<unsigned char> data(kBulkSize, 0x5A);
    for (auto _ : run) {
        int sent = 0;
        const int result = libusb_bulk_transfer(TheBench().handle, TheBench().bulkOut.endpointAddress, data.data(),
                                                static_cast<int>(data.size()), &sent, 1000);
        if (result != 0 || sent != static_cast<int>(data.size())) {
            run.SkipWithError("bulk write failed");
            break;
        }
    }
    run.SetBytesProcessed(static_cast<std::int64_t>(run.iterations() * kBulkSize));
}
BENCHMARK(BareLibusbBulkOut8192)->UseRealTime()->Unit(benchmark::kMicrosecond);

void ExecBulkOut8192(benchmark::State& run)
{
    ExecutorState state;
    OpRequest pipes;
    pipes.m_nOpType = Op::GetPipeInfo;
    pipes.m_strDevName = TheBench().name;
    ExecIoctl(pipes, state);
    std::vector<std::uint8_t> data(kBulkSize, 0x5A);
    for (auto _ : run) {
        OpRequest request;
        request.m_nOpType = Op::BulkByteTransfer;
        request.m_strDevName = TheBench().name;
        request.m_nPipe = TheBench().bulkOutPipe;
        request.m_pBuffer = data.data();
        request.m_nBufferSize = static_cast<std::uint32_t>(data.size());
        request.m_nLength = static_cast<std::uint32_t>(data.size());
        benchmark::DoNotOptimize(ExecIoctl(request, state));
        if (request.m_strOutput.find("Write IOCTL passed") == std::string::npos) {
            run.SkipWithError("bulk write failed");
            break;
        }
    }
    run.SetBytesProcessed(static_cast<std::int64_t>(run.iterations() * kBulkSize));
}
BENCHMARK(ExecBulkOut8192)->UseRealTime()->Unit(benchmark::kMicrosecond);

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Without colours: their escape codes would otherwise run into the goal lines printed after.
    SummaryReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.iterations == 0 || r.error_occurred)
                continue;
            const double toNs = r.time_unit == benchmark::kMicrosecond ? 1e3 : 1.0;
            realNs[r.run_name.function_name] = r.GetAdjustedRealTime() * toNs;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> realNs;
};

} // namespace
} // namespace varnel

int main(int argc, char** argv)
{
    const std::string why = varnel::test::EmulatedUsbBus::Unavailable();
    if (!why.empty()) {
        std::fprintf(stderr, "usb_bench: %s\n", why.c_str());
        return 1;
    }
    if (!varnel::TheBench().Start()) {
        std::fprintf(stderr, "usb_bench: the emulated board could not be reached through libusb\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    varnel::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.realNs;
    // Real time: the work is spread over libusb's, umockdev's and the device's threads.
    if (t.count("ExecGetDeviceDesc") && t.count("BareLibusbDeviceDesc"))
        std::printf("ratio usb_exec_get_device_desc_over_bare_libusb %.2f goal<=3\n",
                    t["ExecGetDeviceDesc"] / t["BareLibusbDeviceDesc"]);
    if (t.count("ExecBulkOut8192") && t.count("BareLibusbBulkOut8192"))
        std::printf("ratio usb_exec_bulk_out_8192_over_bare_libusb %.2f goal<=3\n",
                    t["ExecBulkOut8192"] / t["BareLibusbBulkOut8192"]);
    benchmark::Shutdown();
    return 0;
}
