#include "panel/ToolbarResources.h"

#include "panel/CommandIds.h"

#include <array>

namespace varnel {

namespace {

// Separators and the places that the frame fills with labels, fields and lists.
constexpr ResourceButton kGap{0, ""};

constexpr std::array kOpsBar = {
    kGap, kGap, ResourceButton{Id::SendCommand, "Send"},  kGap, kGap,
    kGap, kGap, ResourceButton{Id::ClearOutput, "Clear"}, kGap, ResourceButton{Id::LoadMonitor, "LoadMon"},
};

constexpr std::array kUnaryBar = {
    ResourceButton{Id::GetDeviceDesc, "Get Dev"}, kGap, ResourceButton{Id::GetConfigDesc, "Get Conf"},   kGap,
    ResourceButton{Id::GetPipeInfo, "Get Pipes"}, kGap, ResourceButton{Id::GetStringDesc, "Get String"}, kGap,
    ResourceButton{Id::Download, "Download.."},   kGap, ResourceButton{Id::LoadEeprom, "EEPROM.."},      kGap,
    ResourceButton{Id::GetUrbStatus, "URB Stat"}, kGap, ResourceButton{Id::ResetHold, "HOLD"},           kGap,
    ResourceButton{Id::ResetRelease, "RUN"},
};

// One button, then its gaps, a row of them at a time.
// clang-format off
constexpr std::array kVendorBar = {
    ResourceButton{Id::VendorRequest, "Vend Req"}, kGap, kGap, kGap, kGap, kGap, kGap, kGap, kGap, kGap,
    kGap, kGap, kGap, kGap, kGap, kGap, kGap, kGap, kGap,
};
// clang-format on

// One button, then its gaps, a row of them at a time.
// clang-format off
constexpr std::array kIsoBar = {
    ResourceButton{Id::IsoTransfer, "Iso Trans"}, kGap, kGap, kGap, kGap, kGap, kGap, kGap,
    kGap, kGap, kGap, kGap, kGap, kGap, kGap, kGap,
};
// clang-format on

constexpr std::array kBulkBar = {
    ResourceButton{Id::BulkTransfer, "BulkTrans"}, kGap, kGap, kGap, kGap, kGap, kGap, kGap, kGap, kGap, kGap,
    ResourceButton{Id::BulkLoop, "BulkLoop"},
};

constexpr std::array kResetBar = {
    ResourceButton{Id::ResetPipe, "ResetPipe"},
    kGap,
    ResourceButton{Id::AbortPipe, "Abort Pipe"},
    kGap,
    ResourceButton{Id::FileTransfer, "FileTrans.."},
    kGap,
    kGap,
    kGap,
};

constexpr std::array kConfigBar = {
    ResourceButton{Id::SetInterface, "Set IFace"}, kGap, kGap, kGap, kGap, kGap, kGap,
};

} // namespace

std::optional<std::span<const ResourceButton>> FindToolbarResource(unsigned resourceId)
{
    switch (resourceId) {
    case Id::ResOps: return kOpsBar;
    case Id::ResUnary: return kUnaryBar;
    case Id::ResVendor: return kVendorBar;
    case Id::ResIso: return kIsoBar;
    case Id::ResBulk: return kBulkBar;
    case Id::ResReset: return kResetBar;
    case Id::ResConfig: return kConfigBar;
    default: return std::nullopt;
    }
}

} // namespace varnel
