#pragma once

// The debugger's command language, in gdb's words where they fit: one line in, its answer out
// as stable lines (see the guide "Debugging firmware on a simulated board").

#include "debug/BoardDebugger.h"

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

namespace varnel::debug {

class DebugConsole {
public:
    struct Host {
        // Starts "host COMMAND..." in the background; its number.
        std::function<int(const std::string& commandLine)> start;
        // Whether a host command started here has not finished yet.
        std::function<bool()> busy;
    };

    // 'sources' is where the firmware's source files are looked for (list).
    DebugConsole(BoardDebugger& debugger, std::ostream& out, Host host, std::filesystem::path sources);

    // Runs one line; false when it failed (a usage error or a refused command). Empty lines
    // and # comments do nothing.
    bool Execute(const std::string& line);
    bool QuitAsked() const { return m_quit; }
    // Reports the board's first stop (after a download, at its first instruction); false when
    // none came within 'limit'.
    bool ReportFirstStop(std::chrono::milliseconds limit);

    // How long a command that runs the board waits for it to stop while a host command is
    // still under way; a bound for scripts (the board is paused when it passes).
    void SetRunLimit(std::chrono::milliseconds limit) { m_runLimit = limit; }

private:
    bool Break(const std::vector<std::string>& words, bool temporary);
    bool WatchCommand(const std::vector<std::string>& words, WatchKind kind);
    bool Usb(const std::vector<std::string>& words);
    bool InfoBreakpoints();
    bool InfoRegisters();
    bool Examine(const std::vector<std::string>& words);
    bool Print(const std::vector<std::string>& words);
    bool Backtrace();
    bool List(const std::vector<std::string>& words);
    bool Disassemble(const std::vector<std::string>& words);
    // After the board was let go: waits for the stop and reports it.
    bool AwaitStop(std::uint64_t before);
    void ReportStop(const Stop& stop);
    std::string Where(std::uint16_t pc) const;
    bool Fail(const std::string& message);

    BoardDebugger& m_debugger;
    std::ostream& m_out;
    Host m_host;
    std::filesystem::path m_sources;
    bool m_quit = false;
    std::chrono::milliseconds m_runLimit{60000};
    std::optional<SourceLine> m_listed; // the last line list showed
};

} // namespace varnel::debug
