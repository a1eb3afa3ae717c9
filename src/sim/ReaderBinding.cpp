/*
 * Plays plug-in driver selection for the card reader on the registry keys and files of the machine
 * root. CurrentReaderDriver only reads: the enumeration keys tell whether the reader is known and
 * by which service, the installed files whether that driver is there. DetectReader adds the
 * writing step for a reader seen for the first time, and what it writes is what later calls read
 * back, so the first choice sticks. ApplyReaderBinding turns the result into the device being
 * plugged or unplugged.
 */
#include "sim/ReaderBinding.h"

#include "platform/StrFormat.h"
#include "sim/DeviceProfile.h"
#include "sim/SimDevice.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace varnel::sim {
namespace {

// Registry and file names as the reader's and the Vexa driver's INF files install them.
constexpr const char* kScsiEnumKey = "Enum\\SCSI\\TOLVANE_LUMICARTA_III___2";
constexpr const char* kStorageEnumKey = "Enum\\UsbPctv3";
constexpr const char* kUsbClassPath = "System\\CurrentControlSet\\Services\\Class\\USB\\";
constexpr const char* kHdcClassPath = "System\\CurrentControlSet\\Services\\Class\\hdc\\";
constexpr const char* kVexaService = "Vexa";
constexpr int kMaxClassInstances = 10000; // four digits

std::string UsbEnumKey(ReaderUsbIds ids)
{
    // Four hex digits with leading zeros: product 0x0005 becomes PID_0005. Lookup and installation
    // both build the node's name here, so they meet at the same key.
    return StrFormat("Enum\\Usb\\VID_%04X&PID_%04X", static_cast<unsigned>(ids.vendorId),
                     static_cast<unsigned>(ids.productId));
}

bool KeyExists(const MachineRoot& root, const std::string& name)
{
    auto key = root.OpenKey(name);
    if (key)
        root.CloseKey(*key);
    return key.has_value();
}

bool VexaInstalled(const MachineRoot& root)
{
    return root.FileExists(root.SystemDirectory() + "/Vexa.Sys") &&
           root.FileExists(root.WindowsDirectory() + "/inf/other/Vexa.Inf");
}

bool ReaderDriversInstalled(const MachineRoot& root)
{
    const std::string inf = root.WindowsDirectory() + "/inf/other/";
    return root.FileExists(root.SystemDirectory() + "/iosubsys/UsbMscp.Pdr") &&
           root.FileExists(root.WindowsDirectory() + "/system32/drivers/UsbPctv3.Sys") &&
           root.FileExists(inf + "Tlvn98.Inf") && root.FileExists(inf + "UsbMscp.Inf");
}

// The "Service" of the first device instance under the reader's USB node; nothing without one.
std::optional<std::string> KnownService(const MachineRoot& root, const std::string& usbKey)
{
    // A missing node gives nothing, while a node without an instance gives an empty string. The
    // difference matters to CurrentReaderDriver: an empty string still marks the reader as known.
    auto node = root.OpenKey(usbKey);
    if (!node)
        return std::nullopt;
    std::string instance;
    std::string service;
    if (root.EnumKey(*node, 0, instance)) {
        if (auto key = root.OpenKey(usbKey + "\\" + instance)) {
            (void)root.QueryString(*key, "Service", service);
            root.CloseKey(*key);
        }
    }
    root.CloseKey(*node);
    return service;
}

std::string FreeInstance(const MachineRoot& root, const char* classPath)
{
    // With 0000 and 0001 present this gives 0002, and a gap between instances is filled first.
    // With all numbers taken, the last one, 9999, is returned.
    for (int n = 0; n < kMaxClassInstances; ++n) {
        std::string name = StrFormat("%s%04d", classPath, n);
        if (!KeyExists(root, name))
            return name;
    }
    return StrFormat("%s%04d", classPath, kMaxClassInstances - 1);
}

using Values = std::initializer_list<std::pair<const char*, std::string>>;

void WriteKey(const MachineRoot& root, const std::string& name, Values values)
{
    if (auto key = root.CreateKey(name)) {
        for (const auto& [valueName, value] : values)
            (void)root.SetString(*key, valueName, value);
        root.CloseKey(*key);
    }
}

// "System\...\Class\USB\0003" as an enumeration key's "Driver" value names it: "USB\0003".
std::string DriverValue(const std::string& classInstance)
{
    // The inner rfind finds the backslash before "0003"; the outer one starts one character to its
    // left and so finds the one before "USB".
    const std::size_t classStart = classInstance.rfind('\\', classInstance.rfind('\\') - 1);
    return classInstance.substr(classStart + 1);
}

void InstallVexaNode(const MachineRoot& root, ReaderUsbIds ids)
{
    // The class instance is chosen first, because the enumeration key's "Driver" value has to name
    // it.
    const std::string usbClass = FreeInstance(root, kUsbClassPath);
    WriteKey(root, usbClass, {{"DriverDesc", "Vexa USB Device"}, {"InfPath", "VEXA.INF"}});
    WriteKey(root, UsbEnumKey(ids) + "\\0000",
             {{"DeviceDesc", "Vexa USB Device"}, {"Service", kVexaService}, {"Driver", DriverValue(usbClass)}});
}

void InstallReaderNodes(const MachineRoot& root, ReaderUsbIds ids)
{
    const std::string usbClass = FreeInstance(root, kUsbClassPath);
    const std::string hdcClass = FreeInstance(root, kHdcClassPath);
    WriteKey(root, usbClass, {{"DriverDesc", "Lumicarta CRX-77"}, {"InfPath", "USBMSCP.INF"}});
    WriteKey(root, hdcClass, {{"DriverDesc", "Lumicarta CRX-77 storage"}, {"InfPath", "TLVN98.INF"}});
    WriteKey(root, UsbEnumKey(ids) + "\\0000",
             {{"DeviceDesc", "Lumicarta CRX-77"}, {"Service", "UsbPctv3"}, {"Driver", DriverValue(usbClass)}});
    WriteKey(root, std::string(kStorageEnumKey) + "\\0000",
             {{"DeviceDesc", "Lumicarta CRX-77 storage"}, {"Driver", DriverValue(hdcClass)}});
    WriteKey(root, std::string(kScsiEnumKey) + "\\0000", {{"DeviceDesc", "TOLVANE LUMICARTA III"}});
}

} // namespace

ReaderDriver CurrentReaderDriver(const MachineRoot& root, ReaderUsbIds ids)
{
    const auto service = KnownService(root, UsbEnumKey(ids));
    // One of the three keys is enough to make the reader known. If only the SCSI or storage key
    // exists, 'service' holds nothing and compares unequal to "Vexa", so the reader counts as
    // bound to its own drivers even with the Vexa files installed.
    const bool known = service || KeyExists(root, kScsiEnumKey) || KeyExists(root, kStorageEnumKey);
    const bool wantsVexa = known ? service == kVexaService : VexaInstalled(root);
    if (wantsVexa)
        return VexaInstalled(root) ? ReaderDriver::Vexa : ReaderDriver::None;
    return ReaderDriversInstalled(root) ? ReaderDriver::MassStorage : ReaderDriver::None;
}

ReaderDriver DetectReader(const MachineRoot& root, ReaderUsbIds ids)
{
    // Read before anything is installed, as the keys written below would make the reader known.
    const bool known =
        KeyExists(root, UsbEnumKey(ids)) || KeyExists(root, kScsiEnumKey) || KeyExists(root, kStorageEnumKey);
    const ReaderDriver driver = CurrentReaderDriver(root, ids);
    // With no driver nothing is written, so an unknown reader stays unknown and a driver installed
    // later is picked up at the next detection.
    if (known || driver == ReaderDriver::None)
        return driver;
    if (driver == ReaderDriver::Vexa)
        InstallVexaNode(root, ids);
    else
        InstallReaderNodes(root, ids);
    (void)root.FlushKey();
    return driver;
}

void ApplyReaderBinding(SimDevice& device, const MachineRoot& root, bool detect)
{
    // A device whose preset FindPreset does not know keeps its plug state.
    const DeviceProfile* profile = FindPreset(device.PresetName());
    if (!profile)
        return;
    const ReaderUsbIds ids{profile->identity.vendorId, profile->identity.productId};
    const ReaderDriver driver = detect ? DetectReader(root, ids) : CurrentReaderDriver(root, ids);
    if (driver == ReaderDriver::Vexa)
        device.Replug();
    else
        device.Unplug();
}

} // namespace varnel::sim
