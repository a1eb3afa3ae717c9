// A capture of a board replayed by varnel-cli as a simulated device (--sim replay:FILE): the
// same commands read the same bytes, and a request the capture lacks stalls, named in the trace.
#include "CliProcess.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

namespace {

using varnel::test::CliResult;

CliResult Cli(const QStringList& args, const QByteArray& input = {})
{
    static QTemporaryDir config;
    return varnel::test::RunCliProcess(args, config.path(), input);
}

TEST(Replay, ACapturedSessionAnswersTheSameCommandsWithTheSameBytes)
{
    QTemporaryDir dir;
    const QString recorded = dir.filePath("board.pcap"), replayed = dir.filePath("replayed.pcap");
    // The board's descriptors, its EEPROM programmed with the sample image and read back.
    const QByteArray session = "descriptors Vexa-0\n"
                               "eeprom Vexa-0 " VARNEL_BIN_DIR "/tolvane.bix --verify\n";
    const CliResult board = Cli({"--sim", "board", "--capture", recorded, "batch"}, session);
    ASSERT_EQ(board.status, 0) << board.err;
    const CliResult replay = Cli({"--sim", "replay:" + recorded + "@3", "--capture", replayed, "batch"},
                                 QByteArray(session).replace("Vexa-0", "Vexa-3"));
    ASSERT_EQ(replay.status, 0) << replay.err;
    // The listing is the board's, byte for byte, and the EEPROM read back verifies.
    const std::string listing = board.out.substr(0, board.out.find("Vexa Control Panel"));
    ASSERT_GT(listing.size(), 1000u);
    std::string expected = listing;
    expected.replace(expected.find("Vexa-0"), 6, "Vexa-3");
    EXPECT_EQ(replay.out.substr(0, expected.size()), expected);
    EXPECT_NE(replay.out.find("Verify: OK"), std::string::npos) << replay.out;

    // Request for request, the replay answered as the board did: the only differences are in
    // what the host itself sent, the fresh serial digits of each EEPROM image.
    const CliResult diff = Cli({"capture-diff", recorded, replayed, "--json"});
    EXPECT_EQ(diff.status, 3) << diff.out;
    const QStringList lines = QString::fromStdString(diff.out).trimmed().split('\n');
    ASSERT_GE(lines.size(), 2);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QJsonObject d = QJsonDocument::fromJson(lines[i].toUtf8()).object();
        EXPECT_EQ(d["kind"].toString(), "changed") << lines[i].toStdString();
        EXPECT_EQ(d["field"].toString(), "data") << lines[i].toStdString();
        EXPECT_TRUE(d["a"].toObject()["request"].toString().startsWith("control OUT 40 a2")) << lines[i].toStdString();
    }
}

TEST(Replay, ARequestTheCaptureLacksStallsAndIsNamed)
{
    QTemporaryDir dir;
    const QString recorded = dir.filePath("board.pcap");
    ASSERT_EQ(Cli({"--sim", "board", "--capture", recorded, "descriptors", "Vexa-0"}).status, 0);
    // The check asks what the capture never held: GET_STATUS first.
    const CliResult check = Cli({"--sim", "replay:" + recorded, "--trace", "check", "Vexa-0"});
    EXPECT_EQ(check.status, 3) << check.out << check.err;
    EXPECT_NE(check.err.find("replay: Vexa-0: the capture holds no control request 80 00 00 00 00 00 02 00; "
                             "stalled"),
              std::string::npos)
        << check.err;
    EXPECT_NE(check.out.find("GET_STATUS: the device did not answer (it stalled)"), std::string::npos) << check.out;
}

TEST(Replay, TheDeviceAtTheDefaultAddressIsNotTheOneReplayed)
{
    QTemporaryDir dir;
    const QString recorded = dir.filePath("board.pcap"), edited = dir.filePath("edited.pcap");
    ASSERT_EQ(Cli({"--sim", "board", "--capture", recorded, "descriptors", "Vexa-0"}).status, 0);
    // As a kernel's enumeration begins: the device descriptor asked at address 0 (here with
    // other ids), before the device has its own address.
    QFile in(recorded);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    constexpr int kFileHeader = 24, kRecordHeader = 16, kMonitorHeader = 64;
    int at = kFileHeader, records[2] = {0, 0};
    for (int& r : records) {
        r = at;
        at += kRecordHeader + static_cast<unsigned char>(bytes[at + 8]) +
              (static_cast<unsigned char>(bytes[at + 9]) << 8);
    }
    QByteArray early = bytes.mid(kFileHeader, at - kFileHeader);
    ASSERT_EQ(early[records[0] - kFileHeader + kRecordHeader + 41], char(6)); // GET_DESCRIPTOR
    for (const int r : records)
        early[r - kFileHeader + kRecordHeader + 11] = 0;                               // device address 0
    early[records[1] - kFileHeader + kRecordHeader + kMonitorHeader + 8] = char(0x34); // idVendor 0x1234
    bytes.insert(kFileHeader, early);
    QFile out(edited);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();

    const CliResult replay = Cli({"--sim", "replay:" + edited, "descriptors", "Vexa-0"});
    ASSERT_EQ(replay.status, 0) << replay.err;
    EXPECT_NE(replay.out.find("ID 1209:0001"), std::string::npos) << replay.out;
}

TEST(Replay, AFileThatCannotBeReplayedStopsTheStart)
{
    QTemporaryDir dir;
    const CliResult missing = Cli({"--sim", "replay:" + dir.filePath("none.pcap"), "list"});
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.err.find("none.pcap"), std::string::npos) << missing.err;
    const CliResult bare = Cli({"--sim", "replay:", "list"});
    EXPECT_NE(bare.status, 0);
    EXPECT_NE(bare.err.find("wants a capture file"), std::string::npos) << bare.err;
}

} // namespace
