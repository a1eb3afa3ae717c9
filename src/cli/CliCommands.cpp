// The commands of varnel-cli by name, for the command line and for each line of a batch.
#include "cli/CliSession.h"

#include <map>

namespace varnel::cli {

int RunCommand(CliSession& session)
{
    using Command = int (*)(CliSession&);
    static const std::map<std::string, Command> commands = {
        {"list", RunList},
        {"op", RunOp},
        {"download", RunDownload},
        {"eeprom", RunEeprom},
        {"init-machine", RunInitMachine},
        {"update-reader", RunUpdateReader},
        {"send", RunSend},
        {"receive", RunReceive},
        {"cmd", RunCmd},
        {"batch", RunBatch},
        {"loop", RunLoop},
        {"cable-test", RunCableTest},
        {"power-cycle", RunPowerCycle},
    };
    return commands.at(session.options.command)(session);
}

} // namespace varnel::cli
