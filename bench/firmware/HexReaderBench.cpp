#include "firmware/HexReader.h"

#include "platform/StrFormat.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A full 64 KB code image as 16-byte data records: 4096 lines, about 180 KB of text.
std::string FullImageHex()
{
    std::string text;
    for (unsigned address = 0; address < 0x10000; address += 16) {
        unsigned sum = 16 + (address >> 8) + (address & 0xFF);
        std::string digits;
        for (unsigned i = 0; i < 16; ++i) {
            const unsigned byte = (address * 31 + i * 7) & 0xFF;
            digits += varnel::StrFormat("%02X", byte);
            sum += byte;
        }
        text += varnel::StrFormat(":10%04X00%s%02X\n", address, digits.c_str(), (0x100 - (sum & 0xFF)) & 0xFF);
    }
    return text + ":00000001FF\n";
}

// Per-iteration processor time of each benchmark (ns), for the closing ratio.
std::map<std::string, double> g_cpuNs;

class CpuTimes : public benchmark::ConsoleReporter {
public:
    // Without colours: their escape codes would otherwise run into the goal lines printed after.
    CpuTimes() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                g_cpuNs[r.run_name.function_name] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

std::unique_ptr<std::FILE, FileCloser> TempFileWith(const std::string& text)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::tmpfile());
    if (file && std::fwrite(text.data(), 1, text.size(), file.get()) != text.size())
        file.reset();
    return file;
}

// The reference: only reading the same file line by line, which any reader of it must do;
// loading it (parsing digits, checking sums, storing bytes) should cost at most 3 times that.
void BM_ReadHexLines64K(benchmark::State& state)
{
    const std::string text = FullImageHex();
    const auto file = TempFileWith(text);
    if (!file) {
        state.SkipWithError("cannot write the temporary HEX file");
        return;
    }
    std::array<char, 256> line{};
    for (auto _ : state) {
        std::rewind(file.get());
        std::size_t lines = 0;
        while (std::fgets(line.data(), static_cast<int>(line.size()), file.get()))
            ++lines;
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_ReadHexLines64K)->Unit(benchmark::kMicrosecond);

void BM_LoadHexFile64K(benchmark::State& state)
{
    const std::string text = FullImageHex();
    const auto file = TempFileWith(text);
    if (!file) {
        state.SkipWithError("cannot write the temporary HEX file");
        return;
    }
    auto image = std::make_unique<varnel::FirmwareImage>();
    const varnel::HexWarn warn = [](std::string_view) {};
    for (auto _ : state) {
        std::rewind(file.get());
        const int stored = varnel::LoadHexFile(file.get(), *image, warn);
        if (stored != 0x10000) {
            state.SkipWithError("the image did not load whole");
            return;
        }
        benchmark::DoNotOptimize(image->code.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_LoadHexFile64K)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    CpuTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (g_cpuNs.count("BM_LoadHexFile64K") && g_cpuNs.count("BM_ReadHexLines64K"))
        std::printf("ratio hex_load_over_line_read %.2f goal<=3\n",
                    g_cpuNs["BM_LoadHexFile64K"] / g_cpuNs["BM_ReadHexLines64K"]);
    return 0;
}
