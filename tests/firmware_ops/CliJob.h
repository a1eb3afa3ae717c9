#pragma once

// Runs the terminal program's eeprom or download command in this process, as its main does.
#include "cli/CliSession.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace varnel::test {

// Starts a session with 'options' (command and arguments set), waits for 'ready' when given,
// and runs the command; what it wrote on stdout lands in 'printed'.
inline int RunCliJob(const cli::CliOptions& options, const std::string& programPath, std::string& printed,
                     const std::function<void()>& ready = {})
{
    cli::CliSession session(options);
    std::string error;
    EXPECT_TRUE(session.Start(programPath, error)) << error;
    if (ready)
        ready();
    ::testing::internal::CaptureStdout();
    const int status = options.command == "eeprom" ? cli::RunEeprom(session) : cli::RunDownload(session);
    printed = ::testing::internal::GetCapturedStdout();
    return status;
}

} // namespace varnel::test
