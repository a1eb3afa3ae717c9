// The operations of a control panel that the cable test runs on each end of the cable.
#include "firmware_ops/CableOps.h"

#include "firmware_ops/Download.h"
#include "firmware_ops/OpOutcomeWatch.h"
#include "firmware_ops/VendorBar.h"
#include "panel/AppContext.h"
#include "panel/TolmFrm.h"
#include "panel/VendorPresets.h"
#include "panel/view/TolmView.h"
#include "platform/StrFormat.h"

#include <array>
#include <thread>

namespace varnel {
namespace {

// Must agree with the length "7" given to both vendor requests and with the seven fields of the
// text that is compared.
constexpr std::size_t kHeaderSize = 7;

} // namespace

std::string CableHeaderText(const CableIdentity& identity)
{
    return IdentityHeaderText(identity.vendorId, identity.productId);
}

bool CheckCableEeprom(CTolmView& view, FirmwareImage& image, const CableIdentity& identity,
                      std::chrono::milliseconds settle)
{
    CTolmFrame& frame = view.Frame();
    AppContext& app = view.App();
    const std::string loader = app.m_strLoaderFileName;
    DownloadFile(view, image, loader);

    const std::string header = CableHeaderText(identity);
    WriteVendorBar(frame, {"0xA2", "0x0", "7", kDirectionOut});
    frame.m_wndVenData.SetText(header);
    frame.ParseVendorData();
    // Created after the loader's download, because that can send vendor requests of its own and
    // the check below expects exactly two successes, the write and the read.
    OpOutcomeWatch watch(app);
    view.SendOp(Op::VendorRequest);
    // An EEPROM needs time to finish its internal write before it can answer a read. The calling
    // thread blocks for this long.
    std::this_thread::sleep_for(settle);
    WriteVendorBar(frame, {"0xA2", "0x0", "7", kDirectionIn});
    view.SendOp(Op::VendorRequest);

    std::array<std::uint8_t, kHeaderSize> b{};
    frame.ReadBuffer(BufferId::Vendor, 0, b);
    // The comparison is of text, so the upper-case digits and single spaces here have to match
    // what IdentityHeaderText produces: bytes B0 09 12 give "B0 09 12".
    const std::string read = StrFormat("%02X %02X %02X %02X %02X %02X %02X", b[0], b[1], b[2], b[3], b[4], b[5], b[6]);
    // A failed read leaves the buffer holding what was written: only the requests can tell.
    return watch.Succeeded(Op::VendorRequest) == 2 && read == header;
}

void LoadCableFirmware(CTolmView& view, FirmwareImage& image)
{
    const std::string firmware = view.App().m_strCableFwFileName;
    DownloadFile(view, image, firmware);
}

bool SendBulkOnEntry(CTolmView& view, int entry)
{
    view.Frame().m_wndBlkPipe.Select(entry);
    OpOutcomeWatch watch(view.App());
    view.SendOp(Op::BulkByteTransfer);
    // Exactly one success is required, so a transfer that never finished counts as a failure too.
    return watch.Succeeded(Op::BulkByteTransfer) == 1;
}

} // namespace varnel
