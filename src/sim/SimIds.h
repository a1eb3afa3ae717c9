#pragma once

#include <cstdint>

namespace varnel::sim {

// USB ids of the simulated devices, all in the pid.codes test range.
inline constexpr std::uint16_t kVendorId = 0x1209;
// What an unprogrammed board reports before any firmware runs.
inline constexpr std::uint16_t kBoardProductId = 0x0001;
// What each end of the development cable reports out of the box.
inline constexpr std::uint16_t kCableProductId = 0x0002;
// What a device reports once the cable-test firmware runs (it re-enumerates).
inline constexpr std::uint16_t kCableFirmwareProductId = 0x0003;
// What a device reports once the bulk loopback firmware runs (it re-enumerates too).
inline constexpr std::uint16_t kLoopbackFirmwareProductId = 0x0004;

// Identity block that our firmware images carry: "VXFW:" NAME 0.
inline constexpr char kFirmwareTag[] = "VXFW:";
inline constexpr char kLoaderName[] = "LOADER";
inline constexpr char kMonitorName[] = "MONITOR";
inline constexpr char kBulkLoopName[] = "BULKLOOP";
inline constexpr char kCableTestName[] = "CABLETEST";

} // namespace varnel::sim
