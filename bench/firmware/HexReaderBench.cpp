#include "firmware/HexReader.h"

#include "platform/StrFormat.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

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

void BM_LoadHexFile64K(benchmark::State& state)
{
    const std::string text = FullImageHex();
    std::unique_ptr<std::FILE, FileCloser> file(std::tmpfile());
    if (!file || std::fwrite(text.data(), 1, text.size(), file.get()) != text.size()) {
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

BENCHMARK_MAIN();
