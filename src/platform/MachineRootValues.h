#pragma once

// The text of a key's values file: one "name=value" line per value, in the order written.
// "\", "=", line feed, carriage return and zero bytes are written as "\\", "\=", "\n", "\r", "\0".
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnel::machine_root {

using ValueList = std::vector<std::pair<std::string, std::string>>;

ValueList ParseValues(std::string_view text);
std::string FormatValues(const ValueList& values);

} // namespace varnel::machine_root
