// varnel-cli send, receive and cmd: File Transfer and the other commands of a control panel,
// run as the panel runs them.
#include "cli/CliSession.h"
#include "platform/PrintableText.h"

#include "device/OutputView.h"
#include "panel/CommandIds.h"
#include "panel/CommandStrings.h"
#include "panel/NumberParser.h"
#include "panel/TextMatch.h"
#include "panel/TolmFrm.h"
#include "panel/view/TolmView.h"
#include "platform/StrFormat.h"

#include <charconv>
#include <iostream>

namespace varnel::cli {
namespace {

// The commands of a control panel's bars, and "Abort all pending Ops".
constexpr unsigned kPanelCommands[] = {
    Id::SendCommand,   Id::ClearOutput,  Id::LoadMonitor,     Id::GetDeviceDesc, Id::GetConfigDesc, Id::GetPipeInfo,
    Id::GetStringDesc, Id::Download,     Id::LoadEeprom,      Id::GetUrbStatus,  Id::ResetHold,     Id::ResetRelease,
    Id::VendorRequest, Id::IsoTransfer,  Id::BulkTransfer,    Id::BulkLoop,      Id::ResetPipe,     Id::AbortPipe,
    Id::FileTransfer,  Id::SetInterface, Id::AbortPendingOps,
};

// StartsWithNoCase alone would accept a longer text that begins with b; equal sizes make it a
// match of the whole.
bool SameNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

// A command by its tool tip, its status prompt or its id.
std::optional<unsigned> FindPanelCommand(const std::string& name)
{
    // The name counts as an id only if from_chars consumed all of it, so "12x" is no number, and
    // only if the id is in kPanelCommands. The table is searched in order, and the first command
    // whose id, tool tip or prompt fits is taken.
    unsigned number = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), number);
    for (unsigned id : kPanelCommands) {
        if (ec == std::errc() && end == name.data() + name.size() && number == id)
            return id;
        if (const auto text = FindCommandString(id);
            text && (SameNoCase(text->toolTip, name) || SameNoCase(text->prompt, name)))
            return id;
    }
    return std::nullopt;
}

// The entry of the reset bar's pipe list for a pipe number.
int FindPipeEntry(const BarControl& pipes, std::uint32_t pipe)
{
    // The entry's text is expected to begin with the pipe number; the index is returned, not the
    // number, because the bar selects by entry.
    for (int i = 0; i < pipes.EntryCount(); ++i)
        if (LeadingDecimal(pipes.EntryText(i)) == pipe)
            return i;
    return -1;
}

// File Transfer with PIPE chosen in the reset bar and FILE as the dialog's answer. The pipe's
// direction must be the command's: a send to an IN pipe would overwrite FILE.
int RunFileTransfer(CliSession& session, bool receive)
{
    const std::string& device = session.options.arguments[0];
    const std::string& pipeText = session.options.arguments[1];
    const std::string& file = session.options.arguments[2];
    std::uint32_t pipe = 0;
    // Parsed as unsigned, so "-1" is refused, and so are "2x" and a number beyond 32 bits.
    const auto [end, ec] = std::from_chars(pipeText.data(), pipeText.data() + pipeText.size(), pipe);
    if (pipeText.empty() || ec != std::errc() || end != pipeText.data() + pipeText.size()) {
        std::cerr << "varnel-cli: PIPE is a pipe number, not \"" << ShortQuote(pipeText) << "\"\n";
        return kExitUsage;
    }

    CTolmDoc* doc = session.OpenPanel(device);
    if (!doc)
        return kExitFailed;
    CTolmFrame& frame = doc->Frame();
    const int entry = FindPipeEntry(frame.m_wndResPipe, pipe);
    if (entry < 0) {
        std::cerr << "varnel-cli: " << Printable(device) << " has no pipe " << pipe << "; its pipes are:\n";
        for (const std::string& text : frame.m_wndResPipe.Entries())
            std::cerr << "  " << Printable(text) << '\n';
        return kExitFailed;
    }
    // The bar's entry shows only that the number is listed; the direction comes from m_exec, and
    // is checked before the file is queued.
    const auto entryPipe = session.app.m_exec.PipeAt(pipe);
    if (!entryPipe || entryPipe->IsIn() != receive) {
        std::cerr << "varnel-cli: pipe " << pipe << " of " << Printable(device) << " is "
                  << (receive ? "not an IN" : "an IN") << " pipe; " << (receive ? "send" : "receive")
                  << " is the command for it\n";
        return kExitUsage;
    }
    if (!ApplySettings(session, frame))
        return kExitUsage;
    // Set after ApplySettings, so the pipe and the length from the command line are the last
    // values put into these controls before the transfer.
    frame.m_wndResPipe.Select(entry);
    if (session.options.length)
        frame.m_wndBlkLength.SetText(StrFormat("%u", static_cast<unsigned>(*session.options.length)));

    // The handler asks for its file while it runs, so the path must already be queued: an empty
    // queue answers the dialog with no file.
    session.ui.QueueFileAnswer(file);
    const bool done = doc->View().OnIDC_FILE_TRANS();
    session.WaitForPanel(*doc);
    std::cout << PrintableLines(doc->Output().Text()) << std::flush;
    // Both must hold: the handler's own result, and the session's outcome once the panel has
    // finished.
    return (done && session.Outcome() == kExitOk) ? kExitOk : kExitFailed;
}

} // namespace

std::vector<std::string> PanelCommandNames()
{
    std::vector<std::string> names;
    // A command without a string entry is left out, as it has no tool tip to show, though RunCmd
    // still takes it by id.
    for (unsigned each : kPanelCommands)
        if (const auto text = FindCommandString(each))
            names.emplace_back(text->toolTip);
    return names;
}

int RunSend(CliSession& session)
{
    return RunFileTransfer(session, false);
}

int RunReceive(CliSession& session)
{
    return RunFileTransfer(session, true);
}

int RunCmd(CliSession& session)
{
    const std::string& device = session.options.arguments[0];
    const std::string& name = session.options.arguments[1];
    // The name is looked up before OpenPanel, so a mistyped command ends without opening a panel.
    const std::optional<unsigned> id = FindPanelCommand(name);
    if (!id) {
        std::cerr << "varnel-cli: unknown command \"" << ShortQuote(name) << "\"; the control panel's commands are:\n";
        for (const std::string& each : PanelCommandNames())
            std::cerr << "  " << each << '\n';
        return kExitUsage;
    }
    CTolmDoc* doc = session.OpenPanel(device);
    if (!doc)
        return kExitFailed;
    // No answer on availability counts as available; only a plain false is refused here, and a
    // command without a handler is caught by OnCommand below.
    if (!doc->View().CommandAvailability(*id).value_or(true)) {
        std::cerr << "varnel-cli: \"" << ShortQuote(name)
                  << "\" is not available in this control panel; --all-commands makes every command available\n";
        return kExitUsage;
    }
    if (!ApplySettings(session, doc->Frame()))
        return kExitUsage;
    // Queued in the order given: the first file dialog takes the first file, the second the next.
    for (const std::string& file : session.options.files)
        session.ui.QueueFileAnswer(file);
    if (!doc->View().OnCommand(*id)) {
        std::cerr << "varnel-cli: the control panel has no handler for \"" << ShortQuote(name) << "\"\n";
        return kExitFailed;
    }
    session.WaitForPanel(*doc);
    std::cout << PrintableLines(doc->Output().Text()) << std::flush;
    return session.Outcome();
}

} // namespace varnel::cli
