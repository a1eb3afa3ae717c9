// Captures of what varnel-cli sends to a simulated board, read back by tshark: the requests
// and the device's answers must be what a capture of a real board would show.
#include "CliProcess.h"
#include "RunningCli.h"
#include "TinyDisk.h"
#include "Tshark.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using varnel::test::CliResult;

// The board, captured into a file of a fresh folder.
struct Captured {
    QTemporaryDir dir;
    QString file = dir.filePath("c.pcap");

    CliResult Run(QStringList args)
    {
        static QTemporaryDir config;
        args.prepend(file);
        args.prepend("--capture");
        args.prepend("board");
        args.prepend("--sim");
        return varnel::test::RunCliProcess(args, config.path());
    }

    std::vector<std::vector<std::string>> Fields(const std::string& filter,
                                                 const std::vector<std::string>& fields) const
    {
        return varnel::test::TsharkFields(file.toStdString(), filter, fields);
    }
};

using varnel::test::HexDigits;

TEST(Capture, GetDeviceDescriptorShowsTheRequestAndTheAnswer)
{
    Captured c;
    const CliResult run = c.Run({"op", "Vexa-0", "Get Device Desc"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The request: a standard GET DESCRIPTOR of the device descriptor, submitted on endpoint 0.
    const auto requests = c.Fields("usb.urb_type == 'S' && usb.setup.bRequest == 6 && usb.DescriptorIndex == 0 && "
                                   "usb.bDescriptorType == 1",
                                   {"usb.setup.wLength", "usb.device_address", "usb.bus_id"});
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0][0], "18");
    EXPECT_EQ(requests[0][1], "1");
    // The answer, decoded from the bytes the simulated board's chip returned.
    const auto answers =
        c.Fields("usb.urb_type == 'C' && usb.idVendor", {"usb.idVendor", "usb.idProduct", "usb.urb_status"});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0][0], "0x1209");
    EXPECT_EQ(answers[0][1], "0x0001");
    EXPECT_EQ(answers[0][2], "0");
}

TEST(Capture, EepromJobShowsTheChipWritesWithTheirDataAndTheLoaderRequests)
{
    Captured c;
    const CliResult run = c.Run({"eeprom", "Vexa-0", VARNEL_BIN_DIR "/tolvane.bix"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const auto writes = c.Fields("usb.urb_type == 'S' && usb.setup.bRequest == 0xa0",
                                 {"usb.setup.wValue", "usb.setup.wLength", "usb.data_fragment"});
    ASSERT_GT(writes.size(), 2u);
    // The first holds the 8051 in reset: one byte, 1, at the CPU control register.
    EXPECT_EQ(writes.front()[0], "0x7f92");
    EXPECT_EQ(writes.front()[1], "1");
    EXPECT_EQ(HexDigits(writes.front()[2]), "01");
    // Every write carries as many bytes as its wLength says.
    for (const auto& w : writes)
        EXPECT_EQ(HexDigits(w.at(2)).size(), 2 * std::stoul(w.at(1))) << w.at(0);
    // The loader's EEPROM requests, each answered.
    const auto eeprom = c.Fields("usb.setup.bRequest == 0xa2", {"frame.number"});
    EXPECT_GE(eeprom.size(), 2u);
    const auto done =
        c.Fields("usb.urb_type == 'C' && usb.transfer_type == 2 && usb.urb_status != 0", {"frame.number"});
    EXPECT_TRUE(done.empty());
}

TEST(Capture, LoopbackShowsTheBulkBytesGoingOutAndComingBack)
{
    Captured c;
    const CliResult run = c.Run({"loop", "Vexa-0", "--ticks", "1", "--period", "10"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const auto out = c.Fields("usb.transfer_type == 3 && usb.urb_type == 'S' && usb.endpoint_address.direction == 0",
                              {"usb.capdata"});
    const auto in = c.Fields("usb.transfer_type == 3 && usb.urb_type == 'C' && usb.endpoint_address.direction == 1",
                             {"usb.capdata"});
    ASSERT_FALSE(out.empty());
    ASSERT_FALSE(in.empty());
    EXPECT_EQ(HexDigits(out.front().at(0)).size(), 128u);
    EXPECT_EQ(HexDigits(in.front().at(0)), HexDigits(out.front().at(0)));
}

TEST(Capture, IsochronousSendShowsEachPacketWithItsBytes)
{
    Captured c;
    QByteArray bytes(3 * 16, 0);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(0x40 + i);
    const QString path = c.dir.filePath("iso.bin");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const CliResult run = c.Run({"send", "Vexa-0", "6", path});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const auto submitted = c.Fields("usb.transfer_type == 0 && usb.urb_type == 'S'",
                                    {"usb.iso.numdesc", "usb.iso.iso_len", "usb.iso.data"});
    ASSERT_FALSE(submitted.empty());
    std::string sent;
    for (const auto& row : submitted)
        sent += HexDigits(row.at(2));
    EXPECT_EQ(sent.substr(0, 2 * bytes.size()), bytes.toHex().toStdString());
    EXPECT_FALSE(
        c.Fields("usb.transfer_type == 0 && usb.urb_type == 'C' && usb.iso.iso_status == 0", {"usb.iso.iso_len"})
            .empty());
}

TEST(Capture, AFileThatCannotBeWrittenStopsTheProgramBeforeAnyRequest)
{
    static QTemporaryDir config;
    const CliResult run = varnel::test::RunCliProcess(
        {"--sim", "board", "--capture", "/nonexistent-folder/c.pcap", "op", "Vexa-0", "Get Device Desc"},
        config.path());
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("cannot write the capture file /nonexistent-folder/c.pcap"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
}

TEST(Capture, ADiskThatFillsUpEndsTheCaptureOnAWholeRecordAndTheRunFails)
{
    QTemporaryDir dir;
    varnel::test::TinyDisk disk(dir.filePath("disk").toStdString());
    if (!disk.Mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    disk.Fill(4096); // a page: room for the header and the first requests, not for the whole job (6 KB)
    static QTemporaryDir config;
    const std::string file = disk / "c.pcap";
    const CliResult run = varnel::test::RunCliProcess({"--sim", "board", "--capture", QString::fromStdString(file),
                                                       "eeprom", "Vexa-0", VARNEL_BIN_DIR "/tolvane.bix"},
                                                      config.path());
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("the capture file " + file + " stops here: No space left on device"), std::string::npos)
        << run.err;
    // tshark reads every record to the last (a record cut in the middle is an error to it).
    const auto frames = varnel::test::TsharkFields(file, "frame", {"frame.number"});
    EXPECT_FALSE(frames.empty());
}

TEST(Capture, ASignalEndsAWriteToAPipeWhoseReaderStopped)
{
    QTemporaryDir dir;
    const std::string fifo = dir.filePath("c.pcap").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader: open, a pipe of one page, never read.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_GT(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
    static QTemporaryDir config;
    varnel::test::RunningCli run({"--sim", "board", "--capture", QString::fromStdString(fifo), "eeprom", "Vexa-0",
                                  VARNEL_BIN_DIR "/tolvane.bix"},
                                 config.path());
    // Once the program has written its first records (a bounded wait), the rest of the pipe
    // is filled from here: its next record waits for a reader that does not read.
    int queued = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::ioctl(reader, FIONREAD, &queued) == 0 && queued < 100 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(queued, 100) << run.err;
    const int filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(filler, 0);
    while (::write(filler, "x", 1) == 1) {
    }
    ::close(filler);
    run.Signal(SIGINT);
    EXPECT_EQ(run.Finish(5000), 130) << run.err;
    EXPECT_NE(run.err.find("the capture file " + fifo + " stops here: the program ends while its reader does not read"),
              std::string::npos)
        << run.err;
    ::close(reader);
}

} // namespace
