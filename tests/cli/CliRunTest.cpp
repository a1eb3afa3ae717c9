// varnel-cli as users run it: a separate process, its output and its exit status.
#include "CliProcess.h"
#include "TextCount.h"
#include "sim/SimBackend.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

namespace {

using varnel::test::CliResult;
using varnel::test::CountOf;

// The folder is static, so all runs through this helper share one temporary configuration folder,
// which is deleted when the test program ends. Tests that feed standard input call RunCliProcess
// themselves, as this helper passes none.
CliResult RunCli(const QStringList& args)
{
    static QTemporaryDir config;
    return varnel::test::RunCliProcess(args, config.path());
}

TEST(CliRun, ListPrintsTheNamesThatOpen)
{
    const CliResult run = RunCli({"--sim", "board,board@2", "list"});
    EXPECT_EQ(run.status, 0);
    // The number after the at sign becomes the number in the device name, so board@2 is Vexa-2 and
    // there is no Vexa-1.
    EXPECT_EQ(run.out, "Vexa-0\nVexa-2\n");
}

TEST(CliRun, ListAndDescriptorsGiveJsonLines)
{
    const CliResult list = RunCli({"--sim", "board,cable@3", "list", "--json"});
    EXPECT_EQ(list.status, 0) << list.err;
    // The whole text is compared, so the order of the keys matters as well as their values. The
    // vendor id is a decimal number in idVendor and hexadecimal in id: 4617 is 0x1209.
    EXPECT_EQ(list.out, "{\"name\":\"Vexa-0\",\"idVendor\":4617,\"idProduct\":1,\"id\":\"1209:0001\",\"preset\":"
                        "\"board\",\"number\":0,\"serial\":\"VX00001000\",\"product\":\"Vexa Development Board\"}\n"
                        "{\"name\":\"Vexa-3\",\"idVendor\":4617,\"idProduct\":2,\"id\":\"1209:0002\",\"preset\":"
                        "\"cable\",\"number\":3,\"serial\":\"VX00001003\",\"product\":\"Vexa-Link Cable End\"}\n");

    const CliResult json = RunCli({"--sim", "board", "descriptors", "Vexa-0", "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    // Searching backwards from position 0 can only match at the very start, so this checks what
    // the output begins with.
    EXPECT_EQ(json.out.rfind("{\"device\":\"Vexa-0\",\"descriptor\":\"device\",", 0), 0u) << json.out;
    // The address appears as a number and as text: 130 is 0x82, where the top bit means IN and the
    // low bits give endpoint 2.
    EXPECT_NE(json.out.find("\"bEndpointAddress\":130,\"bEndpointAddress_text\":\"0x82 EP 2 IN\",\"bmAttributes\":2,"
                            "\"Transfer Type\":\"Bulk\""),
              std::string::npos)
        << json.out;
    EXPECT_EQ(json.out.find("\"descriptor\":\"note\""), std::string::npos) << json.out;

    const CliResult text = RunCli({"--sim", "board", "descriptors", "Vexa-0"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("\n  iProduct                2 Vexa Development Board\n"), std::string::npos) << text.out;

    EXPECT_EQ(RunCli({"--sim", "board", "descriptors", "Vexa-5"}).status, 1);
    // The op command does not take --json, which is a usage error with status 2. The absent device
    // above is a failed run with status 1.
    EXPECT_EQ(RunCli({"--sim", "board", "op", "Vexa-0", "Get Device Desc", "--json"}).status, 2);
}

TEST(CliRun, OperationPrintsTheWholeOutputView)
{
    const CliResult run = RunCli({"--sim", "board", "op", "Vexa-0", "Get Config Desc"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("Vexa Control Panel - built ", 0), 0u);
    const auto pipes = run.out.find("Get PipeInfo\n");
    const auto config = run.out.find("Config Descriptor:  \nbLength: 0x9\n");
    // A missing text gives npos, the largest value of its type. Without these checks an absent
    // config descriptor would pass the comparison of positions below.
    ASSERT_NE(pipes, std::string::npos);
    ASSERT_NE(config, std::string::npos);
    EXPECT_LT(pipes, config);
}

TEST(CliRun, PipeInfoOnASecondDeviceShowsTheTableTwice)
{
    const CliResult run = RunCli({"--sim", "board,board@2", "op", "Vexa-2", "Get Pipe Info"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::size_t count = 0;
    for (auto at = run.out.find("Get PipeInfo\n"); at != std::string::npos; at = run.out.find("Get PipeInfo\n", at + 1))
        ++count;
    EXPECT_EQ(count, 2u);
}

TEST(CliRun, MissingDeviceFailsWithTheExecutorsLines)
{
    const CliResult run = RunCli({"--sim", "board", "op", "Vexa-5", "Get Device Desc"});
    EXPECT_EQ(run.status, 1);
    // The failure is looked for on standard output, where the operation's results also go, and not
    // among the program's own error messages.
    EXPECT_NE(run.out.find("Failed to Open Driver\nGet Device Descriptor Failed\nNo such file or directory\n"),
              std::string::npos);
}

TEST(CliRun, SettingsWriteBarControlsBeforeTheOperation)
{
    // The chip's own request 0xA0, IN, reads internal memory: 4 bytes of a fresh 8051. A fixed
    // list takes its first entry that begins with the text, letter case ignored.
    for (const char* direction : {"1018=1 IN", "1018=1", "1018=1 in"}) {
        // Control 1013 takes the request, 1016 the length and 1018 the direction. All three are
        // written before the operation reads them.
        const CliResult run = RunCli({"--sim", "board", "op", "Vexa-0", "Vendor Request", "--set", "1013=0xA0", "--set",
                                      "1016=4", "--set", direction});
        EXPECT_EQ(run.status, 0) << direction << run.out << run.err;
        // The dump shows the offset and then four bytes, as many as control 1016 asked for.
        EXPECT_NE(run.out.find("Vendor Request\n0000 00 00 00 00 \n"), std::string::npos) << direction << run.out;
    }
}

TEST(CliRun, TextMatchingNoEntryOfAFixedListIsAUsageErrorListingTheEntries)
{
    // The text must match from the start of an entry. IN does occur in "1 IN", but the entry
    // begins with 1, so nothing is chosen and the message lists what could be.
    const CliResult direction = RunCli({"--sim", "board", "op", "Vexa-0", "Vendor Request", "--set", "1018=IN"});
    EXPECT_EQ(direction.status, 2);
    EXPECT_NE(
        direction.err.find("control 1018 has no entry beginning with \"IN\"; its entries are:\n  1 IN\n  0 OUT\n"),
        std::string::npos)
        << direction.err;
    EXPECT_EQ(direction.out.find("Vendor Request"), std::string::npos) << "nothing is sent";

    // A pipe list follows the same rule, and a number that no entry begins with is refused instead
    // of falling back to the first pipe.
    const CliResult pipe = RunCli({"--sim", "board", "op", "Vexa-0", "Bulk Byte Transfer", "--set", "32822=9"});
    EXPECT_EQ(pipe.status, 2);
    EXPECT_NE(pipe.err.find("control 32822 has no entry beginning with \"9\""), std::string::npos) << pipe.err;
}

// These names are known operations, so the status is 1 for a run that did nothing. An unknown name
// gives 2.
TEST(CliRun, OperationsThePanelStartsNothingForFail)
{
    for (const char* operation : {"Reset Port", "Get Current Frame"}) {
        const CliResult run = RunCli({"--sim", "board", "op", "Vexa-0", operation});
        EXPECT_EQ(run.status, 1) << operation;
        EXPECT_NE(run.err.find(std::string("starts nothing for \"") + operation + "\""), std::string::npos) << run.err;
    }
}

TEST(CliRun, DownloadOfAHexFileWithUnreadOrRefusedRecordsFails)
{
    struct Case {
        const char* text;
        const char* said;
    };
    // The first file has no record at all and the second only an end record, so neither yields
    // data. The third gives one good line before the reader stops. The fourth puts two bytes at
    // FFFF, so the second one would lie past a 16-bit address.
    const Case cases[] = {
        {"not a record\n", "no data record could be read"},
        {":00000001FF\n", "no data record could be read"},
        {":0200000011223A\nnot a record\n", "reading stopped at a line that is not a valid record"},
        {":02FFFF0011223A\n:00000001FF\n", "address out of range"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString path = dir.filePath("image.hex");
        QFile file(path);
        // The path is the same for each case, so the old image is cut off before the new one is
        // written.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        file.close();
        // Checked first, each of these files fails with its line named; sent as read, the
        // terminal says what the reader left.
        const CliResult checked = RunCli({"--sim", "board", "download", "Vexa-0", path});
        EXPECT_EQ(checked.status, 1) << c.text << checked.err;
        // The third and fourth files also carry wrong checksums. Ignoring those lets the run get
        // as far as the fault that the case is about.
        const CliResult run = RunCli({"--sim", "board", "--ignore-checksums", "download", "Vexa-0", path});
        EXPECT_EQ(run.status, 1) << c.text << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.text << run.err;
    }
}

TEST(CliRun, DownloadOfAHexFileWithAWrongChecksumFailsNamingTheLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("image.hex");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes 02 00 00 00 11 22 add up to 35 in hexadecimal, and the checksum that brings the
    // sum to zero is CB. The record says 3A.
    file.write(":0200000011223A\n:00000001FF\n");
    // Closing flushes the text, which the separate process could otherwise miss.
    file.close();
    // --yes answers OK to questions, but not this one.
    const CliResult refused = RunCli({"--sim", "board", "--yes", "--trace", "download", "Vexa-0", path});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("Line 1: checksum is 3A, the record adds up to CB. Download anyway?\n[No]"),
              std::string::npos)
        << refused.err;
    // With --trace, a download that goes ahead reports "8051 held" on standard error. Its absence
    // shows that the refusal came before the board was touched.
    EXPECT_EQ(refused.err.find("8051 held"), std::string::npos) << refused.err;

    // The same file goes through once checksums are ignored, so the checksum was the only reason
    // for the refusal.
    const CliResult sent = RunCli({"--sim", "board", "--ignore-checksums", "download", "Vexa-0", path});
    EXPECT_EQ(sent.status, 0) << sent.err;
}

// A program of the user's own, written against the register map, runs on the simulated
// board: after its download the board answers with the descriptors the program reports.
// The state folder carries the board's memory from one run of varnel-cli to the next.
TEST(CliRun, DownloadedProgramEnumeratesWithItsOwnDescriptor)
{
    QTemporaryDir state;
    const QString program = QStringLiteral(VARNEL_FIRMWARE_IMAGES_DIR "/test/owndesc.hex");
    const CliResult download =
        RunCli({"--sim", "board", "--sim-state", state.path(), "--trace", "download", "Vexa-0", program});
    // The second run reads what this one left in the state folder, so there is no point in going
    // on after a failure.
    ASSERT_EQ(download.status, 0) << download.out << download.err;
    EXPECT_NE(download.err.find("sim: Vexa-0 control: 8051 held"), std::string::npos) << download.err;

    const CliResult desc =
        RunCli({"--sim", "board", "--sim-state", state.path(), "--trace", "op", "Vexa-0", "Get Device Desc"});
    EXPECT_EQ(desc.status, 0) << desc.err;
    // The vendor id is the same as on a fresh board, so the product id tells them apart: 0xe here
    // against 0x1 without the program.
    EXPECT_NE(desc.out.find("idVendor:  0x1209\nidProduct:  0xe\nbcdDevice:  0x2\n"), std::string::npos) << desc.out;
    EXPECT_NE(desc.err.find("(OWNDESC)"), std::string::npos) << "the trace names the running program:\n" << desc.err;

    const CliResult fresh = RunCli({"--sim", "board", "op", "Vexa-0", "Get Device Desc"});
    EXPECT_NE(fresh.out.find("idProduct:  0x1\n"), std::string::npos)
        << "without the state folder a board starts afresh";
}

// Power-cycle powers the board up afresh, or fails as every other command does: a board
// another program holds is left alone and the run says it is busy.
TEST(CliRun, PowerCycleFailsOnABoardThatIsNotThereOrHeldElsewhere)
{
    QTemporaryDir state;
    std::string error;
    varnel::SimOptions holderOptions;
    holderOptions.stateDir = state.path().toStdString();
    holderOptions.realisticTiming = false;
    // The holder stays alive until the test ends, and with it the claim on Vexa-0 in this state
    // folder. The first case names no state folder, so the same device name is free there.
    const auto holder = varnel::MakeSimBackend(holderOptions, error); // this process holds Vexa-0
    ASSERT_TRUE(holder) << error;
    struct Case {
        QStringList args;
        int status;
        std::string out;
        std::string err;
    };
    // Output and error text are compared whole, so a success must leave standard error empty and a
    // failure must leave standard output empty.
    const Case cases[] = {
        {{"--sim", "board", "power-cycle", "Vexa-0"}, 0, "Vexa-0: powered up as 0x1209:0x0001, 8051 held\n", ""},
        {{"--sim", "board", "power-cycle", "Vexa-5"}, 1, "", "varnel-cli: there is no simulated device Vexa-5\n"},
        {{"--sim", "board", "--sim-state", state.path(), "power-cycle", "Vexa-0"},
         1,
         "",
         "varnel-cli: Vexa-0: Device or resource busy\n"},
    };
    for (const Case& c : cases) {
        const CliResult run = RunCli(c.args);
        EXPECT_EQ(run.status, c.status) << c.args.join(' ').toStdString() << '\n' << run.err;
        EXPECT_EQ(run.out, c.out) << c.args.join(' ').toStdString();
        EXPECT_EQ(run.err, c.err) << c.args.join(' ').toStdString();
    }
}

TEST(CliRun, LoopRunsItsTicksOnTheLoopbackFirmware)
{
    const CliResult run = RunCli({"--sim", "board", "loop", "Vexa-0", "--ticks", "3", "--period", "10"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The loopback firmware came back with its two pipes, and every tick wrote then read.
    const auto renumerated = run.out.find("Interface Size 56\n");
    ASSERT_NE(renumerated, std::string::npos) << run.out;
    // Counting starts at the new interface, so transfers printed before the loopback firmware came
    // up are left out. Three ticks then give exactly three writes and three reads.
    EXPECT_EQ(CountOf(run.out.substr(renumerated), "Write IOCTL passed\n"), 3);
    EXPECT_EQ(CountOf(run.out.substr(renumerated), "Read IOCTL passed\n"), 3);
}

TEST(CliRun, LoopWithoutPipesDoesNotStart)
{
    // An empty preset list means a simulation without boards, so there are no pipes to loop over
    // and the run ends with status 1.
    const CliResult run = RunCli({"--sim", "", "loop", "Vexa-0", "--ticks", "1", "--period", "10"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Varnel: No Pipes Available -- Loopback Test will not work\n"), std::string::npos)
        << run.err;
}

TEST(CliRun, CableTestPrintsBothPortsAfterEachCheck)
{
    struct Case {
        QStringList args;
        int status;
        std::string out;
    };
    // Each cycle prints one line for each port, so two cycles give four lines. In the second case
    // only one end fails to load, yet both ports are reported bad, since a check needs the two
    // ends, and the exit status becomes 1.
    const Case cases[] = {
        {{"--sim", "cable,cable", "cable-test", "--cycles", "2", "--period", "40"},
         0,
         "USB Port 1: Running ... GOOD\nUSB Port 2: Running ... GOOD\n"
         "USB Port 1: Running ... GOOD\nUSB Port 2: Running ... GOOD\n"},
        {{"--sim", "cable,cable-norenum", "cable-test", "--cycles", "1", "--period", "40"},
         1,
         "USB Port 1: Running ... BAD\nUSB Port 2: Bad Load BAD\n"},
    };
    for (const Case& c : cases) {
        const CliResult run = RunCli(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, c.out);
    }
}

// An unknown operation, an unknown preset and an unknown control id are all mistakes in the
// command line and end with 2, unlike a request that the board fails, which ends with 1.
TEST(CliRun, UsageErrorsExitWithTwo)
{
    EXPECT_EQ(RunCli({"op", "Vexa-0", "No Such Operation"}).status, 2);
    EXPECT_EQ(RunCli({"--sim", "gizmo", "list"}).status, 2);
    EXPECT_EQ(RunCli({"--sim", "board", "op", "Vexa-0", "Get Pipe Info", "--set", "4242=1"}).status, 2);
}

// The loopback firmware the build puts beside the program.
std::string LoopbackFirmware()
{
    const std::string cli = VARNEL_CLI_PATH;
    // Cuts the program's path at its last slash, so /x/varnel-cli gives /x/bulkloop/bulkloop.hex.
    // The path must contain a slash.
    return cli.substr(0, cli.rfind('/')) + "/bulkloop/bulkloop.hex";
}

// A file that cannot be opened gives an empty array, so a comparison with expected bytes fails
// without a separate check.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(CliRun, BatchRoundTripThroughTheLoopbackFirmware)
{
    QTemporaryDir dir;
    QByteArray packet(64, '\0');
    // Steps of 5 give 64 different byte values, even though they wrap past 255 from the 52nd byte
    // on. Lost, repeated or swapped bytes therefore show in the comparison.
    for (int i = 0; i < packet.size(); ++i)
        packet[i] = static_cast<char>(i * 5 + 1);
    const QString in = dir.filePath("in.bin");
    const QString out = dir.filePath("out.bin");
    QFile file(in);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(packet);
    file.close();

    // The order matters: the download puts the echoing firmware in place, the send fills it
    // through pipe 1, and the receive collects the packet from pipe 0. The paths stand in single
    // quotes so that a space would not split them.
    const std::string script = "# echo one packet\n"
                               "download Vexa-0 '" +
                               LoopbackFirmware() +
                               "'\n"
                               "send Vexa-0 1 '" +
                               in.toStdString() +
                               "'\n"
                               "receive Vexa-0 0 '" +
                               out.toStdString() + "' --length 64\n";
    static QTemporaryDir config;
    // All three lines run in one process, so the firmware stays loaded between them without a
    // state folder.
    const CliResult run =
        varnel::test::RunCliProcess({"--sim", "board", "batch"}, config.path(), QByteArray::fromStdString(script));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(ReadAll(out), packet);
    // Each line prints what it did: the banner once, then the write and the read.
    EXPECT_EQ(run.out.find("Vexa Control Panel - built "), run.out.rfind("Vexa Control Panel - built "));
    EXPECT_LT(run.out.find("Write IOCTL passed\n"), run.out.find("Read IOCTL passed\n"));
}

TEST(CliRun, BatchStopsAtTheFirstFailingLineUnlessToldToKeepGoing)
{
    QTemporaryDir dir;
    const QByteArray script = QByteArray("op Vexa-0 \"Get Device Desc\"\n") + "send Vexa-0 1 " +
                              dir.filePath("missing.bin").toUtf8() +
                              "\nop Vexa-0 'No Such Op'\nop Vexa-0 \"Get Config Desc\"\n";
    static QTemporaryDir config;
    const CliResult stopped = varnel::test::RunCliProcess({"--sim", "board", "batch"}, config.path(), script);
    EXPECT_EQ(stopped.status, 1);
    EXPECT_NE(stopped.err.find("Varnel: Error opening Input file."), std::string::npos) << stopped.err;
    EXPECT_NE(stopped.err.find("batch line 2 failed (exit status 1)"), std::string::npos) << stopped.err;
    EXPECT_EQ(stopped.out.find("Config Descriptor:"), std::string::npos);

    const CliResult onward =
        varnel::test::RunCliProcess({"--sim", "board", "--keep-going", "batch"}, config.path(), script);
    EXPECT_EQ(onward.status, 1) << "the first failing line's status";
    EXPECT_NE(onward.err.find("batch line 3 failed (exit status 2)"), std::string::npos) << onward.err;
    EXPECT_NE(onward.out.find("Config Descriptor:"), std::string::npos);
}

TEST(CliRun, TransferAndCommandRefusals)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.bin");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("mine");
    file.close();
    // A send to an IN pipe would overwrite the file: refused.
    EXPECT_EQ(RunCli({"--sim", "board", "send", "Vexa-0", "0", path}).status, 2);
    // The status alone would not show that the file was left as it was, so its content is read
    // back.
    EXPECT_EQ(ReadAll(path), QByteArray("mine"));
    // 9 is a valid number but no pipe of the board, so the run fails with 1. The word "one" below
    // is not a number at all, which is a usage error with 2.
    EXPECT_EQ(RunCli({"--sim", "board", "send", "Vexa-0", "9", path}).status, 1);
    EXPECT_EQ(RunCli({"--sim", "board", "send", "Vexa-0", "one", path}).status, 2);

    // Commands the panel offers only in full.
    const CliResult refused = RunCli({"--sim", "board", "cmd", "Vexa-0", "Isochronous Transfer"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--all-commands"), std::string::npos);
    // The command is found although its name is written in lower case, and control 1026 is set by
    // the full text of its entry.
    const CliResult full = RunCli({"--sim", "board", "--all-commands", "cmd", "Vexa-0", "isochronous transfer", "--set",
                                   "1022=32", "--set", "1026=6 : Endpoint 8  OUT"});
    EXPECT_EQ(full.status, 0) << full.err;
    EXPECT_NE(full.out.find("ISO transfer success\n"), std::string::npos) << full.out;
    // A check that fails is a warning: nothing sent, exit status 1.
    const CliResult checked =
        RunCli({"--sim", "board", "--all-commands", "cmd", "Vexa-0", "32791", "--set", "1022=100"});
    // This time the command is given by its number. A count of 100 breaks the divisibility rule
    // that 32 satisfied above, and the status is 1 because the command line itself was well
    // formed.
    EXPECT_EQ(checked.status, 1);
    EXPECT_NE(checked.err.find("PacketCount must be evenly divisible"), std::string::npos) << checked.err;
    EXPECT_EQ(checked.out.find("ISO Transfer"), std::string::npos);
}

TEST(CliRun, GnuFormsAndCompletionWords)
{
    EXPECT_EQ(RunCli({"--sim=board,board@2", "list"}).out, "Vexa-0\nVexa-2\n");
    // After "--" a file name that begins with a dash is the file.
    const CliResult odd = RunCli({"--sim", "board", "download", "Vexa-0", "--", "-odd.hex"});
    // Status 1 means that the word was taken as a file, which does not exist. Had it been read as
    // an option, the status would be 2.
    EXPECT_EQ(odd.status, 1) << odd.err;
    EXPECT_EQ(odd.err.find("unknown option"), std::string::npos) << odd.err;

    const CliResult version = RunCli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("varnel-cli ", 0), 0u) << version.out;
    EXPECT_EQ(RunCli({"-h"}).out, RunCli({"--help"}).out);

    struct Case {
        QStringList args;
        std::vector<std::string> present;
    };
    // Each row lists a sample of the words, not the full set, so adding a command or a preset does
    // not break it. The second row also covers the form with an equals sign.
    const Case cases[] = {
        {{"--completion-words", "commands"}, {"list", "cable-test", "batch", "check", "capture-diff"}},
        {{"--completion-words=options"}, {"--sim", "--help", "--completion-words", "--period"}},
        {{"--completion-words", "presets"}, {"board", "cable-norenum", "reader"}},
        {{"--completion-words", "operations"}, {"Get Config Desc", "Get Pipe Info"}},
        {{"--completion-words", "panel-commands"}, {"Isochronous Transfer", "Bulk Transfer"}},
    };
    for (const Case& c : cases) {
        const CliResult run = RunCli(c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        // The line break put before the output lets the first word match too. With a break on both
        // sides a word must fill its line, so cable would not be found in cable-norenum.
        for (const std::string& word : c.present)
            EXPECT_NE(("\n" + run.out).find("\n" + word + "\n"), std::string::npos) << word << " in\n" << run.out;
    }
    const CliResult devices = RunCli({"--sim", "board@1,cable@3", "--completion-words", "devices"});
    EXPECT_EQ(devices.status, 0) << devices.err;
    // The device words depend on --sim, so the names follow the numbers given there.
    EXPECT_EQ(devices.out, "Vexa-1\nVexa-3\n");
    const CliResult bad = RunCli({"--completion-words", "colours"});
    EXPECT_EQ(bad.status, 2);
    // Whoever completes from standard output would take an error text for words, so a refusal must
    // print nothing there.
    EXPECT_TRUE(bad.out.empty());
}

} // namespace
