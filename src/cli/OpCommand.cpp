#include "cli/CliSession.h"
#include "platform/PrintableText.h"

#include "device/OutputView.h"
#include "panel/TolmFrm.h"
#include "panel/view/TolmView.h"

#include <iostream>
#include <optional>

namespace varnel::cli {
namespace {

std::optional<OpType> FindOperation(const std::string& name)
{
    for (OpType op = 0; op < Op::kCount; ++op)
        if (kOpTypeNames[op] == name)
            return op;
    return std::nullopt;
}

// Writes a control as the system does: a fixed list selects its first entry that begins with
// the text, letter case ignored, as the control panel picks a pipe ("1" selects "1 IN"); in
// other controls a list entry with that text is selected and other text is written. Then the
// control's notification runs, as after the user's own change. A usage error is said on
// standard error and gives false.
bool WriteControl(CTolmFrame& frame, unsigned id, const std::string& text)
{
    BarControl* control = frame.FindControl(id);
    if (!control) {
        std::cerr << "varnel-cli: the control panel has no control " << id << '\n';
        return false;
    }
    if (control->Kind() == ControlKind::DropDownList) {
        // Empty text begins every entry: it would pick the first one in silence.
        const int entry = text.empty() ? -1 : control->FindStringPrefix(-1, text);
        if (entry < 0) {
            std::cerr << "varnel-cli: control " << id << " has no entry beginning with \"" << ShortQuote(text)
                      << "\"; its entries are:\n";
            for (const std::string& name : control->Entries())
                std::cerr << "  " << Printable(name) << '\n';
            return false;
        }
        control->Select(entry);
        frame.OnSelChange(id);
        return true;
    }
    for (int i = 0; i < control->EntryCount(); ++i) {
        if (control->EntryText(i) == text) {
            control->Select(i);
            frame.OnSelChange(id);
            return true;
        }
    }
    control->SetText(text);
    frame.OnEditChange(id);
    return true;
}

} // namespace

bool ApplySettings(CliSession& session, CTolmFrame& frame)
{
    for (const auto& [id, text] : session.options.settings) {
        if (!WriteControl(frame, id, text))
            return false;
    }
    return true;
}

int RunOp(CliSession& session)
{
    const std::string& device = session.options.arguments[0];
    const std::string& operation = session.options.arguments[1];
    const std::optional<OpType> op = FindOperation(operation);
    if (!op) {
        std::cerr << "varnel-cli: unknown operation \"" << ShortQuote(operation) << "\"; the operations are:\n";
        for (auto name : kOpTypeNames)
            std::cerr << "  " << name << '\n';
        return kExitUsage;
    }

    CTolmDoc* doc = session.OpenPanel(device);
    if (!doc)
        return kExitFailed;
    if (!ApplySettings(session, doc->Frame()))
        return kExitUsage;
    const bool started = doc->View().SendOp(*op);
    session.WaitForPanel(*doc);
    std::cout << PrintableLines(doc->Output().Text());
    if (!started) {
        std::cerr << "varnel-cli: the control panel starts nothing for \"" << ShortQuote(operation) << "\"\n";
        return kExitFailed;
    }
    return session.Outcome();
}

} // namespace varnel::cli
