#pragma once

#include "device/ExecutorState.h"
#include "device/OpRequest.h"
#include "panel/Observers.h"
#include "panel/WaitPump.h"
#include "platform/ManualResetEvent.h"
#include "platform/UserInterface.h"

#include <chrono>
#include <functional>

#include <array>
#include <cstdint>
#include <string>

namespace varnel {

// The application services that control panels rely on: the options, the firmware paths,
// the device-name list, quiet mode, warnings and the executor's shared state. The application
// object derives from it; tests make one of their own.
class AppContext {
public:
    explicit AppContext(UserInterface& ui) : m_ui(&ui) {}
    virtual ~AppContext() = default;
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    // printf-style warning: traced, and shown in a box captioned "Varnel" unless quiet mode is
    // on. Texts longer than 4095 characters are cut there.
    void WarnUser(const char* format, ...) __attribute__((format(printf, 2, 3)));

    UserInterface& Ui() { return *m_ui; }

    // Options; plain ints written and read on the user-interface thread (m_bVerbose lives in
    // m_exec because executors on worker threads read it).
    std::string m_strAppDir;
    std::string m_strMonFileName;
    std::string m_strCableFwFileName;
    std::string m_strLoaderFileName;
    std::string m_strDevList;
    int m_bPopUpBars = 0;
    int m_bAutoHoldRun = 1;
    int m_bSeparateThread = 1;
    int m_nMaxPendingOps = 3;
    int m_bQuiet = 0;
    // Load EEPROM reads the image back after programming (setting "Settings/VerifyEeprom").
    int m_bVerifyEeprom = 0;
    // Downloads send HEX files with faulty records without asking ("--ignore-checksums").
    int m_bIgnoreChecksums = 0;
    // The full control panel: every bar command available and the bar fields editable. Off,
    // only Load EEPROM is offered and the fields are read-only to the user.
    int m_bAllCommands = 0;

    // The string index that the next "Get String Desc" carries.
    unsigned m_nStringIndex = 0;

    // Identity headers offered in the vendor bar's "Hex Bytes" list: the chip maker's USB
    // vendor id and three product ids. Defaults are open-source test ids, not a real product.
    std::uint16_t m_nChipVendorId = 0x1209;
    std::array<std::uint16_t, 3> m_nPresetProductIds = {0x0002, 0x0003, 0x0004};

    ExecutorState m_exec;

    // How the dispatcher waits for a worker (event, time-out). Empty: a real timed wait. Tests
    // install a shorter clock here instead of sleeping the design's long time-outs out.
    using WorkerWait = std::function<ManualResetEvent::WaitResult(ManualResetEvent&, std::chrono::milliseconds)>;
    WorkerWait m_waitForWorker;
    // Keeps the windows painted during the dispatcher's real timed wait; null: a plain wait.
    WaitPump* m_waitPump = nullptr;

    // Told on the user-interface thread whenever a request of any window is finished, with
    // whether its last I/O control succeeded (the terminal's exit status is made from it).
    // Watchers subscribe for as long as they live, in any order.
    ObserverList<const OpRequest&, bool> m_opFinished;

private:
    UserInterface* m_ui;
};

inline constexpr std::size_t kWarnTextLimit = 4095;

} // namespace varnel
