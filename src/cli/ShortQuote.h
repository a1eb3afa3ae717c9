#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varnel::cli {

// A text the user gave, for a message: as it is when short, else its start marked as cut
// ("[... N bytes in all]"), so a message never repeats a long input whole.
std::string ShortQuote(std::string_view text, std::size_t keep = 80);

} // namespace varnel::cli
