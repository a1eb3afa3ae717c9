// varnel-cli loop DEVICE [--ticks N] [--period MS]: the bulk loopback test from the terminal.
#include "cli/CliSession.h"

#include "device/OutputView.h"
#include "firmware_ops/BulkLoop.h"
#include "panel/view/TolmView.h"

#include "platform/ExitSignals.h"
#include "platform/PrintableText.h"

#include <iostream>

namespace varnel::cli {
namespace {

constexpr int kDefaultPeriodMs = 2000;
// Beyond the ticks' own time, what a slow machine may need.
constexpr auto kSlack = std::chrono::seconds(30);

} // namespace

int RunLoop(CliSession& session)
{
    const CliOptions& options = session.options;
    CTolmDoc* doc = session.OpenPanel(options.arguments[0]);
    if (!doc)
        return kExitFailed;
    CTolmView& view = doc->View();
    view.m_loopPeriod = std::chrono::milliseconds(options.periodMs.value_or(kDefaultPeriodMs));
    session.ui.QueueFileAnswer(session.app.m_strAppDir + "/bulkloop/bulkloop.hex");
    OnIDC_VEXA_LOOP(view, session.app.m_image);
    if (!view.m_bLooping) {
        std::cout << PrintableLines(doc->Output().Text());
        std::cerr << "varnel-cli: the loop test did not start\n";
        return kExitFailed;
    }

    // The panel's own timer drives the ticks; each one is checked as it ends.
    int ticks = 0;
    int echoed = 0;
    view.m_loopTimer.onTick = [&](unsigned) {
        if (ticks >= options.ticks)
            return;
        echoed += Looping(view).Echoed() ? 1 : 0;
        ++ticks;
    };
    const bool ran = CliSession::RunEventsUntil([&] { return ticks >= options.ticks; },
                                                view.m_loopPeriod * (options.ticks + 1) + kSlack);
    OnIDC_VEXA_LOOP(view, session.app.m_image);
    session.WaitForPanel(*doc);
    std::cout << PrintableLines(doc->Output().Text());
    if (!ran && !ExitSignals::Received())
        std::cerr << "varnel-cli: only " << ticks << " of " << options.ticks << " ticks came in time\n";
    if (echoed < ticks)
        std::cerr << "varnel-cli: " << ticks - echoed << " of " << ticks
                  << " ticks did not read back what they wrote\n";
    return (ran && echoed == ticks && session.Outcome() == kExitOk) ? kExitOk : kExitFailed;
}

} // namespace varnel::cli
