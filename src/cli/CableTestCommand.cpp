// varnel-cli cable-test [--cycles N] [--period MS]: the cable test without a screen.
#include "cli/CliSession.h"

#include "app/CableTest.h"

#include "platform/ExitSignals.h"
#include "platform/PrintableText.h"

#include <iostream>

namespace varnel::cli {
namespace {

constexpr auto kGood = "GOOD";

// "USB Port 1: Running ... GOOD"; an empty status or reading is left out.
void PrintPort(int number, const std::string& status, const std::string& reading)
{
    std::cout << "USB Port " << number << ':';
    for (const std::string* text : {&status, &reading})
        if (!text->empty())
            std::cout << ' ' << Printable(*text);
    std::cout << '\n';
}

void PrintPorts(const CableTest& test)
{
    PrintPort(1, test.m_strStatus1, test.m_strResult1);
    PrintPort(2, test.m_strStatus2, test.m_strResult2);
    std::cout << std::flush;
}

} // namespace

int RunCableTest(CliSession& session)
{
    const CliOptions& options = session.options;
    CableTest test(session.app);
    if (options.periodMs) {
        test.scanPeriod = std::chrono::milliseconds(*options.periodMs);
        test.loopPeriod = std::chrono::milliseconds(*options.periodMs * 3 / 4);
    }
    // The dialog's fields as progress on the terminal; the readings of each check on stdout.
    test.onShow = [&] {
        session.ui.ShowProgress("USB Port 1: " + test.m_strStatus1 + " " + test.m_strResult1 +
                                "   USB Port 2: " + test.m_strStatus2 + " " + test.m_strResult2);
    };
    test.onLoopChecked = [&] {
        session.ui.ShowProgress(std::string());
        PrintPorts(test);
    };

    // As the desktop runs the dialog: in quiet mode, warnings only in the trace.
    session.app.m_bQuiet = 1;
    test.OnInitDialog();
    // Both ends take two rounds to load and run; each further round is one more check. A round
    // that loads both ends also waits for both EEPROM headers to settle.
    const auto round = test.scanPeriod + test.loopPeriod + 2 * test.eepromSettle;
    const bool done = CliSession::RunEventsUntil([&] { return test.LoopChecks() >= options.cycles; },
                                                 round * (options.cycles + 3) * 2);
    test.OnCancel();
    session.app.m_bQuiet = 0;
    session.ui.ShowProgress(std::string());
    if (!done && ExitSignals::Received()) {
        PrintPorts(test);
        return kExitFailed;
    }
    if (!done) {
        PrintPorts(test);
        std::cerr << "varnel-cli: " << test.LoopChecks() << " of " << options.cycles
                  << " loop checks ran; the cable's ends did not both come up\n";
        return kExitFailed;
    }
    return (test.m_strResult1 == kGood && test.m_strResult2 == kGood) ? kExitOk : kExitFailed;
}

} // namespace varnel::cli
