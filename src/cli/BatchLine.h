#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varnel::cli {

// Splits one line of a batch into words as a shell would, without expanding anything: blanks
// and tabs separate words; '...' keeps everything literally; "..." keeps everything but
// \" \\ \$ and \` (a backslash before them is dropped); outside quotes a backslash keeps the
// next character; a word that begins with # starts a comment. False, with a reason, for an
// unterminated quote or a backslash at the end of the line.
bool SplitBatchLine(std::string_view line, std::vector<std::string>& words, std::string& error);

} // namespace varnel::cli
