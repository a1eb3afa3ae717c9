#pragma once

#include "device/OpRequest.h"
#include "panel/view/IdTimer.h"
#include "platform/DriverRecords.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace varnel {

class AppContext;
class CommandBar;
class CTolmFrame;
class OutputView;
struct FrameLink;
struct PendingRequest;

// The control panel's view: the output window of everything its operations write, and the
// command target of its bars. Every device operation of the window starts here, in SendOp.
// Runs on the user-interface thread; worker threads reach the window only through the
// frame link and the user-interface thread.
class CTolmView {
public:
    CTolmView(AppContext& app, CTolmFrame& frame, OutputView& output);
    // Cuts the window off from requests still in the driver: their late output is dropped.
    ~CTolmView();
    CTolmView(const CTolmView&) = delete;
    CTolmView& operator=(const CTolmView&) = delete;

    AppContext& App() { return m_app; }
    CTolmFrame& Frame() { return m_frame; }
    OutputView& Output() { return m_output; }

    // The first update: the Init request (the build banner) through the dispatcher, then
    // "Get Pipe Info" through SendOp.
    void OnInitialUpdate();

    // ---- Dispatch ---------------------------------------------------------------------------
    // The gateway of every operation the window starts. False for the operations it starts
    // nothing for ("Get Current Frame", "Reset Port"); a refusal it reports itself counts as
    // started.
    bool SendOp(OpType op);
    // Builds and runs one request, inline or on a worker of its own. 1: a threaded run that
    // ended in time; the executor's result for an inline run; 0 otherwise.
    int bMainDlgProcThread(const std::string& deviceName, OutputView* output, CommandBar* bar, OpKind kind, OpType op);
    void AbortPendingOps();
    void OnIDC_GET_URB_STAT();
    void OP_GET_STRING();

    // ---- Commands -----------------------------------------------------------------------------
    void OnSendCommand();
    void OnClearOutput();
    void OnResetHold();
    void OnResetRelease();
    // Transfers (Transfers.cpp). File Transfer is true when its transfer ran and succeeded
    // and, for an IN pipe, the output file was written.
    bool OnIDC_FILE_TRANS();
    void OnIsoTransfer();
    void OnBulkTransfer();
    void OnVendorRequest();
    // Routes a command id to its handler; false when this view has none.
    bool OnCommand(unsigned id);
    // The availability answer for a command id; nothing when the view has no rule for it.
    std::optional<bool> CommandAvailability(unsigned id) const;
    // Handlers that other layers provide (download, EEPROM programming, the loopback test);
    // one given for a command of the view's own replaces the view's.
    void SetCommandHandler(unsigned id, std::function<void()> handler);

    // ---- Device ------------------------------------------------------------------------------
    std::string GetCurrentDeviceName() const;
    void SelectDevice(int i);
    // Brings the window in line with the application's new device list; false when its device
    // has gone and the window must close.
    bool RefreshDevice();

    // Members other layers work with.
    std::string m_strDownloadFile;
    std::string m_strTransferFile;
    std::int32_t m_nDownloadAddr = 0;
    std::int32_t m_nDownloadLen = 0;
    int m_bLooping = 0;
    int m_bLoopPipeInfo = 0;
    unsigned m_nLoopTimer = 0;
    // The loopback test's timer (it ends with the window), its period (tests shorten it), and
    // whether this test has already said that its endpoint lacks a partner pipe.
    IdTimer m_loopTimer;
    std::chrono::milliseconds m_loopPeriod{2000};
    int m_bLoopGapNoted = 0;
    // Ticks of the running loopback test, and those that did not read back what they wrote.
    int m_nLoopTicks = 0;
    int m_nLoopFailures = 0;

    // Pause between the pipe resets of AbortPendingOps; tests shorten it.
    std::function<void()> m_abortPause;

private:
    std::shared_ptr<PendingRequest> BuildRequest(const std::string& deviceName, OutputView* output, OpKind kind,
                                                 OpType op);
    int RunInline(PendingRequest& pending);
    int RunThreaded(std::shared_ptr<PendingRequest> pending);
    // File Transfer's steps (Transfers.cpp).
    void AlignTransferBar(const PipeEntry& pipe);
    bool LoadInputFile(const std::string& path, const PipeEntry& pipe);
    // Sends a transfer and waits for it; 'returned' gets the bytes a bulk transfer moved.
    bool SendTransferAndWait(OpType op, std::uint32_t* returned = nullptr);
    bool WriteOutputFile(const std::string& path, const PipeEntry& pipe, std::uint32_t bulkReceived);

    AppContext& m_app;
    CTolmFrame& m_frame;
    OutputView& m_output;
    std::shared_ptr<FrameLink> m_link;
    std::map<unsigned, std::function<void()>> m_handlers; // every command of the view, by id
};

// Unfinished requests of all windows (to check nothing is left behind).
int LiveRequestCount();

} // namespace varnel
