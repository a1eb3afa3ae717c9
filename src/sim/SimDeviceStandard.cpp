// The standard requests about the device's state that the chip's USB core answers itself:
// status, features (endpoint halt), configuration and interface, as a USB 2.0 device must.
#include "sim/SimDevice.h"

#include <cerrno>

namespace varnel {
namespace {

namespace Request {
constexpr std::uint8_t kGetStatus = 0x00;
constexpr std::uint8_t kClearFeature = 0x01;
constexpr std::uint8_t kSetFeature = 0x03;
constexpr std::uint8_t kGetConfiguration = 0x08;
constexpr std::uint8_t kSetConfiguration = 0x09;
constexpr std::uint8_t kGetInterface = 0x0A;
} // namespace Request

constexpr std::uint16_t kEndpointHalt = 0;
constexpr std::size_t kConfigValueAt = 5, kConfigAttributesAt = 7;
constexpr std::uint8_t kSelfPowered = 0x40;
constexpr std::uint8_t kInterfaceDescriptor = 4;

// Whether the set has an interface of that number (in any setting).
bool HasInterface(const std::vector<std::uint8_t>& config, std::uint16_t number)
{
    for (std::size_t at = 0; at + 2 < config.size() && config[at] >= 2; at += config[at])
        if (config[at + 1] == kInterfaceDescriptor && config[at + 2] == number)
            return true;
    return false;
}

int Answer(std::span<std::uint8_t> data, std::initializer_list<std::uint8_t> bytes, std::uint32_t& transferred)
{
    const std::size_t n = std::min(data.size(), bytes.size());
    std::copy_n(bytes.begin(), n, data.begin());
    transferred = static_cast<std::uint32_t>(n);
    return 0;
}

} // namespace

std::optional<int> SimDevice::StateRequest(const UsbSetup& setup, std::span<std::uint8_t> data,
                                           std::uint32_t& transferred)
{
    const std::uint8_t recipient = setup.requestType & 0x1F;
    std::lock_guard lock(m_mutex);
    const std::vector<std::uint8_t>& config = m_face.config;
    const std::uint8_t configValue = config.size() > kConfigValueAt ? config[kConfigValueAt] : 1;
    // The endpoint a request's wIndex names: endpoint 0 always, others of the current setting.
    const auto endpoint = [&]() -> std::optional<std::uint8_t> {
        const std::uint8_t address = static_cast<std::uint8_t>(setup.index);
        if ((address & 0x0F) == 0)
            return address;
        if (!m_unconfigured && EndpointAt(address))
            return address;
        return std::nullopt;
    };

    if (setup.DeviceToHost()) {
        switch (setup.request) {
        case Request::kGetStatus:
            if (recipient == UsbRequestType::kRecipientDevice) {
                const bool selfPowered =
                    config.size() > kConfigAttributesAt && (config[kConfigAttributesAt] & kSelfPowered);
                return Answer(data, {static_cast<std::uint8_t>(selfPowered ? 1 : 0), 0}, transferred);
            }
            if (recipient == UsbRequestType::kRecipientInterface)
                return !m_unconfigured && HasInterface(config, setup.index) ? Answer(data, {0, 0}, transferred) : EPIPE;
            if (recipient == UsbRequestType::kRecipientEndpoint) {
                const auto found = endpoint();
                if (!found)
                    return EPIPE;
                return Answer(data, {static_cast<std::uint8_t>(m_stalled[EndpointIndex(*found)] ? 1 : 0), 0},
                              transferred);
            }
            return EPIPE;
        case Request::kGetConfiguration:
            if (recipient != UsbRequestType::kRecipientDevice)
                return EPIPE;
            return Answer(data, {static_cast<std::uint8_t>(m_unconfigured ? 0 : configValue)}, transferred);
        case Request::kGetInterface:
            if (recipient != UsbRequestType::kRecipientInterface || m_unconfigured || setup.index != 0)
                return EPIPE;
            return Answer(data, {m_altSetting}, transferred);
        default: return std::nullopt;
        }
    }
    switch (setup.request) {
    case Request::kSetConfiguration:
        if (recipient != UsbRequestType::kRecipientDevice || (setup.value != 0 && setup.value != configValue))
            return EPIPE;
        m_unconfigured = setup.value == 0;
        // A configuration (even the same one) starts in each interface's first setting with
        // every endpoint's halt cleared.
        m_altSetting = 0;
        m_stalled.fill(false);
        return 0;
    case Request::kClearFeature:
    case Request::kSetFeature: {
        // The one feature a recipient here has is an endpoint's halt; no remote wake-up.
        const auto found = recipient == UsbRequestType::kRecipientEndpoint ? endpoint() : std::nullopt;
        if (!found || setup.value != kEndpointHalt)
            return EPIPE;
        m_stalled[EndpointIndex(*found)] = setup.request == Request::kSetFeature;
        return 0;
    }
    default: return std::nullopt;
    }
}

} // namespace varnel
