// The plug and unplug lines of --sim-control, read from a FIFO on a thread of their own.
#include "sim/SimControl.h"

#include "driver/VexaDriver.h"
#include "platform/DriverApi.h"
#include "platform/PrintableText.h"
#include "platform/Trace.h"
#include "sim/ReaderBinding.h"
#include "sim/ReaderPreset.h"
#include "sim/SimBackend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace varnel {
namespace {

// The longest line read whole: any control line is far shorter. Of a longer one only its start
// is kept, for the message that says it is no control line.
constexpr std::size_t kLongestLine = 512;
constexpr const char* kNotAControlLine = "not a control line (plug PRESET, plug Vexa-N, unplug Vexa-N)";

std::string_view Trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

SimControl::SimControl(SimBus& bus, std::function<void(const std::string&)> notice)
    : m_bus(bus), m_notice(std::move(notice))
{}

SimControl::~SimControl()
{
    if (m_reader.joinable()) {
        const char wake = 1;
        [[maybe_unused]] const auto written = ::write(m_wakeWrite.Get(), &wake, 1);
        m_reader.join();
    }
}

bool SimControl::Apply(SimBus& bus, std::string_view line, std::string& error)
{
    line = Trimmed(line);
    const auto space = line.find_first_of(" \t");
    const std::string_view verb = line.substr(0, space);
    const std::string what(space == std::string_view::npos ? std::string_view() : Trimmed(line.substr(space)));
    if ((verb != "plug" && verb != "unplug") || what.empty() || what.find_first_of(" \t") != std::string::npos) {
        error = kNotAControlLine;
        return false;
    }
    const auto number = VexaDriver::NumberFromName(what);
    if (!number) {
        if (verb == "unplug") {
            error = "unplug takes a device name such as Vexa-3";
            return false;
        }
        const auto added = bus.AddDevice(what, error);
        if (added)
            Trace("sim-control: %s plugged in as %s\n", what.c_str(), DeviceName(*added).c_str());
        return added.has_value();
    }
    const auto device = bus.Device(*number);
    if (!device) {
        error = "no simulated device " + what;
        return false;
    }
    if (verb == "unplug") {
        device->Unplug();
    } else if (!device->IsPlugged()) {
        // A card reader is bound anew by the machine's hardware detection, as at a power cycle.
        if (device->PresetName() == sim::kReaderPresetName)
            bus.Reattach(*number);
        else
            device->Replug();
    }
    Trace("sim-control: %s %s\n", std::string(verb).c_str(), what.c_str());
    return true;
}

bool SimControl::Start(const std::string& path, std::string& error)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno != ENOENT || ::mkfifo(path.c_str(), 0600) != 0) {
            error = "--sim-control " + path + ": " + std::strerror(errno);
            return false;
        }
    } else if (!S_ISFIFO(status.st_mode)) {
        error = "--sim-control " + path + ": not a FIFO (give a new path and the program makes one)";
        return false;
    }
    // Opened for writing too, so that the FIFO stays open while no writer has it: a script's
    // echo after echo reads as one stream, and opening never waits for a writer.
    m_fifo.Reset(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    int wake[2] = {-1, -1};
    if (!m_fifo || ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = "--sim-control " + path + ": " + std::strerror(errno);
        return false;
    }
    m_wakeRead.Reset(wake[0]);
    m_wakeWrite.Reset(wake[1]);
    m_path = path;
    m_reader = std::thread([this] { Read(); });
    return true;
}

void SimControl::Read()
{
    std::string pending;
    std::size_t dropped = 0; // bytes of the line being read that went past kLongestLine
    std::string chunk(4096, '\0');
    for (;;) {
        pollfd fds[2] = {{m_fifo.Get(), POLLIN, 0}, {m_wakeRead.Get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        const ssize_t got = ::read(m_fifo.Get(), chunk.data(), chunk.size());
        if (got <= 0)
            continue;
        pending.append(chunk.data(), static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            Line(std::string_view(pending).substr(0, end), dropped);
            pending.erase(0, end + 1);
            dropped = 0;
        }
        if (pending.size() > kLongestLine) {
            dropped += pending.size() - kLongestLine;
            pending.resize(kLongestLine);
        }
    }
}

void SimControl::Line(std::string_view line, std::size_t dropped)
{
    const std::string_view text = Trimmed(line);
    if (text.empty() || text.front() == '#')
        return;
    std::string error;
    if (dropped == 0 && text.size() < kLongestLine && Apply(m_bus, text, error))
        return;
    if (error.empty())
        error = kNotAControlLine;
    // The line is the writer's text, and the reason may repeat it: neither moves the terminal.
    const std::string message =
        "sim-control: \"" + ShortQuote(text, 80, line.size() + dropped) + "\": " + ShortQuote(error, 200);
    if (m_notice)
        m_notice(message);
    else
        std::fprintf(stderr, "%s\n", message.c_str());
}

} // namespace varnel
