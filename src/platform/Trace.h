#pragma once

#include <functional>
#include <string_view>

namespace varnel {

// The developer's debug trace channel. Off unless VARNEL_TRACE is set ("1": stderr,
// anything else: a file name to append to), or a sink is installed (tests record lines).
using TraceSink = std::function<void(std::string_view)>;

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void TraceText(std::string_view text);

// Replaces the sink; an empty function restores the environment-chosen one.
void SetTraceSink(TraceSink sink);
bool TraceEnabled();

} // namespace varnel
