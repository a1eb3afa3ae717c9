#include "cli/CliSession.h"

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

// Writes a control as the system does: a list entry with that text is selected, other text is
// written; then the control's notification runs, as after the user's own change.
bool WriteControl(CTolmFrame& frame, unsigned id, const std::string& text)
{
    BarControl* control = frame.FindControl(id);
    if (!control)
        return false;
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
        if (!WriteControl(frame, id, text)) {
            std::cerr << "varnel-cli: the control panel has no control " << id << '\n';
            return false;
        }
    }
    return true;
}

int RunOp(CliSession& session)
{
    const std::string& device = session.options.arguments[0];
    const std::string& operation = session.options.arguments[1];
    const std::optional<OpType> op = FindOperation(operation);
    if (!op) {
        std::cerr << "varnel-cli: unknown operation \"" << operation << "\"; the operations are:\n";
        for (auto name : kOpTypeNames)
            std::cerr << "  " << name << '\n';
        return kExitUsage;
    }

    CTolmDoc* doc = session.OpenPanel(device);
    if (!doc)
        return kExitFailed;
    if (!ApplySettings(session, doc->Frame()))
        return kExitUsage;
    doc->View().SendOp(*op);
    session.WaitForPanel(*doc);
    std::cout << doc->Output().Text();
    return session.Outcome();
}

} // namespace varnel::cli
