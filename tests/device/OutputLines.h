#pragma once

#include <string>
#include <vector>

namespace varnel::test {

// The lines of a request's output, each without its "\n". Text after a last "\n" would be a
// line that was never ended; it is kept so a test sees it.
inline std::vector<std::string> OutputLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<unterminated>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace varnel::test
