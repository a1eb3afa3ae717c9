/*
 * Gathers the ids that count as Vexa devices, opens the usb backend with them, and words its
 * devices for display. Stored ids come first and command-line ids are added to them; a bad stored
 * id is skipped, while a bad command-line id stops the start. The display functions read the
 * backend's device list at each call and keep no copy.
 */
#include "app/UsbHardware.h"

#include "app/AppSettings.h"
#include "app/BackendChoice.h"
#include "app/UserSettingsStore.h"
#include "platform/DriverApi.h"
#include "platform/PrintableText.h"
#include "platform/StrFormat.h"
#include "usb/UsbBackend.h"

#include <QSettings>
#include <QStringList>

#include <cstdio>

namespace varnel {
namespace {

std::string Location(const UsbPresentDevice& d)
{
    // A device without a port path shows a dash, as in "bus 1 port -".
    return StrFormat("bus %u port %s", d.info.bus, d.info.portPath.empty() ? "-" : d.info.portPath.c_str());
}

std::string Describe(const UsbPresentDevice& d)
{
    // The temporary strings live until the full expression ends, so their c_str pointers hold
    // throughout the StrFormat call.
    return StrFormat("%s %s %s", DeviceName(d.number).c_str(), d.info.id.Text().c_str(), Location(d).c_str());
}

} // namespace

bool ConfiguredDeviceIds(const std::vector<std::string>& extraIds, UsbIdList& ids, std::string& error)
{
    UserSettingsStore userSettings;
    QSettings& store = userSettings.Store();
    const QVariant stored = store.value(QString::fromLatin1(kDeviceIdsValue));
    // The built-in ids stand in only for an unset value. A stored list replaces them entirely,
    // even when none of its entries parses.
    ids = stored.isValid() ? UsbIdList{} : UsbIdList::Defaults();
    for (const QString& text : stored.toStringList()) {
        if (const auto id = ParseUsbId(text.trimmed().toStdString()))
            ids.Add(*id);
        else
            std::fprintf(stderr, "varnel: ignoring \"%s\" in the settings value %s: not VVVV:PPPP\n",
                         ShortQuote(text.toStdString()).c_str(), kDeviceIdsValue);
    }
    // These ids add to the list and are not trimmed, unlike the stored ones. On failure, ids added
    // before the bad one remain in the list.
    for (const std::string& text : extraIds) {
        const auto id = ParseUsbId(text);
        if (!id) {
            error = DeviceIdOptionError(text);
            return false;
        }
        ids.Add(*id);
    }
    return true;
}

std::string DeviceIdOptionError(const std::string& text)
{
    // The same parser as in ConfiguredDeviceIds, so a value accepted here is accepted there too.
    if (ParseUsbId(text))
        return {};
    return "--device-id wants VVVV:PPPP in hexadecimal, not \"" + text + "\"";
}

DriverOver<LibusbBus> MakeHardwareBackend(const std::vector<std::string>& extraIds, std::string& error)
{
    UsbBackendOptions options;
    // A malformed id ends the attempt before the backend is made, with the reason already in
    // error.
    if (!ConfiguredDeviceIds(extraIds, options.ids, error))
        return {};
    return MakeUsbBackend(std::move(options), error);
}

std::optional<std::vector<std::string>> DescribeHardwareDevices(const Backend& backend)
{
    const auto& usb = backend.usb;
    // No value means another backend; a usb backend with no device present gives an empty list
    // instead.
    if (!usb)
        return std::nullopt;
    std::vector<std::string> lines;
    for (const auto& device : usb->Devices())
        lines.push_back(Describe(device));
    return lines;
}

std::optional<std::vector<std::pair<unsigned, std::string>>> HardwareDeviceLocations(const Backend& backend)
{
    const auto& usb = backend.usb;
    if (!usb)
        return std::nullopt;
    std::vector<std::pair<unsigned, std::string>> locations;
    for (const auto& device : usb->Devices())
        locations.emplace_back(device.number, Location(device));
    return locations;
}

void WatchHardwarePresence(const Backend& backend, std::function<void(const std::string&)> show)
{
    const auto& usb = backend.usb;
    if (!usb)
        return;
    // An empty function must not be wrapped below, since calling it would throw; it clears the
    // listener instead.
    if (!show) {
        usb->SetPresenceListener(nullptr);
        return;
    }
    // The listener takes over the function, so it can still be called after this method returns.
    usb->SetPresenceListener([show = std::move(show)](const UsbPresentDevice& device, bool arrived) {
        show((arrived ? "USB device arrived: " : "USB device removed: ") + Describe(device));
    });
}

} // namespace varnel
