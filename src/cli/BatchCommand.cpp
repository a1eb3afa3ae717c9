// varnel-cli batch [FILE]: many commands in one process, on the same devices and windows.
#include "cli/BatchLine.h"
#include "cli/BatchLineReader.h"
#include "cli/CliSession.h"
#include "platform/ExitSignals.h"
#include "platform/PrintableText.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <unistd.h>

namespace varnel::cli {
namespace {

// Where the lines come from: the batch file, or standard input. A question asked while a
// batch reads a pipe or a file on standard input gets no answer from it (it is Cancel, unless
// --yes), so it cannot eat the next command; a person at a terminal answers as usual.
class BatchInput {
public:
    bool Open(const std::vector<std::string>& arguments, TerminalUi& ui, std::string& error)
    {
        if (!arguments.empty() && arguments[0] != "-") {
            m_file.Reset(::open(arguments[0].c_str(), O_RDONLY | O_CLOEXEC));
            if (!m_file) {
                error = "cannot read the batch file " + ShortQuote(arguments[0]) + ": " + std::strerror(errno);
                return false;
            }
            m_name = "the batch file " + ShortQuote(arguments[0]);
            m_reader.emplace(m_file.Get());
            return true;
        }
        if (!isatty(STDIN_FILENO))
            ui.SetInputTaken(true);
        m_name = "standard input";
        m_reader.emplace(STDIN_FILENO);
        return true;
    }

    BatchLineReader& Reader() { return *m_reader; }
    const std::string& Name() const { return m_name; }

private:
    UniqueFd m_file;
    std::string m_name;
    std::optional<BatchLineReader> m_reader;
};

// The global options of the run with the command of one line: the line's command part (its
// own options at their defaults unless given) over the run's; --verify before "batch" holds for
// every line.
CliOptions ForLine(const CliOptions& global, const CliOptions& line)
{
    CliOptions options = global;
    static_cast<CommandOptions&>(options) = line;
    options.verify = global.verify || line.verify;
    return options;
}

} // namespace

// Runs one line; its exit status (0 for an empty or comment line).
int RunBatchLine(CliSession& session, const CliOptions& global, const std::string& text)
{
    std::vector<std::string> words;
    std::string error;
    if (text.find('\0') != std::string::npos) {
        // A NUL would cut a word short where the system takes it, a file name for one.
        std::cerr << "varnel-cli: a batch line holds a NUL byte\n";
        return kExitUsage;
    }
    if (!SplitBatchLine(text, words, error)) {
        std::cerr << "varnel-cli: " << ShortQuote(error, 400) << '\n';
        return kExitUsage;
    }
    if (words.empty())
        return kExitOk;
    const auto line = ParseCommandLine(words, error, CommandLineKind::BatchLine);
    if (!line) {
        std::cerr << "varnel-cli: " << ShortQuote(error, 400) << '\n';
        return kExitUsage;
    }
    if (line->command == "batch") {
        std::cerr << "varnel-cli: a batch does not run another batch\n";
        return kExitUsage;
    }
    session.options = ForLine(global, *line);
    session.BeginCommand();
    return RunCommand(session);
}

int RunBatch(CliSession& session)
{
    const CliOptions global = session.options;
    BatchInput input;
    std::string error;
    if (!input.Open(global.arguments, session.ui, error)) {
        std::cerr << "varnel-cli: " << Printable(error) << '\n';
        return kExitUsage;
    }
    int status = kExitOk;
    std::string text;
    // After Ctrl-C or kill the line under way ends its own way and no further line starts.
    for (int number = 1; !ExitSignals::Received(); ++number) {
        const BatchLineReader::Status read = input.Reader().Next(text);
        if (read == BatchLineReader::Status::End || read == BatchLineReader::Status::Signalled)
            break;
        if (read == BatchLineReader::Status::Failed) {
            std::cout << std::flush;
            std::cerr << "varnel-cli: cannot read " << input.Name() << ": " << std::strerror(input.Reader().Error())
                      << '\n';
            status = kExitUsage;
            break;
        }
        int lineStatus = kExitUsage;
        if (read == BatchLineReader::Status::TooLong)
            std::cerr << "varnel-cli: a batch line is longer than " << kBatchLineLimit << " bytes\n";
        else
            lineStatus = RunBatchLine(session, global, text);
        std::cout << std::flush; // what the line printed, before the next one is read
        if (lineStatus == kExitOk)
            continue;
        std::cerr << "varnel-cli: batch line " << number << " failed (exit status " << lineStatus
                  << "): " << ShortQuote(text) << '\n';
        if (status == kExitOk)
            status = lineStatus;
        if (!global.keepGoing)
            break;
    }
    session.ui.SetInputTaken(false);
    session.options = global;
    return status;
}

} // namespace varnel::cli
