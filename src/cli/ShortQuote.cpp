#include "cli/ShortQuote.h"

namespace varnel::cli {

std::string ShortQuote(std::string_view text, std::size_t keep)
{
    std::string quoted;
    for (const char c : text.substr(0, keep)) {
        if (c == '\0')
            quoted += "\\0"; // a NUL would end the message where the terminal shows it
        else
            quoted += c;
    }
    if (text.size() > keep)
        quoted += "[... " + std::to_string(text.size()) + " bytes in all]";
    return quoted;
}

} // namespace varnel::cli
