#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace varnel {

class ManualResetEvent;
class OutputView;

// The sixteen device operations, by the value that the operation selector lists them at.
// Kept as a plain number: a request may carry a value outside the table.
using OpType = std::uint32_t;
namespace Op {
inline constexpr OpType GetDeviceDesc = 0;
inline constexpr OpType GetConfigDesc = 1;
inline constexpr OpType GetPipeInfo = 2;
inline constexpr OpType VendorRequest = 3;
inline constexpr OpType BulkByteTransfer = 4;
inline constexpr OpType CorvidDownload = 5;
inline constexpr OpType ResetPipe = 6;
inline constexpr OpType AbortPipe = 7;
inline constexpr OpType IsoTransfer = 8;
inline constexpr OpType SetInterface = 9;
inline constexpr OpType ResetHold = 10;
inline constexpr OpType ResetRelease = 11;
inline constexpr OpType GetUrbStatus = 12;
inline constexpr OpType GetCurrentFrame = 13;
inline constexpr OpType GetStringDesc = 14;
inline constexpr OpType ResetPort = 15;
inline constexpr OpType kCount = 16;
} // namespace Op

// Display names, indexed by OpType (read from the operation table, device/OpTable.h).
extern const std::array<std::string_view, Op::kCount> kOpTypeNames;

enum class OpKind { Init, Command };

// Values of a request's hand-over word. The dispatcher, on its time-out, and the worker, once
// the executor has returned, each make one atomic exchange on it; whoever comes second learns
// from the value found there that the request is theirs to finish, so exactly one finishes it.
namespace HandOver {
inline constexpr std::uint32_t Waiting = 0;  // the dispatcher still waits for the worker
inline constexpr std::uint32_t ToWorker = 1; // timed out: the worker finishes the request
inline constexpr std::uint32_t Executed = 2; // the worker is through: the dispatcher finishes it
} // namespace HandOver

// The window a request came from, as the device layer sees it: an identity that whoever
// watches finished requests compares with (the control panel frame is one).
class OpSender {
protected:
    OpSender() = default;
    ~OpSender() = default;
};

// One device operation: filled by the dispatcher, carried out once by the executor, finished
// (pending line removed, output shown) by exactly one party.
struct OpRequest {
    OutputView* m_pOutput = nullptr;
    OpKind m_nKind = OpKind::Command;
    OpType m_nOpType = 0;
    const OpSender* m_pFrame = nullptr; // the control panel frame that sent it
    std::int32_t m_nOpIndex = 0;
    // The completion event the dispatcher waits for, only when the request runs on a worker.
    // It lives as long as the request: whoever holds the request may signal or wait for it.
    ManualResetEvent* m_hDone = nullptr;
    std::string m_strDevName;
    std::string m_strOutput;
    std::atomic<std::uint32_t> m_bHandOver{HandOver::Waiting};
    std::uint8_t* m_pBuffer = nullptr;
    std::uint32_t m_nBufferSize = 0; // bytes m_pBuffer holds; no transfer goes past them
    std::uint32_t m_nLength = 0;
    std::uint32_t m_nPipe = 0;
    std::uint32_t m_nInterface = 0;
    std::uint32_t m_nAltSetting = 0;
    std::uint32_t m_nPacketCount = 0;
    std::uint32_t m_nBufferCount = 0;
    std::uint32_t m_nFramesPerBuffer = 0;
    std::uint32_t m_nAddress = 0;
    std::uint32_t m_nRequest = 0;
    std::uint32_t m_nValue = 0;
    std::uint32_t m_nIndex = 0;
    std::uint32_t m_nDirection = 0;
    std::uint32_t m_nReturned = 0; // the bytes a bulk transfer moved, once it succeeded
    int m_nError = 0;              // the driver's error (an errno value) when the request failed
    bool m_bOpenFailed = false;    // the device did not open, so nothing reached it
};

// The request failed because its device is not there (it did not open, or it left while open):
// a job of several requests stops there. Other errors, "No such file or directory" from a
// simulated board's state folder among them, are the request's own.
bool DeviceGone(const OpRequest& request);
// The same from a request's outcome: whether it opened its device, and the driver's error.
bool DeviceGone(bool opened, int error);

} // namespace varnel
