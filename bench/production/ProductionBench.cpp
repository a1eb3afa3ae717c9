// program-all's speed on simulated boards whose EEPROM takes as long as a real part (5 ms per
// 32-byte page, the loader on each board's 8051 paced to the wall clock). The reference, one
// board programmed alone, is measured in the same run:
//  - 16 boards at once over one board alone (the boards run in parallel: goal at most 1.2);
//  - one board's reservation and record in the ledger (an SQLite file) over its programming
//    time (goal at most 1%).
// Each figure is the median of a few trials.
#include "Median.h"
#include "platform/DriverApi.h"
#include "production/Ledger.h"
#include "production/ProductionRun.h"
#include "sim/SimBackend.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace varnel;

constexpr int kTrials = 3;
constexpr int kLedgerRounds = 20;

using varnel::bench::Median;

double CpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Trial {
    double seconds = 0;
    double cpuSeconds = 0;   // the process's processor time over the run: the boards need it at once
    double boardSeconds = 0; // the longest board's own time
};

// One program-all run on `boards` fresh simulated boards; nothing when it did not pass.
std::optional<Trial> ProgramAll(int boards, Ledger& ledger)
{
    SimOptions options;
    for (int i = 0; i < boards; ++i)
        options.presets += i == 0 ? "" : ",board";
    options.realisticTiming = true;
    options.recordRequests = false;
    std::string error;
    auto sim = MakeSimBackend(options, error);
    if (!sim) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return std::nullopt;
    }
    InstallDriverBackend(sim);
    ProductionBoards targets;
    for (const unsigned number : sim.driver->PresentNumbers())
        targets.present.push_back({DeviceName(number), "sim " + std::to_string(number)});
    ProductionOptions production;
    production.imagePath = VARNEL_BIN_DIR "/tolvane.bix";
    production.verify = true;
    production.station = "bench";
    Trial trial;
    const double cpuBefore = CpuSeconds();
    const ProductionSummary summary =
        RunProduction(production, targets, ledger,
                      [&trial](const ProductionEvent& event) {
                          if (event.kind == ProductionEvent::Kind::Finished)
                              trial.boardSeconds = std::max(
                                  trial.boardSeconds,
                                  std::chrono::duration<double>(event.result.ended - event.result.started).count());
                      },
                      {});
    InstallDriverBackend(nullptr);
    if (!summary.error.empty() || summary.passed != static_cast<std::size_t>(boards)) {
        std::fprintf(stderr, "run of %d boards did not pass: %s\n", boards, summary.error.c_str());
        return std::nullopt;
    }
    trial.seconds = summary.seconds;
    trial.cpuSeconds = CpuSeconds() - cpuBefore;
    return trial;
}

// One reservation and one record, as a board costs the ledger.
double LedgerSecondsPerBoard(Ledger& ledger)
{
    std::vector<double> rounds;
    SerialPlan plan;
    BoardResult result;
    result.status = BoardStatus::Passed;
    result.verify = VerifyOutcome::Ok;
    for (int i = 0; i < kLedgerRounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        std::string serial, error;
        const auto id =
            ledger.Reserve({"tolvane.bix", std::string(64, '0'), "sim 0", "bench"}, true, plan, serial, error);
        result.ended = std::chrono::system_clock::now();
        if (!id || !ledger.Finish(*id, result, error)) {
            std::fprintf(stderr, "ledger: %s\n", error.c_str());
            return -1;
        }
        rounds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return Median(rounds);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("varnel-production-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    int status = 0;
    {
        Ledger ledger((folder / "ledger.sqlite").string());
        std::string error;
        if (!ledger.Open(error)) {
            std::fprintf(stderr, "ledger: %s\n", error.c_str());
            return 1;
        }
        std::vector<double> one, sixteen, share;
        for (int trial = 0; trial < kTrials; ++trial) {
            const auto alone = ProgramAll(1, ledger);
            const auto many = ProgramAll(16, ledger);
            const double ledgerSeconds = LedgerSecondsPerBoard(ledger);
            if (!alone || !many || ledgerSeconds < 0) {
                status = 1;
                break;
            }
            one.push_back(alone->seconds);
            sixteen.push_back(many->seconds);
            share.push_back(ledgerSeconds / alone->boardSeconds);
            // With the processor shared, 16 boards cannot end sooner than their processor time
            // spread over the cores: the cpu figure shows when the machine, not the run, set the pace.
            std::printf("trial %d: one board %.3f s (board %.3f s), 16 boards %.3f s (cpu %.3f s), ledger %.2f ms a "
                        "board\n",
                        trial, alone->seconds, alone->boardSeconds, many->seconds, many->cpuSeconds,
                        ledgerSeconds * 1000);
        }
        if (status == 0) {
            std::printf("ratio program_all_16_over_one %.3f goal<=1.2\n", Median(sixteen) / Median(one));
            std::printf("ratio ledger_share_of_board_time %.4f goal<=0.01\n", Median(share));
        }
    }
    std::filesystem::remove_all(folder);
    return status;
}
