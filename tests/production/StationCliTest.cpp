// varnel-cli station as a person at the bench runs it: boards plugged in through the control
// FIFO, a line per board, the summary at Ctrl-C or SIGTERM.
#include "CoreApp.h"
#include "RunningCli.h"
#include "TempFolder.h"
#include "TinyDisk.h"
#include "firmware/EepromLayout.h"
#include "firmware/EepromSerial.h"
#include "production/Ledger.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace varnel {
namespace {

using test::TempFolder;

// A file that cannot be opened gives an empty vector and no error, so callers have to check the
// size or the content.
std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every test gets its own state folder, control FIFO and ledger. The program runs as a separate
// process, so tests steer it through the FIFO and signals, and judge it by its output, its exit
// status and the files it leaves.
class StationCliTest : public ::testing::Test {
protected:
    void SetUp() override { test::EnsureCoreApp(); }

    // The extra arguments go at the end, after the ledger's path. A test that needs another ledger
    // replaces that value in the returned list.
    QStringList Station(const QStringList& extra) const
    {
        return QStringList{"--sim",
                           "",
                           "--sim-state",
                           QString::fromStdString(m_dir / "state"),
                           "--sim-control",
                           QString::fromStdString(m_control),
                           "station",
                           VARNEL_BIN_DIR "/tolvane.bix",
                           "--verify",
                           "--ledger",
                           QString::fromStdString(m_ledger)} +
               extra;
    }

    // Writes lines into the control once the program has made it (a bounded wait).
    bool Control(const std::string& lines) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        struct stat status {};
        // Existing is not enough: the path must be a FIFO, or the lines would land in a plain file
        // that nobody reads.
        while (::stat(m_control.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode)) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // With O_NONBLOCK, opening a FIFO that has no reader fails at once instead of blocking, so
        // a program that has gone away makes this return false rather than hang the test.
        const int fd = ::open(m_control.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        // One write carries all the lines, and a short count is a failure. Empty text writes zero
        // bytes and succeeds, which turns the call into a plain wait for the FIFO and its reader.
        const bool written = ::write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
        ::close(fd);
        return written;
    }

    // Opens the ledger afresh from disk, so it shows what was really stored. A failed listing
    // gives an empty vector, which the caller's check on the count then catches.
    std::vector<LedgerRecord> Records() const
    {
        Ledger ledger(m_ledger);
        std::string error;
        EXPECT_TRUE(ledger.Open(error)) << error;
        return ledger.List({}, error).value_or(std::vector<LedgerRecord>{});
    }

    // Must stay above the two paths below: members are initialised in the order of declaration,
    // and both are built from this folder.
    TempFolder m_dir;
    const std::string m_control = m_dir / "ctl";
    const std::string m_ledger = m_dir / "ledger.sqlite";
    TempFolder m_config;
};

TEST_F(StationCliTest, OneLinePerBoardAsItEndsTheBellOnAFailureAndTheSummaryAtCtrlC)
{
    // Vexa-1's EEPROM is too small for the image: its first block is not acknowledged.
    m_dir.Write("state/Vexa-1.eeprom", std::vector<std::uint8_t>(2048, 0xFF));
    // Numbering starts at 700 and is padded to ten digits, so the boards get 0000000700 and
    // 0000000701. The small EEPROM file above has to exist before the program starts.
    test::RunningCli run(Station({"--serial-from", "700"}), QString::fromStdString(m_config.Path()));
    ASSERT_TRUE(Control("plug board\nno such line\nunplug Vexa-9\n"));
    // The second board is plugged in only after the first has its line, which keeps the order of
    // devices and serials fixed.
    ASSERT_TRUE(run.WaitForOut("Vexa-0  sim 0  serial 0000000700  2/2 blocks  verify ok  ")) << run.out << run.err;
    ASSERT_TRUE(Control("plug board\n"));
    // The bell ends a failed board's line, so seeing it with the newline means the whole line is
    // out before the signal is sent.
    ASSERT_TRUE(run.WaitForOut("\a\n")) << run.out << run.err;
    run.Signal(SIGINT);
    EXPECT_EQ(run.Finish(), 3) << run.err;

    EXPECT_NE(run.out.find("Vexa-0  sim 0  serial 0000000700  2/2 blocks  verify ok  "), std::string::npos);
    const auto failed = run.out.find("Vexa-1  sim 1  serial 0000000701  0/2 blocks  verify not checked  ");
    ASSERT_NE(failed, std::string::npos) << run.out;
    // Cut at the newline and without it, so that the last character is the bell.
    const std::string line = run.out.substr(failed, run.out.find('\n', failed) - failed);
    EXPECT_NE(line.find("failed: EEPROM block at 0x0000"), std::string::npos) << line;
    EXPECT_EQ(line.back(), '\a');
    EXPECT_NE(run.out.find("2 boards: 1 passed, 1 failed, 0 already programmed, 0 interrupted in "), std::string::npos)
        << run.out;
    // Lines it does not know are named and left.
    EXPECT_NE(run.err.find("sim-control: \"no such line\": not a control line"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("sim-control: \"unplug Vexa-9\": no simulated device Vexa-9"), std::string::npos) << run.err;
}

TEST_F(StationCliTest, SigtermWithTwoBoardsInProgressLeavesNoPassedRecordThatDidNotPass)
{
    test::RunningCli run(Station({"--json"}), QString::fromStdString(m_config.Path()));
    ASSERT_TRUE(Control("plug board\nplug board\n"));
    // Both serials reserved: the boards are being written (at the EEPROM's own pace).
    ASSERT_TRUE(run.WaitForOut("\"device\":\"Vexa-0\",\"event\":\"reserved\"")) << run.out << run.err;
    // Waiting for both reservations makes sure that the signal finds two records in the ledger
    // that still have to be settled.
    ASSERT_TRUE(run.WaitForOut("\"device\":\"Vexa-1\",\"event\":\"reserved\"")) << run.out << run.err;
    run.Signal(SIGTERM);
    const int status = run.Finish(30000);
    // Either status will do, since the signal may reach a board before or after it ends.
    EXPECT_TRUE(status == 0 || status == 3) << status << run.err;

    // The search starts before the closing newline, or it would find that one. For "a\nb\n" it
    // starts at index 2, finds index 1 and leaves "b\n" as the last line.
    const auto lastLine = run.out.rfind('\n', run.out.size() - 2);
    const QJsonObject summary =
        QJsonDocument::fromJson(QByteArray::fromStdString(run.out.substr(lastLine + 1))).object();
    EXPECT_EQ(summary["event"].toString(), "summary") << run.out;
    EXPECT_EQ(summary["boards"].toInt(), 2);

    const std::vector<LedgerRecord> records = Records();
    ASSERT_EQ(records.size(), 2u);
    const std::vector<std::uint8_t> image = ReadBytes(VARNEL_BIN_DIR "/tolvane.bix");
    for (const LedgerRecord& r : records) {
        // None left reserved; one that reads passed holds its serial and the whole image.
        EXPECT_TRUE(r.status == "passed" || r.status == "interrupted") << r.status << ": " << r.reason;
        if (r.status != "passed")
            continue;
        // The record's place reads like "sim 0"; dropping its first four characters leaves the
        // number that also names the EEPROM file, here Vexa-0.
        const auto eeprom = ReadBytes(m_dir / ("state/Vexa-" + r.where.substr(4) + ".eeprom"));
        EXPECT_EQ(SerialText(eeprom), r.serial);
        // An assertion, because first() below may not ask for more bytes than the EEPROM holds.
        // The EEPROM may be larger than the image; only the image's length is compared.
        ASSERT_GE(eeprom.size(), image.size());
        EXPECT_FALSE(FirstEepromDifference(image, std::span(eeprom).first(image.size())));
    }
}

TEST_F(StationCliTest, ABoardWhoseReservationWasNotStoredIsNotWritten)
{
    test::TinyDisk disk(m_dir / "disk", 256 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::string location = disk / "ledger.sqlite";
    {
        // The ledger is created while the disk still has room, and the inner scope ends this
        // object before the station starts.
        Ledger made(location);
        std::string error;
        ASSERT_TRUE(made.Open(error)) << error;
    }
    QStringList args = Station({"--json"});
    args[args.indexOf("--ledger") + 1] = QString::fromStdString(location);
    test::RunningCli run(args, QString::fromStdString(m_config.Path()));
    // The station has its ledger open (its shared-memory file is there); then the disk fills.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Running out of time does not fail the test here; the loop just ends and the later checks
    // decide.
    while (!std::filesystem::exists(location + "-shm") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Sends nothing: it only waits until the station reads its control, so that start-up is over
    // before the disk fills.
    ASSERT_TRUE(Control(""));
    // Filled before the board arrives, so the reservation is what meets the full disk. The EEPROM
    // files lie in the state folder, outside this disk, and could still be written.
    disk.Fill();
    ASSERT_TRUE(Control("plug board\n"));
    ASSERT_TRUE(run.WaitForOut("\"event\":\"board\"")) << run.out << run.err;
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Finish(), 1) << run.err;

    // Finds the board's own line by its first two keys, then parses it up to the newline.
    const auto board = run.out.find("{\"arrival\":1,\"blocks\"");
    ASSERT_NE(board, std::string::npos) << run.out;
    const QJsonObject line =
        QJsonDocument::fromJson(QByteArray::fromStdString(run.out.substr(board, run.out.find('\n', board) - board)))
            .object();
    EXPECT_EQ(line["status"].toString(), "failed");
    EXPECT_FALSE(line["recorded"].toBool());
    EXPECT_NE(line["ledger_error"].toString().toStdString().find("full"), std::string::npos) << run.out;
    // No block written and, below, no serial in the EEPROM: the board was left alone, not written
    // and then reported as failed.
    EXPECT_EQ(line["blocks"].toInt(), 0);
    EXPECT_EQ(SerialText(ReadBytes(m_dir / "state/Vexa-0.eeprom")), std::nullopt);
    EXPECT_NE(run.out.find("\"unrecorded\":1"), std::string::npos) << run.out;
}

} // namespace
} // namespace varnel
