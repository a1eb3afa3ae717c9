// The switch on real hardware: the plugged-in reader's kernel drivers (its mass-storage driver)
// are detached for the update and attached again at exit.
#include "reader/ReaderFirmwareUpdate.h"

#include "platform/StrFormat.h"
#include "platform/Trace.h"
#include "reader/ReaderTexts.h"

#include <cerrno>
#include <cstring>

namespace varnel::reader {
namespace {

std::string Joined(const std::vector<std::string>& texts)
{
    std::string joined;
    for (const std::string& text : texts)
        joined += (joined.empty() ? "" : ", ") + text;
    return joined;
}

// Turns an errno value into trace text. EALREADY is worded as a state and not as a failure: the
// interface has its driver already.
std::string Outcome(int error)
{
    if (!error)
        return "done";
    if (error == EALREADY)
        return "bound already";
    return StrFormat("failed (%s)", std::strerror(error));
}

// The pointer can point into step.driver, so it is valid only while that step lives unchanged.
const char* DriverName(const KernelDriverStep& step)
{
    return step.driver.empty() ? "(unnamed)" : step.driver.c_str();
}

} // namespace

// True means the caller must stop: the reader has a mounted file system and the user has been
// told. Without a kernel binding nothing can be asked, so the answer is false.
bool ReaderFirmwareUpdate::ReaderInUse(const char* caller)
{
    if (!m_kernel)
        return false;
    const std::vector<std::string> mounts = m_kernel->MountPoints();
    if (mounts.empty())
        return false;
    const std::string where = Joined(mounts);
    Trace("%s: the reader is in use: mounted on %s; nothing taken from its driver\n", caller, where.c_str());
    MessageBoxRequest box{StrFormat(kTextReaderInUse, where.c_str()), kAppCaption, MessageButtons::Ok,
                          MessageIcon::Warning};
    m_ui.ShowMessage(box);
    return true;
}

// True lets the update go on: no binding, a reader that is off the bus, or no failed step.
bool ReaderFirmwareUpdate::TakeFromKernelDrivers()
{
    if (!m_kernel)
        return true;
    std::vector<KernelDriverStep> steps;
    const int error = m_kernel->DetachKernelDrivers(steps);
    // An overall error is kept ahead of step errors, and ENODEV is dropped since an absent reader
    // has no driver to detach. With error 0 and step errors 0, EACCES, EBUSY the user sees EACCES.
    int firstFailure = error == ENODEV ? 0 : error;
    for (const KernelDriverStep& step : steps) {
        Trace("%s: detach kernel driver %s from interface %u: %s\n", kUpdateName, DriverName(step),
              step.interfaceNumber, Outcome(step.error).c_str());
        if (!firstFailure)
            firstFailure = step.error;
    }
    if (error == ENODEV)
        Trace("%s: the reader is not on the bus; no kernel driver to detach\n", kUpdateName);
    else if (!error && steps.empty())
        Trace("%s: no kernel driver holds the reader\n", kUpdateName);
    if (!firstFailure)
        return true;
    Trace("%s: the reader stays with its kernel driver: %s\n", kUpdateName, std::strerror(firstFailure));
    MessageBoxRequest box{StrFormat(kTextReaderNotFreed, std::strerror(firstFailure)), kAppCaption, MessageButtons::Ok,
                          MessageIcon::Warning};
    m_ui.ShowMessage(box);
    return false;
}

// Run near the end of the restore. Failures go to the trace and not to the user, and nothing is
// returned, so the restore carries on to its last box either way.
void ReaderFirmwareUpdate::GiveBackToKernelDrivers()
{
    if (!m_kernel)
        return;
    std::vector<KernelDriverStep> steps;
    const int error = m_kernel->ReattachKernelDrivers(steps);
    for (const KernelDriverStep& step : steps)
        Trace("%s: attach kernel driver %s to interface %u: %s\n", kRestoreName, DriverName(step), step.interfaceNumber,
              Outcome(step.error).c_str());
    if (error == ENODEV)
        Trace("%s: the reader is not on the bus; the kernel binds it when it is plugged in\n", kRestoreName);
    else if (error)
        Trace("%s: cannot reach the reader to give it back: %s\n", kRestoreName, std::strerror(error));
    else if (steps.empty())
        Trace("%s: no kernel driver to give back\n", kRestoreName);
}

} // namespace varnel::reader
