// Qt's own messages in varnel-cli: in the trace, escaped, and never on stderr, where they would
// mix with the program's output (its JSON Lines included).
#include "cli/QtMessageTrace.h"
#include "platform/Trace.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <string>

namespace varnel::cli {
namespace {

TEST(QtMessageTrace, QtsMessagesGoToTheTraceNotToStderr)
{
    std::string trace;
    SetTraceSink([&trace](std::string_view text) { trace += text; });
    SendQtMessagesToTrace();
    ::testing::internal::CaptureStderr();
    qWarning("QSocketNotifier: socket \x1b[2J%d", 7);
    qCritical("QSqlDatabase: a critical one");
    qDebug("a debug line");
    const std::string err = ::testing::internal::GetCapturedStderr();
    qInstallMessageHandler(nullptr);
    SetTraceSink({});

    EXPECT_EQ(err, "");
    EXPECT_NE(trace.find("Qt warning (default): QSocketNotifier: socket \\x1b[2J7\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Qt critical (default): QSqlDatabase: a critical one\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Qt debug (default): a debug line\n"), std::string::npos) << trace;
}

} // namespace
} // namespace varnel::cli
