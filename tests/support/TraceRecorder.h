/*
 * Collects trace text through the sink set with SetTraceSink, under a mutex so that lines may
 * arrive from other threads while a test reads them.
 */
#pragma once

#include "platform/Trace.h"

#include <mutex>
#include <string>
#include <vector>

namespace varnel::test {

// Records every trace line while it lives.
class TraceRecorder {
public:
    TraceRecorder()
    {
        SetTraceSink([this](std::string_view text) {
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(text);
        });
    }
    // The sink holds this object's address, so it is replaced before the mutex and lines are
    // destroyed.
    ~TraceRecorder() { SetTraceSink({}); }

    std::vector<std::string> Lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

    bool Contains(const std::string& text) const
    {
        std::lock_guard lock(m_mutex);
        for (const auto& line : m_lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace varnel::test
