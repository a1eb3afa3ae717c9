#pragma once

#include "platform/MachineRoot.h"
#include "reader/ReaderSettings.h"

#include <string>

namespace varnel::reader {

// Lays down what a computer with the card reader installed holds: the reader's drivers and
// INF files (copied from the program folder), its enumeration keys, its class instances
// (USB\0000 "USBMSCP.INF", hdc\0000 "TLVN98.INF") and two unrelated instances after them
// (USB\0001, hdc\0001) that the update must leave alone. Whatever else the root holds stays.
// False with the step that failed in 'error'.
bool InstallReaderOnMachine(const MachineRoot& root, const std::string& appDir, const ReaderSettings& settings,
                            std::string& error);

} // namespace varnel::reader
