/*
 * Prepares a machine root so that it looks as if the reader were installed: driver files first,
 * then registry keys, then a flush. The steps run in order and stop at the first failure, leaving
 * earlier ones in place. The reader's keys are the ones the firmware update later deletes, so
 * their paths and InfPath values come from the shared constants.
 */
#include "reader/ReaderMachineSetup.h"

#include "reader/ReaderFiles.h"

#include <initializer_list>
#include <utility>

namespace varnel::reader {
namespace {

using Values = std::initializer_list<std::pair<const char*, const char*>>;

// Creates the key and writes its values in order. After the first failure the && skips the
// remaining writes, and it also keeps *key from being used when the key was not created.
bool WriteKey(const MachineRoot& root, const std::string& name, Values values, std::string& error)
{
    auto key = root.CreateKey(name);
    bool written = key.has_value();
    for (const auto& [valueName, value] : values)
        written = written && root.SetString(*key, valueName, value);
    // Closed whether or not the writes worked, so a failed write leaves no open key.
    if (key)
        root.CloseKey(*key);
    if (!written)
        error = "cannot write the registry key " + name + " below " + root.Dir();
    return written;
}

} // namespace

bool InstallReaderOnMachine(const MachineRoot& root, const std::string& appDir, const ReaderSettings& settings,
                            std::string& error)
{
    for (const DriverFile* file : {&kReaderPortDriver, &kReaderStorageDriver, &kReaderHdcInf, &kReaderUsbInf}) {
        const std::string source = ProgramCopy(appDir, *file);
        const std::string target = InstalledPath(root, *file);
        if (!root.CopyFile(source, target)) {
            error = "cannot copy " + source + " to " + target;
            return false;
        }
    }
    // Instance 0000 is where ScanClassKeys starts counting; the 0001 entries below carry other
    // InfPath values, so the scan passes over them.
    const std::string usbClass = std::string(kUsbClassPath) + "0000";
    const std::string hdcClass = std::string(kHdcClassPath) + "0000";
    // Each enumeration key holds one device instance; "Driver" names its class instance.
    return WriteKey(root, UsbEnumKey(settings) + "\\0000",
                    {{"DeviceDesc", "Lumicarta CRX-77"}, {"Service", "UsbPctv3"}, {"Driver", "USB\\0000"}}, error) &&
           WriteKey(root, std::string(kStorageEnumKey) + "\\0000",
                    {{"DeviceDesc", "Lumicarta CRX-77 storage"}, {"Driver", "hdc\\0000"}}, error) &&
           WriteKey(root, settings.scsiEnumKey + "\\0000", {{"DeviceDesc", "TOLVANE LUMICARTA III"}}, error) &&
           WriteKey(root, usbClass, {{"DriverDesc", "Lumicarta CRX-77"}, {"InfPath", kReaderUsbInfName}}, error) &&
           WriteKey(root, hdcClass, {{"DriverDesc", "Lumicarta CRX-77 storage"}, {"InfPath", kReaderHdcInfName}},
                    error) &&
           WriteKey(root, std::string(kUsbClassPath) + "0001",
                    {{"DriverDesc", "USB camera"}, {"InfPath", "USBCAM.INF"}}, error) &&
           WriteKey(root, std::string(kHdcClassPath) + "0001",
                    {{"DriverDesc", "Standard disk controller"}, {"InfPath", "DISKCTL.INF"}}, error) &&
           root.FlushKey();
}

} // namespace varnel::reader
