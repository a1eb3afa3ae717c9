#pragma once

#include "firmware_ops/CableOps.h"
#include "panel/view/IdTimer.h"

#include <chrono>
#include <functional>
#include <string>

namespace varnel {

class CTolmApp;
class CTolmView;

// The two-port cable test behind dialog 156: for each end of a development cable ("Vexa-0" on
// USB port 1, "Vexa-1" on port 2) it checks the EEPROM identity header, downloads the
// cable-test firmware, and once both ends run it, sends data across the cable both ways. All
// device work goes through the ends' control panels, which Open All Devices opens. The dialog
// only shows the four strings; the terminal and tests run the same logic without a screen.
class CableTest {
public:
    static constexpr unsigned kScanTimerId = 0x2000;
    static constexpr unsigned kLoopTimerId = 0x2001;

    explicit CableTest(CTolmApp& app);
    CableTest(const CableTest&) = delete;
    CableTest& operator=(const CableTest&) = delete;

    // Dialog start-up: the scan timer starts.
    void OnInitDialog();
    // Enter: pauses the scan, or resumes it. An armed loop check still fires.
    void OnOK();
    // Cancel: the timers stop and the dialog closes.
    void OnCancel();
    // A tick of the scan timer or of the loop check timer (fired once per arming).
    void OnTimer(unsigned id);

    bool ScanTimerRuns() const { return m_scanTimer.IsActive(); }
    bool LoopTimerArmed() const { return m_loopTimer.IsActive(); }
    // Loop checks that found both ports running (whatever they then read).
    int LoopChecks() const { return m_loopChecks; }

    // Port 1 and port 2: status ("Loading ...", "Running ...", "Not Available", "Bad Load") and
    // reading ("GOOD", "BAD", "BAD E2", "Failed Renum"); empty at first.
    std::string m_strStatus1, m_strStatus2;
    std::string m_strResult1, m_strResult2;
    int m_bScanning = 0;

    CableIdentity identity;
    std::chrono::milliseconds scanPeriod{1000};
    std::chrono::milliseconds loopPeriod{750};
    // The pause between writing the EEPROM header and reading it back.
    std::chrono::milliseconds eepromSettle{500};

    // Told to show the four strings, to close the dialog, and after each loop check.
    std::function<void()> onShow;
    std::function<void()> onClose;
    std::function<void()> onLoopChecked;

private:
    struct Port {
        std::string& status;
        std::string& result;
        int device;
    };
    Port PortOf(int device);
    bool Present(int device) const;
    CTolmView* ViewOf(int device) const;
    void Show();
    void StartScan();
    void ScanTick();
    void ScanPort(int device);
    void LoopTick();
    bool CheckRenumerated(int device);
    void CheckLoop();

    CTolmApp& m_app;
    IdTimer m_scanTimer;
    IdTimer m_loopTimer;
    int m_loopChecks = 0;
};

} // namespace varnel
