// varnel-cli batch [FILE]: many commands in one process, on the same devices and windows.
#include "cli/BatchLine.h"
#include "cli/CliSession.h"
#include "platform/ExitSignals.h"
#include "platform/WholeFile.h"

#include <iostream>
#include <sstream>
#include <unistd.h>

namespace varnel::cli {
namespace {

// A batch file larger than this is surely not one.
constexpr std::size_t kBatchFileLimit = 16 * 1024 * 1024;

// Where the lines come from: a file read whole, standard input read whole when it is a pipe
// or a file (so that a question on the terminal cannot eat the next command), or standard
// input line by line when a user types at a terminal.
class BatchInput {
public:
    bool Open(const std::vector<std::string>& arguments, std::string& error)
    {
        if (!arguments.empty() && arguments[0] != "-") {
            const auto file = ReadFileStart(arguments[0], kBatchFileLimit);
            if (!file || file->size > kBatchFileLimit) {
                error = "cannot read the batch file " + arguments[0];
                return false;
            }
            m_whole.str(std::string(file->bytes.begin(), file->bytes.end()));
            m_stream = &m_whole;
        } else if (isatty(STDIN_FILENO)) {
            m_stream = &std::cin;
        } else {
            m_whole << std::cin.rdbuf();
            m_stream = &m_whole;
        }
        return true;
    }

    bool Next(std::string& line) { return static_cast<bool>(std::getline(*m_stream, line)); }

private:
    std::stringstream m_whole;
    std::istream* m_stream = nullptr;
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

// Runs one line; its exit status (0 for an empty or comment line).
int RunLine(CliSession& session, const CliOptions& global, const std::string& text)
{
    std::vector<std::string> words;
    std::string error;
    if (!SplitBatchLine(text, words, error)) {
        std::cerr << "varnel-cli: " << error << '\n';
        return kExitUsage;
    }
    if (words.empty())
        return kExitOk;
    const auto line = ParseCommandLine(words, error, CommandLineKind::BatchLine);
    if (!line) {
        std::cerr << "varnel-cli: " << error << '\n';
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

} // namespace

int RunBatch(CliSession& session)
{
    const CliOptions global = session.options;
    BatchInput input;
    std::string error;
    if (!input.Open(global.arguments, error)) {
        std::cerr << "varnel-cli: " << error << '\n';
        return kExitUsage;
    }
    int status = kExitOk;
    std::string text;
    // After Ctrl-C or kill the line under way ends its own way and no further line starts.
    for (int number = 1; !ExitSignals::Received() && input.Next(text); ++number) {
        const int lineStatus = RunLine(session, global, text);
        if (lineStatus == kExitOk)
            continue;
        std::cout << std::flush;
        std::cerr << "varnel-cli: batch line " << number << " failed (exit status " << lineStatus << "): " << text
                  << '\n';
        if (status == kExitOk)
            status = lineStatus;
        if (!global.keepGoing)
            break;
    }
    session.options = global;
    return status;
}

} // namespace varnel::cli
