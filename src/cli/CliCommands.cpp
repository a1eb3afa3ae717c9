// The commands of varnel-cli by name, for the command line and for each line of a batch.
#include "cli/CliSession.h"
#include "cli/CliTables.h"

namespace varnel::cli {

int RunCommand(CliSession& session)
{
    // The parser has taken only names of the table.
    const CommandRow* command = FindCommandRow(session.options.command);
    return command ? command->run(session) : kExitUsage;
}

} // namespace varnel::cli
