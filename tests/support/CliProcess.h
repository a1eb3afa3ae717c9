#pragma once

// varnel-cli as users run it: a separate process, its output and its exit status. The test
// program defines VARNEL_CLI_PATH, the program's path, and depends on the varnel-cli target.
#ifndef VARNEL_CLI_PATH
#error "CliProcess.h needs VARNEL_CLI_PATH, the path of varnel-cli"
#endif

#include "Process.h"

namespace varnel::test {

using CliResult = ProcessResult;

// Runs varnel-cli with `args`, `input` on its standard input, its settings under
// `configDir` (XDG_CONFIG_HOME) and tracing off, and waits for it to end.
inline CliResult RunCliProcess(const QStringList& args, const QString& configDir, const QByteArray& input = {})
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", configDir);
    env.remove("VARNEL_TRACE");
    return RunProcess(QStringLiteral(VARNEL_CLI_PATH), args, env, input);
}

} // namespace varnel::test
