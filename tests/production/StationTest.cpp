// The station on simulated arrivals, in the process: boards plugged in through the control
// while others are programmed, a board pulled out mid-job, a programmed board plugged again.
#include "LedgerDatabaseTest.h"
#include "SimSupport.h"
#include "firmware/EepromSerial.h"
#include "platform/DriverRecords.h"
#include "production/ProductionRun.h"
#include "sim/SimControl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

namespace varnel {
namespace {

using namespace std::chrono_literals;

class StationTest : public test::LedgerDatabaseTest {
protected:
    void SetUp() override
    {
        test::LedgerDatabaseTest::SetUp();
        SimOptions options;
        options.presets = "";
        options.stateDir = m_state.Path();
        options.realisticTiming = false;
        std::string error;
        m_sim = MakeSimBackend(options, error);
        ASSERT_TRUE(m_sim) << error;
        InstallDriverBackend(m_sim);
        m_ledger = std::make_unique<Ledger>(m_location);
        ASSERT_TRUE(m_ledger->Open(error)) << error;
        m_options.imagePath = VARNEL_BIN_DIR "/tolvane.bix";
        m_options.verify = true;
        m_options.station = "station-1";
        m_options.reservation = SerialReservation::EachBoard;
    }
    void TearDown() override { InstallDriverBackend(nullptr); }

    void Control(const std::string& line) const
    {
        std::string error;
        EXPECT_TRUE(SimControl::Apply(*m_sim, line, error)) << line << ": " << error;
    }

    // Runs the station until `done` says so after an event; every event is kept.
    ProductionSummary Run(const std::function<bool(const ProductionEvent&)>& onEvent)
    {
        bool stop = false;
        return RunProduction(
            m_options, {{}, m_sim.driver, [](unsigned n) { return "sim " + std::to_string(n); }}, *m_ledger,
            [&](const ProductionEvent& event) {
                m_events.push_back(event);
                stop = onEvent(event) || stop;
            },
            [&stop] { return stop; });
    }

    std::vector<ProductionEvent> Finished() const
    {
        std::vector<ProductionEvent> finished;
        for (const ProductionEvent& e : m_events)
            if (e.kind == ProductionEvent::Kind::Finished)
                finished.push_back(e);
        return finished;
    }

    std::vector<LedgerRecord> Records() const
    {
        std::string error;
        const auto records = m_ledger->List({}, error);
        EXPECT_TRUE(records) << error;
        return records.value_or(std::vector<LedgerRecord>{});
    }

    test::TempFolder m_state;
    SimBackend m_sim;
    std::unique_ptr<Ledger> m_ledger;
    ProductionOptions m_options;
    std::vector<ProductionEvent> m_events;
};

TEST_P(StationTest, TwentyBoardsPluggedOneAfterAnotherAreEachProgrammedOnce)
{
    constexpr int kBoards = 20;
    int plugged = 1;
    Control("plug board"); // there before the station starts: an arrival all the same
    int finished = 0;
    bool replugged = false;
    const ProductionSummary summary = Run([&](const ProductionEvent& e) {
        // The next board comes while this one is written, and again as one ends: several at once.
        if ((e.kind == ProductionEvent::Kind::Reserved || e.kind == ProductionEvent::Kind::Finished) &&
            plugged < kBoards) {
            Control("plug board");
            ++plugged;
        }
        if (e.kind != ProductionEvent::Kind::Finished)
            return false;
        // Once all are done, one goes out and back in: it is programmed already.
        if (++finished == kBoards && !replugged) {
            replugged = true;
            Control("unplug Vexa-7");
            Control("plug Vexa-7");
        }
        return finished == kBoards + 1;
    });
    ASSERT_TRUE(summary.error.empty()) << summary.error;
    EXPECT_EQ(summary.passed, std::size_t{kBoards});
    EXPECT_EQ(summary.alreadyProgrammed, 1u);
    EXPECT_EQ(summary.failed + summary.interrupted, 0u);

    // Each board once, a serial of its own, in its EEPROM and its passed record alike.
    std::map<std::string, std::string> serialOf; // by device
    std::uint64_t replugArrival = 0;
    for (const ProductionEvent& e : Finished()) {
        if (e.outcome == BoardOutcome::AlreadyProgrammed) {
            EXPECT_EQ(e.target.device, "Vexa-7");
            EXPECT_EQ(e.result.blocksWritten, 0u);
            EXPECT_EQ(e.record, 0);
            replugArrival = e.arrival;
            continue;
        }
        EXPECT_EQ(e.outcome, BoardOutcome::Passed) << e.target.device << ": " << e.result.reason;
        EXPECT_TRUE(serialOf.emplace(e.target.device, e.serial).second) << e.target.device << " twice";
    }
    ASSERT_EQ(serialOf.size(), std::size_t{kBoards});
    std::set<std::string> distinct;
    for (int n = 0; n < kBoards; ++n) {
        const std::string device = "Vexa-" + std::to_string(n);
        const auto inEeprom = SerialText(m_sim->Device(static_cast<unsigned>(n))->Eeprom());
        ASSERT_TRUE(inEeprom) << device;
        EXPECT_EQ(*inEeprom, serialOf[device]) << device;
        distinct.insert(*inEeprom);
    }
    EXPECT_EQ(distinct.size(), std::size_t{kBoards});
    std::set<std::string> recorded;
    for (const LedgerRecord& r : Records()) {
        EXPECT_EQ(r.status, "passed") << r.serial;
        EXPECT_EQ(r.verify, "ok");
        EXPECT_EQ(r.station, "station-1");
        recorded.insert(r.serial);
    }
    EXPECT_EQ(recorded, distinct);

    // The board that came back said which serial it holds, and that is the one it kept.
    for (const ProductionEvent& e : Finished()) {
        if (e.arrival == replugArrival) {
            EXPECT_EQ(e.serial, serialOf["Vexa-7"]);
        }
    }
}

TEST_P(StationTest, ABoardPulledOutDuringItsSecondBlockIsRecordedFailedAndItsSerialStaysTaken)
{
    Control("plug board");
    // The write of the second block (EEPROM address 0x1000) sticks in the device.
    InstallDriverBackend(std::make_shared<test::HoldFirstMatching>(
        m_sim, m_sim->Device(0), [](std::uint32_t code, std::span<const std::uint8_t> input) {
            const auto record = ControlTransferRecord::Decode(input);
            return code == IoctlCode::VendorOrClassRequest && record && record->request == 0xA2 &&
                   record->direction == 0 && record->value == 0x1000;
        }));
    std::thread puller([this] {
        if (m_sim->Device(0)->WaitUntilBlocked(10s))
            Control("unplug Vexa-0");
    });
    int finished = 0;
    const ProductionSummary summary = Run([&](const ProductionEvent& e) {
        if (e.kind != ProductionEvent::Kind::Finished)
            return false;
        // The station goes on: the next board is programmed.
        if (++finished == 1)
            Control("plug board");
        return finished == 2;
    });
    puller.join();
    ASSERT_TRUE(summary.error.empty()) << summary.error;
    const auto finishedEvents = Finished();
    ASSERT_EQ(finishedEvents.size(), 2u);
    const ProductionEvent& left = finishedEvents[0];
    EXPECT_EQ(left.target.device, "Vexa-0");
    EXPECT_EQ(left.outcome, BoardOutcome::Failed);
    EXPECT_EQ(left.result.reason, "device left during block 2");
    EXPECT_EQ(left.result.blocksWritten, 1u);
    EXPECT_EQ(finishedEvents[1].target.device, "Vexa-0");
    EXPECT_EQ(finishedEvents[1].outcome, BoardOutcome::Passed) << finishedEvents[1].result.reason;
    EXPECT_NE(finishedEvents[1].serial, left.serial);

    std::string error;
    const auto records = m_ledger->List({{}, left.serial}, error);
    ASSERT_TRUE(records) << error;
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ((*records)[0].status, "failed");
    EXPECT_EQ((*records)[0].reason, "device left during block 2");
    EXPECT_EQ((*records)[0].blocks, 1);
}

TEST_P(StationTest, AProgrammedBoardIsLeftAloneUnlessReprogramIsAsked)
{
    Control("plug board");
    auto once = [&](const ProductionEvent& e) { return e.kind == ProductionEvent::Kind::Finished; };
    ASSERT_EQ(Run(once).passed, 1u);
    const std::vector<std::uint8_t> programmed = m_sim->Device(0)->Eeprom();
    const std::string serial = SerialText(programmed).value_or("");

    // Still plugged in when the station starts again: read, found in the ledger, left alone.
    m_events.clear();
    EXPECT_EQ(Run(once).alreadyProgrammed, 1u);
    ASSERT_EQ(Finished().size(), 1u);
    EXPECT_EQ(Finished()[0].serial, serial);
    EXPECT_EQ(Finished()[0].result.blocksWritten, 0u);
    EXPECT_EQ(m_sim->Device(0)->Eeprom(), programmed);
    EXPECT_EQ(Records().size(), 1u);

    // With reprogram it is written again, with a serial of its own.
    m_events.clear();
    m_options.reprogram = true;
    EXPECT_EQ(Run(once).passed, 1u);
    const std::string again = SerialText(m_sim->Device(0)->Eeprom()).value_or("");
    EXPECT_NE(again, serial);
    EXPECT_EQ(Finished()[0].serial, again);
    EXPECT_EQ(Records().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Databases, StationTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

} // namespace
} // namespace varnel
