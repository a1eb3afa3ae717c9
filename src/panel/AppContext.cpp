/*
 * Turns a printf-style warning into one length-limited text, traced before the quiet check so that
 * a silenced warning still leaves a record.
 */
#include "panel/AppContext.h"

#include "platform/StrFormat.h"
#include "platform/Trace.h"

namespace varnel {

void AppContext::WarnUser(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = StrFormatV(format, args);
    va_end(args);
    if (text.size() > kWarnTextLimit)
        text.resize(kWarnTextLimit);
    TraceText(text);
    if (m_bQuiet)
        return;
    m_ui->ShowMessage({text, kAppCaption, MessageButtons::Ok, MessageIcon::Warning});
}

} // namespace varnel
