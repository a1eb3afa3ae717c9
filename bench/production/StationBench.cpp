// The station's speed on simulated boards whose EEPROM takes as long as a real part (5 ms per
// 32-byte page), plugged in through the simulator while the station runs:
//  - from a board's arrival to the first request of its job, in milliseconds (goal at most
//    100): the median over single arrivals;
//  - 8 boards arriving at once over one board alone, from the plug to the last board's end,
//    the reference measured in the same run (the boards run in parallel: goal at most 1.2).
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
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace varnel;
using Clock = std::chrono::steady_clock;

constexpr int kTrials = 3;
constexpr int kArrivals = 10;

using varnel::bench::Median;

// The simulated backend, noting when each device is first opened: a job's first request.
class FirstOpen : public DriverBackend {
public:
    explicit FirstOpen(SimBackend sim) : m_sim(std::move(sim)) {}
    std::unique_ptr<DriverConnection> Open(const std::string& name, int& error) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_first.try_emplace(name, Clock::now());
        }
        return m_sim.driver->Open(name, error);
    }
    Clock::time_point At(const std::string& name)
    {
        std::lock_guard lock(m_mutex);
        return m_first.at(name);
    }

private:
    SimBackend m_sim;
    std::mutex m_mutex;
    std::map<std::string, Clock::time_point> m_first;
};

struct Round {
    double seconds = 0;                 // from the first plug to the last board's end
    std::vector<double> firstRequestMs; // each board: from its plug to its first request
};

// Runs the station and plugs boards into it, `perPlug` at once, `plugs` times (the next plug
// when the boards before have ended); nothing when a board did not pass.
std::optional<Round> Station(int perPlug, int plugs, Ledger& ledger)
{
    SimOptions options;
    options.presets = "";
    options.realisticTiming = true;
    options.recordRequests = false;
    std::string error;
    auto sim = MakeSimBackend(options, error);
    if (!sim) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return std::nullopt;
    }
    auto opens = std::make_shared<FirstOpen>(sim);
    InstallDriverBackend(opens);
    ProductionOptions station;
    station.imagePath = VARNEL_BIN_DIR "/tolvane.bix";
    station.verify = true;
    station.station = "bench";
    station.reservation = SerialReservation::EachBoard;

    Round round;
    std::map<std::string, Clock::time_point> pluggedAt;
    Clock::time_point firstPlug;
    int done = 0;
    int plugged = 0;
    bool failed = false;
    auto plug = [&] {
        const auto now = Clock::now();
        if (plugged == 0)
            firstPlug = now;
        for (int i = 0; i < perPlug; ++i) {
            std::string reason;
            const auto number = sim->AddDevice("board", reason);
            if (!number) {
                std::fprintf(stderr, "plug: %s\n", reason.c_str());
                failed = true;
                return;
            }
            pluggedAt[DeviceName(*number)] = now;
        }
        ++plugged;
    };
    const ProductionSummary summary = RunProduction(
        station, {{}, sim.driver, [](unsigned n) { return "sim " + std::to_string(n); }}, ledger,
        [&](const ProductionEvent& event) {
            if (event.kind != ProductionEvent::Kind::Finished)
                return;
            failed = failed || event.outcome != BoardOutcome::Passed;
            round.firstRequestMs.push_back(std::chrono::duration<double, std::milli>(opens->At(event.target.device) -
                                                                                     pluggedAt[event.target.device])
                                               .count());
            if (++done % perPlug != 0)
                return;
            if (plugged < plugs)
                plug();
            else
                round.seconds = std::chrono::duration<double>(Clock::now() - firstPlug).count();
        },
        [&] {
            // Polled once the station runs: the first boards go in then.
            if (plugged == 0)
                plug();
            return failed || done == perPlug * plugs;
        });
    InstallDriverBackend(nullptr);
    if (!summary.error.empty() || failed || summary.passed != static_cast<std::size_t>(perPlug * plugs)) {
        std::fprintf(stderr, "station run did not pass: %s\n", summary.error.c_str());
        return std::nullopt;
    }
    return round;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("varnel-station-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    int status = 0;
    {
        Ledger ledger((folder / "ledger.sqlite").string());
        std::string error;
        if (!ledger.Open(error)) {
            std::fprintf(stderr, "ledger: %s\n", error.c_str());
            return 1;
        }
        std::vector<double> one, eight, firstRequest;
        for (int trial = 0; trial < kTrials && status == 0; ++trial) {
            const auto arrivals = Station(1, kArrivals, ledger);
            const auto alone = Station(1, 1, ledger);
            const auto many = Station(8, 1, ledger);
            if (!arrivals || !alone || !many) {
                status = 1;
                break;
            }
            const double arrival = Median(arrivals->firstRequestMs);
            firstRequest.push_back(arrival);
            one.push_back(alone->seconds);
            eight.push_back(many->seconds);
            std::printf("trial %d: arrival to first request %.2f ms (median of %d, worst %.2f ms), one board %.3f s, "
                        "8 boards %.3f s\n",
                        trial, arrival, kArrivals,
                        *std::max_element(arrivals->firstRequestMs.begin(), arrivals->firstRequestMs.end()),
                        alone->seconds, many->seconds);
        }
        if (status == 0) {
            std::printf("ratio arrival_to_first_request_ms %.2f goal<=100\n", Median(firstRequest));
            std::printf("ratio station_8_over_one %.3f goal<=1.2\n", Median(eight) / Median(one));
        }
    }
    std::filesystem::remove_all(folder);
    return status;
}
