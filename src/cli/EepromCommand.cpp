// varnel-cli eeprom DEVICE IMAGE [--verify]: the Load EEPROM command from the terminal.
#include "cli/EepromCommand.h"

#include "cli/CliSession.h"
#include "device/OutputView.h"
#include "firmware_ops/EepromVerify.h"
#include "panel/CommandIds.h"
#include "panel/view/TolmView.h"
#include "platform/ExitSignals.h"
#include "platform/PrintableText.h"

#include <iostream>

namespace varnel::cli {

int ProgramEepromOnPanel(CliSession& session, CTolmDoc& doc, const std::string& image, bool verify)
{
    // The answer must be queued before the command runs, since the command's file dialog takes the
    // image path from it.
    session.ui.QueueFileAnswer(image);
    if (!doc.View().OnCommand(Id::LoadEeprom)) {
        std::cerr << "varnel-cli: the control panel has no Load EEPROM command\n";
        return kExitFailed;
    }
    session.WaitForPanel(doc);
    std::cout << PrintableLines(doc.Output().Text()) << std::flush;
    // Taken before any read-back, so this is the result of the programming itself; without verify
    // it is the exit status as it stands.
    const int outcome = session.Outcome();
    if (!verify)
        return outcome;
    // A signal that came during programming skips the read-back, and the run counts as failed even
    // if the outcome was good.
    if (ExitSignals::Received()) {
        std::cout << "Verify: " << kVerifySkippedText << '\n';
        return kExitFailed;
    }

    const EepromVerifyResult result = VerifyEeprom(doc.View(), image);
    session.WaitForPanel(doc);
    // Asked again because a signal can also arrive during the reads; the result then says nothing
    // about the EEPROM and is not printed.
    if (ExitSignals::Received()) {
        std::cout << "Verify: " << kVerifySkippedText << '\n'; // the driver cut the reads short
        return kExitFailed;
    }
    std::cout << VerifyText(result) << '\n';
    // A matching EEPROM does not make up for a load that failed or warned.
    return (outcome == kExitOk && result.status == EepromVerifyStatus::Match) ? kExitOk : kExitFailed;
}

int RunEeprom(CliSession& session)
{
    const std::string& device = session.options.arguments[0];
    const std::string& image = session.options.arguments[1];
    CTolmDoc* doc = session.OpenPanel(device);
    if (!doc)
        return kExitFailed;
    return ProgramEepromOnPanel(session, *doc, image, session.options.verify);
}

} // namespace varnel::cli
