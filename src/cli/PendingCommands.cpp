// Commands whose parts come with later work; they say so instead of pretending.
#include "cli/CliSession.h"

#include <iostream>

namespace varnel::cli {
namespace {

int NotYet(const char* command)
{
    std::cerr << "varnel-cli: " << command << " is not available in this build yet\n";
    return kExitFailed;
}

} // namespace

int RunInitMachine(CliSession&) { return NotYet("init-machine"); }
int RunUpdateReader(CliSession&) { return NotYet("update-reader"); }

} // namespace varnel::cli
