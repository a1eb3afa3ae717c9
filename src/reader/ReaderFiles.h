#pragma once

#include "platform/MachineRoot.h"

#include <string>

namespace varnel::reader {

// The driver and INF files the update moves about. Each comes with the program (program folder
// + "/" + name) and has one place in the machine's folders.
enum class SystemFolder { System, Windows, Inf };

struct DriverFile {
    SystemFolder folder;
    const char* subfolder; // below that folder, "" or ending in "/"
    const char* name;
};

inline constexpr DriverFile kVexaDriver{SystemFolder::System, "", "Vexa.Sys"};
inline constexpr DriverFile kVexaInf{SystemFolder::Inf, "", "Vexa.Inf"};
inline constexpr DriverFile kReaderPortDriver{SystemFolder::System, "iosubsys/", "UsbMscp.Pdr"};
inline constexpr DriverFile kReaderStorageDriver{SystemFolder::Windows, "system32/drivers/", "UsbPctv3.Sys"};
inline constexpr DriverFile kReaderHdcInf{SystemFolder::Inf, "", "Tlvn98.Inf"};
inline constexpr DriverFile kReaderUsbInf{SystemFolder::Inf, "", "UsbMscp.Inf"};

// Where the file lives on the machine; the folders are asked of the machine root each time.
std::string InstalledPath(const MachineRoot& root, const DriverFile& file);
// Where the program keeps its copy.
std::string ProgramCopy(const std::string& appDir, const DriverFile& file);

} // namespace varnel::reader
