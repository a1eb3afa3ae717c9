/*
 * Builds the two ends of a file copy for a DriverFile: its place on the machine and the program's
 * own copy.
 */
#include "reader/ReaderFiles.h"

namespace varnel::reader {

std::string InstalledPath(const MachineRoot& root, const DriverFile& file)
{
    std::string folder;
    switch (file.folder) {
    case SystemFolder::System: folder = root.SystemDirectory() + "/"; break;
    case SystemFolder::Windows: folder = root.WindowsDirectory() + "/"; break;
    case SystemFolder::Inf: folder = root.WindowsDirectory() + "/inf/other/"; break;
    }
    // The subfolder brings its own slash: kReaderPortDriver gives SystemDirectory() +
    // "/iosubsys/UsbMscp.Pdr".
    return folder + file.subfolder + file.name;
}

std::string ProgramCopy(const std::string& appDir, const DriverFile& file)
{
    return appDir + "/" + file.name;
}

} // namespace varnel::reader
