// varnel-cli debug DEVICE [FIRMWARE]: the firmware debugger at a prompt. The debugger's
// commands run on a thread of their own; the "host" command lines run on this one, the
// program's main thread, one after another, while the board may stand at a breakpoint.
#include "cli/BatchLine.h"
#include "cli/CliSession.h"
#include "cli/SimDeviceName.h"
#include "debug/BoardDebugger.h"
#include "debug/DebugConsole.h"
#include "debug/SymbolFiles.h"
#include "firmware/FirmwareFileKind.h"
#include "firmware/FirmwareImage.h"
#include "firmware/HexReader.h"
#include "platform/ChipFacts.h"
#include "platform/PrintableText.h"
#include "sim/SimBackend.h"

#include <QCoreApplication>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace varnel::cli {
namespace {

using namespace std::chrono_literals;

// How long the board may take to reach its first instruction after the download.
constexpr auto kFirstStop = 10s;
// The most bytes one write of the download carries. An image of 2500 bytes goes out as 1024, 1024
// and 452.
constexpr std::size_t kChunk = 1024;

// The code a download writes into internal memory: a HEX file's records below 8 KB, or a raw image.
std::optional<std::vector<std::uint8_t>> ReadFirmware(const std::string& path, std::string& error)
{
    if (FirmwareFileKindOf(path) == FirmwareFileKind::RawImage) {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!in.eof() || image.empty()) {
            error = "cannot read " + path;
            return std::nullopt;
        }
        image.resize(std::min(image.size(), std::size_t{chip::kInternalMemorySize}));
        return image;
    }
    auto image = std::make_unique<FirmwareImage>();
    // The file is closed on every way out of the function; if fopen fails the pointer is null and
    // fclose is not called.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file || LoadHexFile(file.get(), *image, [](std::string_view) {}) <= 0) {
        error = "cannot read " + path + " as Intel HEX";
        return std::nullopt;
    }
    std::size_t end = 0;
    // Takes the highest end because segments need not come in address order. Segments at 0x0000
    // (length 0x20) and 0x0100 (length 0x10) give 0x110, so 272 bytes are returned, including the
    // gap between them as the image holds it.
    for (const ImageSegment& s : image->Segments())
        end = std::max(end, static_cast<std::size_t>(s.startAddress + s.length));
    end = std::min<std::size_t>(end, chip::kInternalMemorySize);
    return std::vector<std::uint8_t>(image->code.begin(), image->code.begin() + static_cast<std::ptrdiff_t>(end));
}

// Holds the 8051, writes the image and lets it go, as a download does; the release waits
// while the debugger holds the board at its first instruction.
int DownloadToChip(SimDevice& device, const std::vector<std::uint8_t>& image)
{
    auto write = [&](std::uint16_t address, std::span<std::uint8_t> bytes) {
        std::uint32_t moved = 0;
        return device.ControlTransfer({0x40, chip::kChipRequest, address, 0}, bytes, 1000ms, moved);
    };
    std::uint8_t hold = 1;
    // The processor has to be held before the first byte is written, or it would run code that is
    // changing under it. If a later chunk fails, the function returns before the release, so a
    // half-written image is not started.
    if (const int error = write(chip::kCpuResetRegister, {&hold, 1}))
        return error;
    // The write takes a span of mutable bytes, while the caller's image is const.
    std::vector<std::uint8_t> copy = image;
    for (std::size_t at = 0; at < copy.size(); at += kChunk)
        if (const int error =
                write(static_cast<std::uint16_t>(at), {copy.data() + at, std::min(kChunk, copy.size() - at)}))
            return error;
    std::uint8_t release = 0;
    return write(chip::kCpuResetRegister, {&release, 1});
}

// The host command lines the console started, run in order on the main thread.
class HostQueue {
public:
    // Called from the console's thread. The number, counted from 1, is given under the same lock
    // as the insertion, so the numbers follow the order in which the lines run.
    int Start(const std::string& line)
    {
        std::lock_guard lock(m_mutex);
        m_waiting.emplace_back(++m_started, line);
        m_cv.notify_all();
        return m_started;
    }
    // Compares counts instead of looking at m_waiting, because a line that Next() has handed out
    // is still running although the queue may be empty.
    bool Busy() const
    {
        std::lock_guard lock(m_mutex);
        return m_finished < m_started;
    }
    // The next line to run, or nothing after a short wait.
    std::optional<std::pair<int, std::string>> Next()
    {
        std::unique_lock lock(m_mutex);
        // The wait is short so that the main loop gets back to its Qt events and notices when the
        // console has ended.
        m_cv.wait_for(lock, 20ms, [&] { return !m_waiting.empty(); });
        if (m_waiting.empty())
            return std::nullopt;
        auto next = m_waiting.front();
        m_waiting.pop_front();
        return next;
    }
    // Has to be called once for each line that Next() returned, refused lines included; otherwise
    // Busy() stays true and RunDebug's loop does not end.
    void Finished(int status)
    {
        std::lock_guard lock(m_mutex);
        ++m_finished;
        if (status != kExitOk)
            m_failed = true;
    }
    bool Failed() const
    {
        std::lock_guard lock(m_mutex);
        return m_failed;
    }

private:
    // Guards all the members below; mutable so that the const queries can lock it.
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::pair<int, std::string>> m_waiting;
    int m_started = 0;
    int m_finished = 0;
    // Once set it stays set: one failing host line makes the whole run fail.
    bool m_failed = false;
};

// Output of the two threads, a whole piece at a time.
std::mutex g_outputMutex;

void Emit(const std::string& text)
{
    std::lock_guard lock(g_outputMutex);
    std::cout << text << std::flush;
}

} // namespace

// The checks and file reads all come before the threads start, so their early returns leave no
// thread to join. After that the console runs on its own thread, the download on another, and this
// thread serves the host lines until both console and queue are done.
int RunDebug(CliSession& session)
{
    // A copy, because the host lines run on the same session; its options are put back from here
    // at the end. 'name' refers into this copy and so stays valid meanwhile.
    const CliOptions global = session.options;
    const std::string& name = global.arguments[0];
    const std::string firmware = global.arguments.size() > 1 ? global.arguments[1] : std::string();
    const auto& sim = session.backend.sim;
    if (!sim) {
        std::cerr << "varnel-cli: debug works on simulated boards (--sim)\n";
        return kExitUsage;
    }
    const auto number = SimDeviceNumber(name);
    const auto device = number ? sim->Device(*number) : nullptr;
    if (!device) {
        std::cerr << "varnel-cli: there is no simulated device " << Printable(name) << '\n';
        return kExitFailed;
    }
    std::string error;
    std::optional<std::vector<std::uint8_t>> image;
    if (!firmware.empty() && !(image = ReadFirmware(firmware, error))) {
        std::cerr << "varnel-cli: " << Printable(error) << '\n';
        return kExitFailed;
    }
    std::optional<debug::LoadedSymbols> symbols;
    // Symbols named by the user must load or the command fails. Those looked for beside the
    // firmware are optional, and the debugger then works with addresses only.
    if (!global.symbols.empty()) {
        if (!(symbols = debug::LoadSymbols(global.symbols))) {
            std::cerr << "varnel-cli: cannot read the symbols " << Printable(global.symbols) << '\n';
            return kExitFailed;
        }
    } else if (!firmware.empty()) {
        symbols = debug::LoadSymbolsBeside(firmware);
    }
    std::ifstream script;
    if (!global.debugScript.empty()) {
        script.open(global.debugScript);
        if (!script) {
            std::cerr << "varnel-cli: cannot read the debugger commands " << Printable(global.debugScript) << '\n';
            return kExitUsage;
        }
    }
    if (symbols)
        Emit("symbols: " + symbols->file.string() + "\n");
    else
        Emit("symbols: none (addresses only)\n");
    const std::filesystem::path sources = symbols ? symbols->file.parent_path() : std::filesystem::path(".");

    // Attached before the download starts, so that the debugger is already there when the release
    // lets the processor reach its first instruction.
    const auto debugger =
        debug::BoardDebugger::Attach(device, symbols ? std::move(symbols->table) : debug::SymbolTable{});
    HostQueue hosts;
    std::atomic<bool> consoleDone{false};
    std::atomic<int> downloadError{0};
    std::thread download;
    // Needs a thread of its own: the release blocks while the board is held, and only the console
    // can let the board go on.
    if (image)
        download = std::thread([&] { downloadError = DownloadToChip(*device, *image); });

    // Needs no atomic: the console thread alone writes it after this, and it is read only after
    // that thread has been joined.
    bool consoleFailed = false;
    std::thread console([&] {
        std::ostringstream out;
        debug::DebugConsole::Host host{[&](const std::string& line) { return hosts.Start(line); },
                                       [&] { return hosts.Busy(); }};
        debug::DebugConsole prompt(*debugger, out, host, sources);
        auto flush = [&] {
            Emit(out.str());
            out.str({});
        };
        // The board stands at its first instruction after the download, else where it is.
        if (image ? !prompt.ReportFirstStop(kFirstStop) : !prompt.Execute("pause"))
            consoleFailed = true;
        flush();
        std::istream& in = script.is_open() ? static_cast<std::istream&>(script) : std::cin;
        // The prompt appears only for a person at a terminal; a script or piped input gives output
        // without it.
        const bool interactive = !script.is_open() && isatty(STDIN_FILENO);
        for (std::string line;;) {
            if (interactive)
                Emit("(varnel) ");
            if (!std::getline(in, line))
                break;
            // A failing command marks the run as failed, but the next line is still read.
            if (!prompt.Execute(line))
                consoleFailed = true;
            flush();
            if (prompt.QuitAsked())
                break;
        }
        // The board runs on; the host commands started here finish before the program ends.
        debugger->Detach();
        // Set last, after the board has been let go, since no host line can be started once it is
        // true.
        consoleDone = true;
    });

    // The order of the two tests matters: once consoleDone reads true no new line can come, so the
    // Busy() that follows gives a final answer.
    while (!consoleDone || hosts.Busy()) {
        QCoreApplication::processEvents();
        const auto next = hosts.Next();
        if (!next)
            continue;
        std::vector<std::string> words;
        std::string splitError;
        // Starts as a failure, so a line that cannot be split, or one refused below, still counts
        // against the run. Anything else that gets past these tests takes its status from
        // RunBatchLine.
        int status = kExitUsage;
        if (!SplitBatchLine(next->second, words, splitError)) {
            Emit("host " + std::to_string(next->first) + ": " + splitError + "\n");
        } else if (const auto line = ParseCommandLine(words, splitError, CommandLineKind::BatchLine);
                   line && (line->command == "debug" || line->command == "batch")) {
            Emit("host " + std::to_string(next->first) + ": " + line->command + " does not run as a host command\n");
        } else {
            status = RunBatchLine(session, global, next->second);
            // Prints nothing, but flushes std::cout under the lock before the exit line follows.
            Emit("");
        }
        hosts.Finished(status);
        Emit("host " + std::to_string(next->first) + ": exit " + std::to_string(status) + "\n");
    }
    console.join();
    if (download.joinable())
        download.join();
    session.options = global;
    // Read after the join, so the value is final. A failed download is reported ahead of any
    // console or host failure.
    if (downloadError != 0) {
        std::cerr << "varnel-cli: the download to " << Printable(name) << " failed: " << SystemErrorText(downloadError)
                  << '\n';
        return kExitFailed;
    }
    return consoleFailed || hosts.Failed() ? kExitFailed : kExitOk;
}

} // namespace varnel::cli
