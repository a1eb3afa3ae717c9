// varnel-cli program-all and ledger as a production line runs them: separate processes on
// simulated boards kept in state folders, one ledger (an SQLite file, then a real PostgreSQL
// server started for the test).
#include "CliProcess.h"
#include "LedgerDatabaseTest.h"
#include "firmware/EepromLayout.h"
#include "firmware/EepromSerial.h"
#include "production/Ledger.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <pwd.h>
#include <set>
#include <span>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace varnel {
namespace {

using test::PgCluster;
using test::TempFolder;

const QString kImage = QStringLiteral(VARNEL_BIN_DIR "/tolvane.bix");

QString Boards(int count)
{
    QStringList presets;
    for (int i = 0; i < count; ++i)
        presets << QStringLiteral("board");
    return presets.join(QLatin1Char(','));
}

std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The serial each board's EEPROM holds; empty for one without the marker.
std::vector<std::string> EepromSerials(const std::string& stateDir, int boards)
{
    std::vector<std::string> serials;
    for (int i = 0; i < boards; ++i)
        serials.push_back(SerialText(ReadBytes(stateDir + "/Vexa-" + std::to_string(i) + ".eeprom")).value_or(""));
    return serials;
}

std::vector<QJsonObject> JsonLines(const std::string& text)
{
    std::vector<QJsonObject> objects;
    for (const QByteArray& line : QByteArray::fromStdString(text).split('\n'))
        if (!line.isEmpty())
            objects.push_back(QJsonDocument::fromJson(line).object());
    return objects;
}

class ProgramAllTest : public test::LedgerDatabaseTest {
protected:
    QStringList ProgramAll(const std::string& stateDir, int boards, const QStringList& extra = {}) const
    {
        return QStringList{"--sim",       Boards(boards), "--sim-state", QString::fromStdString(stateDir),
                           "program-all", kImage,         "--ledger",    QString::fromStdString(m_location),
                           "--station",   "line-1"} +
               extra;
    }

    std::unique_ptr<QProcess> Start(const QStringList& args) const
    {
        auto process = std::make_unique<QProcess>();
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", m_config.path());
        env.remove("VARNEL_TRACE");
        process->setProcessEnvironment(env);
        process->start(QStringLiteral(VARNEL_CLI_PATH), args);
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    static test::CliResult Finish(QProcess& process)
    {
        test::CliResult run;
        if (!process.waitForFinished(240000))
            return run;
        run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = process.readAllStandardOutput().toStdString();
        run.err = process.readAllStandardError().toStdString();
        return run;
    }

    test::CliResult Cli(const QStringList& args) const
    {
        auto process = Start(args);
        return Finish(*process);
    }

    std::vector<QJsonObject> LedgerRecords() const
    {
        const test::CliResult run = Cli({"ledger", "--ledger", QString::fromStdString(m_location), "--json"});
        EXPECT_EQ(run.status, 0) << run.err;
        auto lines = JsonLines(run.out);
        EXPECT_FALSE(lines.empty());
        if (!lines.empty()) {
            EXPECT_EQ(lines.back()["event"].toString(), "summary");
            lines.pop_back();
        }
        return lines;
    }

    QTemporaryDir m_config;
};

TEST_P(ProgramAllTest, TwoProcessesOfSixteenBoardsNeverShareASerial)
{
    const TempFolder first, second;
    auto a = Start(ProgramAll(first.Path(), 16, {"--verify", "--json"}));
    auto b = Start(ProgramAll(second.Path(), 16, {"--verify", "--json"}));
    const test::CliResult runA = Finish(*a);
    const test::CliResult runB = Finish(*b);
    ASSERT_EQ(runA.status, 0) << runA.err << runA.out;
    ASSERT_EQ(runB.status, 0) << runB.err << runB.out;

    std::set<std::string> inEeproms;
    for (const auto* dir : {&first, &second})
        for (const std::string& serial : EepromSerials(dir->Path(), 16)) {
            EXPECT_EQ(serial.size(), 10u);
            inEeproms.insert(serial);
        }
    EXPECT_EQ(inEeproms.size(), 32u);

    std::set<std::string> passed;
    for (const QJsonObject& record : LedgerRecords()) {
        EXPECT_EQ(record["status"].toString(), "passed") << record["reason"].toString().toStdString();
        EXPECT_EQ(record["verify"].toString(), "ok");
        EXPECT_EQ(record["station"].toString(), "line-1");
        EXPECT_EQ(record["ids"].toString(), "1209:0001");
        passed.insert(record["serial"].toString().toStdString());
    }
    EXPECT_EQ(passed, inEeproms);

    // Each process told of every board and ended with its summary.
    const auto lines = JsonLines(runA.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["event"].toString(), "summary");
    EXPECT_EQ(lines.back()["passed"].toInt(), 16);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const QJsonObject& o) { return o["event"] == "board"; }),
              16);
}

TEST_P(ProgramAllTest, ALedgerThatRefusesWritesProgramsNothing)
{
    const TempFolder state;
    QStringList args = ProgramAll(state.Path(), 3, {"--json"});
    std::string expected;
    bool asPostgresUser = false;
    if (GetParam() == "postgresql") {
        m_cluster->StopServer();
        expected = "cannot be used";
    } else {
        // A ledger file the program may read but not write.
        {
            Ledger made(m_location);
            std::string error;
            ASSERT_TRUE(made.Open(error)) << error;
        }
        std::filesystem::permissions(m_location, std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::group_read |
                                                     std::filesystem::perms::others_read);
        std::filesystem::permissions(m_folder.Path(),
                                     std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
        // Permissions do not hold root back: run the program as another user then.
        if (::geteuid() == 0) {
            const passwd* user = ::getpwnam("postgres");
            ASSERT_NE(user, nullptr);
            ASSERT_EQ(::chown(state.Path().c_str(), user->pw_uid, user->pw_gid), 0);
            asPostgresUser = true;
        }
        expected = "readonly";
    }
    auto asUser = [&](const QStringList& words) {
        if (!asPostgresUser)
            return Cli(words);
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral("runuser"), QStringList{"-u", "postgres", "--", VARNEL_CLI_PATH} + words);
        return Finish(*process);
    };
    const test::CliResult run = asUser(args);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("nothing was programmed"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
    const auto lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_EQ(lines[0]["event"].toString(), "error");
    for (const std::string& serial : EepromSerials(state.Path(), 3))
        EXPECT_EQ(serial, "");
    if (GetParam() == "postgresql")
        return;
    // Reading the same ledger needs no write access to it.
    const test::CliResult listed = asUser({"ledger", "--ledger", QString::fromStdString(m_location), "--json"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "{\"event\":\"summary\",\"records\":0}\n");
}

TEST_P(ProgramAllTest, KilledMidRunItsReservationsStayReservedAndAreNeverHandedOutAgain)
{
    const TempFolder state, later;
    auto process = Start(ProgramAll(state.Path(), 4, {"--json"}));
    // Wait for the four reservations, then kill the program while the boards are written.
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::count(out.begin(), out.end(), '\n') < 4 && std::chrono::steady_clock::now() < end) {
        process->waitForReadyRead(100);
        out += process->readAllStandardOutput().toStdString();
    }
    ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 4) << out;
    process->kill();
    process->waitForFinished(10000);

    std::set<std::string> killed;
    for (const QJsonObject& record : LedgerRecords()) {
        EXPECT_EQ(record["status"].toString(), "reserved");
        killed.insert(record["serial"].toString().toStdString());
    }
    ASSERT_EQ(killed.size(), 4u);

    const test::CliResult next = Cli(ProgramAll(later.Path(), 4));
    EXPECT_EQ(next.status, 0) << next.err << next.out;
    for (const std::string& serial : EepromSerials(later.Path(), 4))
        EXPECT_EQ(killed.count(serial), 0u) << serial;
    // The later run noticed that the killed program is gone.
    int interrupted = 0;
    for (const QJsonObject& record : LedgerRecords())
        interrupted += record["status"].toString() == "interrupted" ? 1 : 0;
    EXPECT_EQ(interrupted, 4);
}

TEST_P(ProgramAllTest, ABoardThatFailsLeavesTheOthersAndTheStatusSaysSo)
{
    const TempFolder state;
    // Vexa-1's EEPROM is too small for the image: its second block is not acknowledged.
    state.Write("Vexa-1.eeprom", std::vector<std::uint8_t>(2048, 0xFF));
    const test::CliResult run = Cli(ProgramAll(state.Path(), 3, {"--serial-from", "500", "--verify"}));
    EXPECT_EQ(run.status, 3) << run.err << run.out;
    EXPECT_NE(run.out.find("Vexa-0  sim 0  serial 0000000500  2/2 blocks  verify ok  "), std::string::npos) << run.out;
    const auto failed = run.out.find("Vexa-1  sim 1  serial 0000000501  0/2 blocks  verify not checked  ");
    ASSERT_NE(failed, std::string::npos) << run.out;
    const std::string line = run.out.substr(failed, run.out.find('\n', failed) - failed);
    EXPECT_NE(line.find(" s  failed: EEPROM block at 0x0000: Vendor Request failed, Endpoint Error"), std::string::npos)
        << line;
    EXPECT_NE(run.out.find("3 boards: 2 passed, 1 failed, 0 interrupted"), std::string::npos) << run.out;
    const auto serials = EepromSerials(state.Path(), 3);
    EXPECT_EQ(serials[0], "0000000500");
    EXPECT_EQ(serials[2], "0000000502");

    const test::CliResult csv =
        Cli({"ledger", "--ledger", QString::fromStdString(m_location), "--csv", "--serial", "0000000501"});
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.out.rfind("id,serial,status,verify,blocks,", 0), 0u) << csv.out;
    EXPECT_NE(csv.out.find(",0000000501,failed,not checked,0,tolvane.bix,"), std::string::npos) << csv.out;
}

TEST_P(ProgramAllTest, CtrlCLetsEveryBoardFinishTheBlockItWritesAndRecordsItInterrupted)
{
    const TempFolder state;
    constexpr int kBoards = 4;
    // Old contents the image's blocks must replace whole or not at all.
    const std::vector<std::uint8_t> old(16384, 0x5A);
    for (int i = 0; i < kBoards; ++i)
        state.Write("Vexa-" + std::to_string(i) + ".eeprom", old);
    auto process = Start(ProgramAll(state.Path(), kBoards, {"--json"}));
    // The signal comes as soon as the first EEPROM changes: blocks are then on their way.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool writing = false;
    while (!writing && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (int i = 0; i < kBoards && !writing; ++i)
            writing = ReadBytes(state / ("Vexa-" + std::to_string(i) + ".eeprom")) != old;
    }
    ASSERT_TRUE(writing);
    ASSERT_EQ(::kill(static_cast<pid_t>(process->processId()), SIGINT), 0);
    const test::CliResult run = Finish(*process);
    EXPECT_EQ(run.status, 128 + SIGINT) << run.err;

    const std::vector<std::uint8_t> image = ReadBytes(kImage.toStdString());
    const auto blocks = EepromBlocks(image.size());
    int interrupted = 0;
    const auto lines = JsonLines(run.out);
    for (const QJsonObject& board : lines) {
        if (board["event"] != "board")
            continue;
        const std::string status = board["status"].toString().toStdString();
        SCOPED_TRACE(board["device"].toString().toStdString() + " " + status);
        EXPECT_TRUE(status == "passed" || status == "interrupted") << board["reason"].toString().toStdString();
        interrupted += status == "interrupted" ? 1 : 0;
        // Every block reads as the image's or as the old contents, and the written ones are counted.
        const auto eeprom = ReadBytes(state / (board["device"].toString().toStdString() + ".eeprom"));
        ASSERT_EQ(eeprom.size(), old.size());
        int whole = 0;
        for (const EepromBlock& block : blocks) {
            const auto cells = std::span(eeprom).subspan(block.offset, block.length);
            const bool written = !FirstEepromDifference(std::span(image).subspan(block.offset, block.length), cells);
            EXPECT_TRUE(written || std::equal(cells.begin(), cells.end(), old.begin())) << "block at " << block.address;
            whole += written ? 1 : 0;
        }
        EXPECT_EQ(whole, board["blocks"].toInt());
    }
    EXPECT_GE(interrupted, 1) << run.out;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["event"].toString(), "summary") << run.out;
    EXPECT_EQ(lines.back()["interrupted"].toInt(), interrupted);
    EXPECT_EQ(lines.back()["failed"].toInt(), 0);
    int recordedInterrupted = 0;
    for (const QJsonObject& record : LedgerRecords())
        recordedInterrupted += record["status"].toString() == "interrupted" ? 1 : 0;
    EXPECT_EQ(recordedInterrupted, interrupted);
}

// Nothing is written, and nothing recorded, for an image with no block or none the chip boots
// from; --raw-image writes the latter as it is.
TEST_P(ProgramAllTest, AnEmptyOrForeignImageIsRefusedBeforeAnyBoardIsWritten)
{
    std::ifstream loader(VARNEL_BIN_DIR "/extload.bix", std::ios::binary);
    m_folder.Write("images/extload.bix", std::vector<char>(std::istreambuf_iterator<char>(loader), {}));
    std::vector<std::uint8_t> foreign(3072);
    for (std::size_t i = 0; i < foreign.size(); ++i)
        foreign[i] = static_cast<std::uint8_t>(i * 73 + 5);
    const std::string empty = m_folder.Write("images/empty.bix", std::vector<std::uint8_t>{});
    const std::string random = m_folder.Write("images/random.bix", foreign);
    const struct {
        const char* command;
        std::string image;
        QStringList extra;
        int status;
        const char* said; // on stderr
    } cases[] = {
        {"program-all", empty, {}, 1, "empty.bix: empty: there is no block to write; nothing was programmed"},
        {"program-all", empty, {"--raw-image"}, 1, "empty: there is no block to write"},
        {"program-all", random, {}, 1, "random.bix: not a boot image: it starts with 0x05"},
        {"station", random, {}, 1, "(--raw-image writes it as it is); nothing was programmed"},
        {"program-all", random, {"--raw-image"}, 0, ""},
    };
    const std::vector<std::uint8_t> old(8192, 0xFF);
    std::size_t written = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.image + " " + c.extra.join(' ').toStdString());
        const TempFolder state;
        for (int i = 0; i < 2; ++i)
            state.Write("Vexa-" + std::to_string(i) + ".eeprom", old);
        QStringList args = ProgramAll(state.Path(), 2, c.extra);
        args[4] = QString::fromLatin1(c.command);
        args[5] = QString::fromStdString(c.image);
        const test::CliResult run = Cli(args);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        for (int i = 0; i < 2; ++i) {
            const auto eeprom = ReadBytes(state / ("Vexa-" + std::to_string(i) + ".eeprom"));
            if (c.status != 0) {
                EXPECT_EQ(eeprom, old);
                continue;
            }
            ++written;
            EXPECT_TRUE(std::equal(foreign.begin(), foreign.end(), eeprom.begin()));
        }
    }
    EXPECT_EQ(LedgerRecords().size(), written);
}

TEST_P(ProgramAllTest, ARecipeLocksTheImageHandsOutItsSerialsAndLabelsThePorts)
{
    for (const char* name : {"tolvane.bix", "extload.bix"}) {
        std::ifstream in(std::string(VARNEL_BIN_DIR "/") + name, std::ios::binary);
        m_folder.Write(std::string("line/") + name, std::vector<char>(std::istreambuf_iterator<char>(in), {}));
    }
    const auto image = ReadBytes(m_folder / "line/tolvane.bix");
    const std::string sha = QCryptographicHash::hash(QByteArray(reinterpret_cast<const char*>(image.data()),
                                                                static_cast<qsizetype>(image.size())),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .toStdString();
    m_folder.Write("line/serials.txt", std::string("# approved\nA000000001\n\nA000000002\nA000000003\n"));
    const auto recipe = [this](const std::string& name, const std::string& hash) {
        return QString::fromStdString(m_folder.Write(
            "line/" + name, R"({"image": "tolvane.bix", "sha256": ")" + hash +
                                R"(", "serials": {"list": "serials.txt"}, "station": "line 2", "boards": 3,)"
                                R"( "ports": {"sim 0": "socket 1"}})"));
    };
    const QString approved = recipe("widget.json", sha);
    const QString stale = recipe("stale.json", std::string(64, 'a'));
    const auto run = [&](const TempFolder& state, const QStringList& tail) {
        const std::vector<std::uint8_t> blank(8192, 0xFF);
        for (int i = 0; i < 2; ++i)
            state.Write("Vexa-" + std::to_string(i) + ".eeprom", blank);
        return Cli(QStringList{"--sim", Boards(2), "--sim-state", QString::fromStdString(state.Path()), "program-all",
                               "--ledger", QString::fromStdString(m_location)} +
                   tail);
    };

    // Another image than the approved one: refused before the ledger or a board is touched.
    const TempFolder refused;
    test::CliResult result = run(refused, {"--recipe", stale});
    EXPECT_EQ(result.status, 4) << result.err;
    EXPECT_NE(result.err.find("not the approved " + std::string(64, 'a')), std::string::npos) << result.err;
    EXPECT_EQ(EepromSerials(refused.Path(), 2), (std::vector<std::string>{"", ""}));
    EXPECT_TRUE(LedgerRecords().empty());

    // Two boards of a tray of three: said so; the list's serials in order; the port's label.
    const TempFolder first;
    result = run(first, {"--recipe", approved});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find("the tray holds 2 of the 3 boards the recipe widget expects"), std::string::npos);
    EXPECT_NE(result.out.find("Vexa-0  socket 1 (sim 0)  serial A000000001"), std::string::npos) << result.out;
    EXPECT_EQ(EepromSerials(first.Path(), 2), (std::vector<std::string>{"A000000001", "A000000002"}));
    std::vector<QJsonObject> records = LedgerRecords();
    ASSERT_EQ(records.size(), 2u);
    for (const QJsonObject& record : records) {
        EXPECT_EQ(record["station"].toString(), "line 2");
        EXPECT_EQ(record["status"].toString(), "passed");
        EXPECT_EQ(record["recipe"].toString(), "widget");
    }
    EXPECT_EQ(records[0]["where"].toString(), "socket 1 (sim 0)");
    EXPECT_EQ(records[1]["where"].toString(), "sim 1"); // no label

    // One serial left for two boards: nothing is written without a serial.
    const TempFolder second;
    result = run(second, {"--recipe", approved});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find("has no serial left that the ledger does not hold; nothing was programmed"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(EepromSerials(second.Path(), 2), (std::vector<std::string>{"", ""}));
    records = LedgerRecords();
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [](const QJsonObject& r) { return r["status"].toString() == "passed"; }),
              2);

    // The recipe fixes the job: an image or a setting of its own beside it is a usage error.
    for (const QStringList& extra : {QStringList{kImage}, QStringList{"--verify"}, QStringList{"--station", "x"}}) {
        result = run(second, QStringList{"--recipe", approved} + extra);
        EXPECT_EQ(result.status, 2) << extra.join(' ').toStdString();
    }
}

// What makes a run wait for its ledger: another program's lock, a stopped server, a server that
// takes the connection and never answers.
enum class Hold { Lock, StoppedServer, SilentServer };

// A Unix socket that takes connections into its backlog and never answers them.
class SilentServer {
public:
    explicit SilentServer(const std::string& folder)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = folder + "/.s.PGSQL.5432";
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        m_listening = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      ::listen(m_fd, 8) == 0;
    }
    ~SilentServer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    bool Listening() const { return m_listening; }

private:
    int m_fd = -1;
    bool m_listening = false;
};

TEST_P(ProgramAllTest, ASignalEndsEveryWaitForTheLedger)
{
    const bool postgres = GetParam() == "postgresql";
    std::vector<Hold> holds{Hold::Lock};
    if (postgres)
        holds.insert(holds.end(), {Hold::StoppedServer, Hold::SilentServer});
    int signal = SIGTERM;
    for (const Hold hold : holds) {
        SCOPED_TRACE(static_cast<int>(hold));
        signal = signal == SIGTERM ? SIGINT : SIGTERM;
        std::string error;
        {
            Ledger made(m_location);
            ASSERT_TRUE(made.Open(error)) << error;
        }
        const TempFolder state, silentFolder;
        std::string location = m_location;
        SilentServer silent(silentFolder.Path());
        const QString holder = QStringLiteral("ledger-test-holder");
        {
            QSqlDatabase db = AddRawConnection(holder);
            ASSERT_TRUE(db.open());
            if (hold == Hold::Lock) {
                QSqlQuery query(db);
                ASSERT_TRUE(query.exec(postgres ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")));
                if (postgres) {
                    ASSERT_TRUE(query.exec(QStringLiteral("LOCK TABLE boards IN ACCESS EXCLUSIVE MODE")));
                }
            }
        }
        if (hold == Hold::StoppedServer) {
            ASSERT_EQ(::kill(m_cluster->ServerPid(), SIGSTOP), 0);
        }
        if (hold == Hold::SilentServer) {
            ASSERT_TRUE(silent.Listening());
            location = "postgresql://postgres@/postgres?host=" + silentFolder.Path();
        }
        QStringList args = ProgramAll(state.Path(), 2, {"--json"});
        args[args.indexOf("--ledger") + 1] = QString::fromStdString(location);
        auto process = Start(args);
        // The wait is told of within a second or so; then the signal ends it.
        process->setReadChannel(QProcess::StandardError);
        std::string err;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (err.find("waiting up to") == std::string::npos && std::chrono::steady_clock::now() < end) {
            process->waitForReadyRead(100);
            err += process->readAllStandardError().toStdString();
        }
        EXPECT_NE(err.find(hold == Hold::Lock && !postgres ? "the ledger is busy: another program is writing; "
                                                             "waiting up to 30 s"
                                                           : "has not answered for a second; waiting up to"),
                  std::string::npos)
            << err;
        ::kill(static_cast<pid_t>(process->processId()), signal);
        // Bounded well below the 30 s the database would wait by itself.
        const bool ended = process->waitForFinished(5000);
        if (hold == Hold::StoppedServer)
            ::kill(m_cluster->ServerPid(), SIGCONT);
        QSqlDatabase::database(holder, false).close();
        QSqlDatabase::removeDatabase(holder);
        ASSERT_TRUE(ended);
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 128 + signal);
        err += process->readAllStandardError().toStdString();
        EXPECT_NE(err.find("stopped while waiting for the ledger; nothing was programmed"), std::string::npos) << err;
        const auto lines = JsonLines(process->readAllStandardOutput().toStdString());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back()["event"].toString(), "error");
        for (const std::string& serial : EepromSerials(state.Path(), 2))
            EXPECT_EQ(serial, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, ProgramAllTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

} // namespace
} // namespace varnel
