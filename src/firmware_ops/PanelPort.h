#pragma once

#include "firmware_ops/DeviceGoneWatch.h"
#include "jobs/BoardPort.h"

#include <optional>
#include <string>
#include <vector>

namespace varnel {

class CTolmFrame;
class CTolmView;

// A board port over a control panel: each request fills the panel's bars and buffers as the
// user could have by hand and goes through the panel's dispatcher, so its lines reach the
// panel's output as those of any request. Watches, while it lives, for a request of the panel
// that finds its device gone.
class PanelPort : public BoardPort {
public:
    explicit PanelPort(CTolmView& view);

    PortStatus DeviceIds(std::uint16_t& vendor, std::uint16_t& product) override;
    PortStatus Hold() override;
    PortStatus Release() override;
    PortStatus DownloadInternal(std::uint32_t address, std::span<const std::uint8_t> bytes) override;
    PortStatus Loader(const LoaderRequest& request, std::span<std::uint8_t> data) override;
    bool Congested() const override;
    std::optional<PortStatus> BulkOut(std::span<const std::uint8_t> bytes) override;
    std::optional<PortStatus> BulkIn(std::size_t length, std::vector<std::uint8_t>& received) override;

    // The entries of the bulk pipe list that a loopback sends out on and reads back from.
    void UseLoopPipes(std::optional<int> outEntry, std::optional<int> inEntry);

    // The device a request found gone ("Vexa-1"), empty while none did.
    const std::string& GoneDevice() const { return m_gone.Device(); }

private:
    PortStatus Send(OpType op, std::optional<std::uint32_t> vendorRequest = std::nullopt, bool in = false);
    PortStatus TransferOnEntry(int entry);

    CTolmView& m_view;
    CTolmFrame& m_frame;
    std::optional<int> m_loopOut, m_loopIn;
    DeviceGoneWatch m_gone;
};

// The bytes of the panel's bulk buffer that a transfer of its length field's count covers.
std::vector<std::uint8_t> BulkTransferBytes(CTolmFrame& frame);

} // namespace varnel
