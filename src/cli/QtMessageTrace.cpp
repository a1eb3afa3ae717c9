/*
 * Routes Qt's log messages to the developer trace through one handler that is installed for the
 * whole process.
 */
#include "cli/QtMessageTrace.h"

#include "platform/PrintableText.h"
#include "platform/Trace.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <string>

namespace varnel::cli {
namespace {

const char* KindName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "debug";
    case QtInfoMsg: return "info";
    case QtWarningMsg: return "warning";
    case QtCriticalMsg: return "critical";
    case QtFatalMsg: return "fatal";
    }
    // A type outside the list still gets a word, so the trace line keeps its form.
    return "message";
}

void ToTrace(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const std::string text = Printable(message.toStdString());
    // Qt may leave the category null, and a null must not reach %s.
    const char* category = context.category ? context.category : "default";
    if (type == QtFatalMsg)
        std::fprintf(stderr, "varnel-cli: Qt: %s\n", text.c_str());
    Trace("Qt %s (%s): %s\n", KindName(type), category, text.c_str());
}

} // namespace

void SendQtMessagesToTrace()
{
    qInstallMessageHandler(ToTrace);
}

} // namespace varnel::cli
