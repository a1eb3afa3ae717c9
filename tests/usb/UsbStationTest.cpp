// The station on the usb backend: boards plugged into the emulated bus are arrivals that libusb
// reports, programmed as on the simulated bus; one plugged in again is left as it is.
#include "UsbFixture.h"

#include "QtApp.h"
#include "TempFolder.h"
#include "app/BackendChoice.h"
#include "app/ProductionSetup.h"
#include "firmware/EepromSerial.h"
#include "platform/DriverApi.h"
#include "production/ProductionRun.h"

namespace varnel::test {
namespace {

TEST(UsbStationTest, BoardsArrivingOnTheBusAreProgrammedOnceEach)
{
    EnsureQtApp();
    TempFolder folder;
    // Qt on Linux takes the user's config directory from this variable, so settings stay in the
    // temporary folder.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(folder.Path()));
    EmulatedBoards boards("board");
    ASSERT_TRUE(boards.sim);
    const auto backend = boards.MakeBackend();
    ASSERT_TRUE(backend);
    InstallDriverBackend(backend);
    Ledger ledger(folder / "ledger.sqlite");
    std::string error;
    ASSERT_TRUE(ledger.Open(error)) << error;

    ProductionOptions options;
    options.imagePath = VARNEL_BIN_DIR "/tolvane.bix";
    options.verify = true;
    options.reservation = SerialReservation::EachBoard;
    std::vector<ProductionEvent> finished;
    bool stop = false;
    const ProductionSummary summary = RunProduction(
        options, ArrivingBoards(BackendOf(backend)), ledger,
        [&](const ProductionEvent& e) {
            // Other kinds of event are dropped, so the size of finished counts completed boards
            // and picks the next bus change below.
            if (e.kind != ProductionEvent::Kind::Finished)
                return;
            finished.push_back(e);
            if (finished.size() == 1) {
                // A second board on the bus.
                std::string reason;
                ASSERT_TRUE(boards.sim->AddDevice("board", reason)) << reason;
                boards.bus->Plug(boards.sim->Device(1));
            } else if (finished.size() == 2) {
                // The first one goes out and comes back in.
                boards.bus->Unplug(boards.SlotOf(0));
                // With two boards present, the count must fall to 1 before the replug; otherwise
                // the removal could go unnoticed and the return not count as an arrival.
                ASSERT_TRUE(Eventually([&] { return backend.driver->Present().size() == 1; }));
                boards.bus->Replug(boards.SlotOf(0));
            } else {
                // The third finish ends the scenario: the last lambda passed to RunProduction
                // reads this flag by reference.
                stop = true;
            }
        },
        [&stop] { return stop; });
    // Done ahead of the checks, since a failing ASSERT returns at once and would leave the backend
    // installed.
    InstallDriverBackend(nullptr);

    ASSERT_TRUE(summary.error.empty()) << summary.error;
    // Fatal because the checks below index up to finished[2].
    ASSERT_EQ(finished.size(), 3u);
    EXPECT_EQ(summary.passed, 2u);
    EXPECT_EQ(summary.alreadyProgrammed, 1u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(finished[i].outcome, BoardOutcome::Passed) << finished[i].result.reason;
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        EXPECT_EQ(finished[i].target.where.rfind("bus 1 port ", 0), 0u) << finished[i].target.where;
        // Device 1 is added only after the first finish, so finished[i] belongs to device i and
        // its EEPROM must hold the reported serial.
        EXPECT_EQ(SerialText(boards.sim->Device(static_cast<unsigned>(i))->Eeprom()), finished[i].serial);
    }
    EXPECT_NE(finished[0].serial, finished[1].serial);
    EXPECT_EQ(finished[2].outcome, BoardOutcome::AlreadyProgrammed);
    // The returning board reports the serial it already had, not a newly reserved one.
    EXPECT_EQ(finished[2].serial, finished[0].serial);
}

} // namespace
} // namespace varnel::test
