// Cost of a threaded "Get Device Desc" through the gateway against an inline one plus a bare
// condition-variable round trip between two threads (what any hand-off to a worker and back
// costs on this machine), on a zero-latency simulated board, and what the operations leave
// behind. The three are measured in alternating rounds so that load from elsewhere on the
// machine falls on all of them alike.
#include "Median.h"
#include "SilentUi.h"
#include "device/OutputView.h"
#include "panel/AppContext.h"
#include "panel/TolmFrm.h"
#include "panel/view/TolmDoc.h"
#include "panel/view/TolmView.h"
#include "panel/view/UiThread.h"
#include "panel/view/WorkerThread.h"
#include "platform/DriverApi.h"
#include "platform/UserInterface.h"
#include "sim/SimBackend.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using namespace varnel;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double SecondsPerOp(CTolmDoc& doc, int separateThread, int count)
{
    doc.View().App().m_bSeparateThread = separateThread;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        doc.View().SendOp(Op::GetDeviceDesc);
        if (i % 64 == 0)
            doc.Output().ClearAll();
    }
    return SecondsSince(start) / count;
}

// A partner thread that answers each ping with a pong, both through one mutex and two
// condition variables: the least a hand-over to another thread and back can cost.
class PingPong {
public:
    PingPong() : m_partner([this] { Serve(); }) {}
    ~PingPong()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_ping.notify_one();
        m_partner.join();
    }

    double SecondsPerRoundTrip(int count)
    {
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            std::unique_lock lock(m_mutex);
            ++m_sent;
            lock.unlock();
            m_ping.notify_one();
            lock.lock();
            m_pong.wait(lock, [this] { return m_answered == m_sent; });
        }
        return SecondsSince(start) / count;
    }

private:
    void Serve()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_ping.wait(lock, [this] { return m_stop || m_answered != m_sent; });
            if (m_stop)
                return;
            m_answered = m_sent;
            lock.unlock();
            m_pong.notify_one();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_ping, m_pong;
    long m_sent = 0, m_answered = 0;
    bool m_stop = false;
    std::thread m_partner;
};

using varnel::bench::Median;

double Best(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

// Workers that wait for more work end soon after; the next request then starts a fresh one.
void LetIdleWorkersEnd()
{
    for (int i = 0; i < 1000 && (LiveWorkerCount() > 0 || LiveRequestCount() > 0); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication qtApp(argc, argv);
    UiThread::Attach();
    SimOptions options;
    options.realisticTiming = false;
    std::string error;
    auto sim = MakeSimBackend(options, error);
    if (!sim) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    InstallDriverBackend(sim);

    bench::SilentUi ui;
    AppContext app(ui);
    app.m_strDevList = "Vexa-0\n";
    ControlPanelTemplate panels(app);
    auto* doc = static_cast<CTolmDoc*>(panels.OpenNewDocument());

    // Where the kernel places a new thread decides much: a hand-off to a thread on the same
    // core is several times cheaper than a wake-up of another core (on a virtual machine above
    // all), and a thread mostly stays where it started. So each trial starts a fresh worker and
    // a fresh partner thread; rounds within a trial alternate the three measurements and each
    // trial takes the medians of its rounds. The two threads of one trial may still land apart
    // (the partner beside the main thread, the worker on the other core, or the reverse), so
    // the hand-off goal compares costs within each trial and takes the median trial: the best
    // of each measurement, taken from different trials, would set a worker placed far off
    // against a partner placed near.
    constexpr int kTrials = 7;
    constexpr int kRounds = 31;
    constexpr int kOpsPerRound = 20;
    SecondsPerOp(*doc, 0, 100); // warm up
    std::vector<double> inlineTrials, threadedTrials, roundTripTrials, handOffRatios;
    for (int trial = 0; trial < kTrials; ++trial) {
        LetIdleWorkersEnd();
        PingPong pingPong;
        SecondsPerOp(*doc, 1, 20);
        pingPong.SecondsPerRoundTrip(20);
        std::vector<double> inlineCosts, threadedCosts, roundTrips;
        for (int round = 0; round < kRounds; ++round) {
            inlineCosts.push_back(SecondsPerOp(*doc, 0, kOpsPerRound));
            threadedCosts.push_back(SecondsPerOp(*doc, 1, kOpsPerRound));
            roundTrips.push_back(pingPong.SecondsPerRoundTrip(kOpsPerRound));
        }
        inlineTrials.push_back(Median(inlineCosts));
        threadedTrials.push_back(Median(threadedCosts));
        roundTripTrials.push_back(Median(roundTrips));
        handOffRatios.push_back(threadedTrials.back() / (inlineTrials.back() + roundTripTrials.back()));
        std::printf("trial %d: inline %6.1f us, threaded %6.1f us, round trip %6.1f us, ratio %.2f\n", trial + 1,
                    inlineTrials.back() * 1e6, threadedTrials.back() * 1e6, roundTripTrials.back() * 1e6,
                    handOffRatios.back());
    }
    LetIdleWorkersEnd();

    const double inlineCost = Best(inlineTrials);
    const double threadedCost = Best(threadedTrials);
    const double roundTrip = Best(roundTripTrials);
    std::printf("inline   Get Device Desc:  %8.1f us/op (best of %d trials)\n", inlineCost * 1e6, kTrials);
    std::printf("threaded Get Device Desc:  %8.1f us/op\n", threadedCost * 1e6);
    std::printf("bare round trip:           %8.1f us\n", roundTrip * 1e6);
    std::printf("threaded / inline:         %8.2f\n", threadedCost / inlineCost);
    std::printf("left behind after %d threaded ops: %d threads, %d requests, %zu handles, %d pending\n",
                kTrials * (kRounds * kOpsPerRound + 20), LiveWorkerCount(), LiveRequestCount(), OpenDriverHandleCount(),
                doc->Frame().m_nPendingOps.load());
    panels.CloseAllDocuments();
    InstallDriverBackend(nullptr);
    std::printf("ratio threaded_handoff %.2f goal<=1.2\n", Median(handOffRatios));
    return 0;
}
