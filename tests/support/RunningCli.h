#pragma once

// varnel-cli running beside the test. The test program defines VARNEL_CLI_PATH.
#ifndef VARNEL_CLI_PATH
#error "RunningCli.h needs VARNEL_CLI_PATH, the path of varnel-cli"
#endif

#include "RunningProcess.h"

namespace varnel::test {

class RunningCli : public RunningProcess {
public:
    RunningCli(const QStringList& args, const QString& configDir)
        : RunningProcess(QStringLiteral(VARNEL_CLI_PATH), args, configDir)
    {}
};

} // namespace varnel::test
