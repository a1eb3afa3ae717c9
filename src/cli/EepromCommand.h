#pragma once

#include <string>

namespace varnel {
class CTolmDoc;
}

namespace varnel::cli {

class CliSession;

// Load EEPROM on an open control panel with `image` as the file the dialog answers, the
// panel's output printed on stdout; with `verify` the EEPROM is then read back and compared,
// and the verdict line printed. The exit status: 0 when every operation succeeded, no warning
// was raised and (with verify) the EEPROM matches.
int ProgramEepromOnPanel(CliSession& session, CTolmDoc& doc, const std::string& image, bool verify);

} // namespace varnel::cli
