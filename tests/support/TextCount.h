#pragma once

#include <string>

namespace varnel::test {

// How many times the piece stands in the text, overlapping ones counted too.
inline int CountOf(const std::string& text, const std::string& piece)
{
    int count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

} // namespace varnel::test
