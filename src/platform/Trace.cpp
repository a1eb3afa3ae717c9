/*
 * Sends trace text to a sink if one is set, else to the output picked from the environment. Trace
 * asks a lock-free flag before it formats anything, so a switched-off trace costs little; Write
 * then chooses the destination under the lock. TraceText skips the flag, and its text is dropped
 * when there is no destination.
 */
#include "platform/Trace.h"

#include "platform/StrFormat.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace varnel {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};

class TraceChannel {
public:
    TraceChannel()
    {
        const char* env = std::getenv("VARNEL_TRACE");
        if (!env || !*env || std::string_view(env) == "0")
            return;
        if (std::string_view(env) == "1") {
            m_out = stderr;
        } else {
            m_file.reset(std::fopen(env, "a"));
            m_out = m_file.get();
        }
        m_enabled = m_out != nullptr;
    }

    // The lock is held while the sink runs, so a sink must not trace or set a sink itself: that
    // would lock the same mutex twice.
    void Write(std::string_view text)
    {
        std::lock_guard lock(m_mutex);
        if (m_sink) {
            m_sink(text);
        } else if (m_out) {
            std::fwrite(text.data(), 1, text.size(), m_out);
            std::fflush(m_out);
        }
    }

    void SetSink(TraceSink sink)
    {
        std::lock_guard lock(m_mutex);
        m_sink = std::move(sink);
        // Without a sink, the trace stays on only if the environment gave an output.
        m_enabled = m_sink || m_out;
    }

    // Asked before every line, by workers and the user-interface thread at once: no lock, so
    // that a switched-off trace never makes two threads wait for each other.
    bool Enabled() const { return m_enabled.load(std::memory_order_acquire); }

private:
    std::mutex m_mutex;
    TraceSink m_sink;
    std::unique_ptr<std::FILE, FileCloser> m_file;
    std::FILE* m_out = nullptr;
    std::atomic<bool> m_enabled{false};
};

TraceChannel& Channel()
{
    // Made on first use, so the environment is read once.
    static TraceChannel channel;
    return channel;
}

} // namespace

void TraceText(std::string_view text)
{
    Channel().Write(text);
}

void Trace(const char* format, ...)
{
    if (!Channel().Enabled())
        return;
    va_list args;
    va_start(args, format);
    const std::string text = StrFormatV(format, args);
    va_end(args);
    TraceText(text);
}

void SetTraceSink(TraceSink sink)
{
    Channel().SetSink(std::move(sink));
}

bool TraceEnabled()
{
    return Channel().Enabled();
}

} // namespace varnel
