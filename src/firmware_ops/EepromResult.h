#pragma once

#include <cstddef>
#include <string>

namespace varnel {

class CTolmView;

// How programming ended: "EEPROM: n blocks written" when every block's request succeeded,
// "EEPROM: k of n blocks failed" otherwise.
std::string ProgrammingResultText(std::size_t blocks, std::size_t failed);

// Reads the image back after programming. Returns the status text ("EEPROM verified", the
// first differing address, or what kept the check from finishing); anything but a match is
// also a warning.
std::string VerifyAfterProgramming(CTolmView& view, const std::string& imagePath);

} // namespace varnel
