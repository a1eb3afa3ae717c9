/*
 * Programs boot EEPROMs for Python, one board or a whole bus. ImageFile turns the image into a
 * path, then the job runs with the GIL released while a shared lock keeps the bus's backend
 * installed for the process. Results are gathered in plain C++ values and become dicts once the
 * GIL is held again. SignalStop links the two sides: jobs poll it, and the caller raises what it
 * caught after the job has ended.
 */
#include "python/Programming.h"

#include "app/ProductionSetup.h"
#include "firmware/EepromSerial.h"
#include "platform/StrFormat.h"
#include "production/DriverPort.h"
#include "production/Ledger.h"
#include "production/ProductionRun.h"
#include "python/ProgrammingImage.h"
#include "python/PyDevice.h"
#include "python/PyErrors.h"

#include <QString>
#include <QSysInfo>

#include <ctime>
#include <random>
#include <shared_mutex>

namespace py = pybind11;

namespace varnel::python {
namespace {

// Jobs of one bus share the installed backend; installing another waits for them to end.
std::shared_mutex installedMutex;

// Returns with the backend installed and a shared lock that keeps it so; the caller holds the lock
// for as long as its job runs. A shared_mutex cannot turn an exclusive lock into a shared one, so
// another thread may install its own backend between the two, and the loop checks again. Call it
// without the GIL: it may wait for jobs whose stop check needs the GIL.
std::shared_lock<std::shared_mutex> UseForProgramming(const Backend& backend)
{
    for (;;) {
        {
            std::shared_lock lock(installedMutex);
            if (InstalledBackend().driver == backend.driver)
                return lock;
        }
        std::unique_lock lock(installedMutex);
        // Checked again because another thread may have installed this same backend while this one
        // waited for the lock.
        if (InstalledBackend().driver != backend.driver)
            InstallBackend(backend);
    }
}

// Ctrl-C stops a job between its requests; the KeyboardInterrupt is raised once it has ended.
class SignalStop {
public:
    // Jobs poll this without the GIL, so it takes the GIL itself. Constructing error_already_set
    // takes the pending exception out of Python's error state, and from then on each poll answers
    // true.
    bool operator()()
    {
        py::gil_scoped_acquire locked;
        if (!m_raised && PyErr_CheckSignals() != 0)
            m_raised = std::make_shared<py::error_already_set>();
        return m_raised != nullptr;
    }
    void RaiseIfStopped() const
    {
        if (m_raised)
            throw *m_raised;
    }

private:
    std::shared_ptr<py::error_already_set> m_raised;
};

std::string FreshSerial()
{
    static std::mt19937 generator{std::random_device{}()};
    // The mask keeps the low 15 bits, a number from 0 to 32767, so serials made within the same
    // second are unlikely to be equal.
    return ClockSerialText(static_cast<std::uint64_t>(std::time(nullptr)), generator() & 0x7FFF);
}

// A driver error comes first as it names the cause. A failed comparison has an address instead: 64
// is shown as 0x0040.
[[noreturn]] void RaiseJobFailure(const EepromJobResult& result, const std::string& device)
{
    if (result.status.error)
        RaiseDriverError(result.status.error, device);
    if (result.failedAt == EepromStep::VerifyDiffers)
        RaiseError(
            StrFormat("%s: the EEPROM differs from the image from address 0x%04X", device.c_str(), result.address));
    RaiseError(device + ": programming stopped");
}

py::object Text(const std::string& text)
{
    return text.empty() ? py::object(py::none()) : py::object(py::str(text));
}

} // namespace

// The exclusive lock waits until running jobs have ended. The backend of another bus stays
// installed.
void ForgetForProgramming(const Backend& backend)
{
    std::unique_lock lock(installedMutex);
    if (InstalledBackend().driver == backend.driver)
        InstallBackend({});
}

py::dict ProgramEeprom(Device& device, const py::object& image, bool verify, const std::optional<std::string>& serial)
{
    if (serial && serial->size() != kSerialDigitCount)
        throw py::value_error("a serial is ten characters");
    const ImageFile file(image);
    ProductionImage loaded;
    std::string error;
    if (!loaded.Load(file.Path(), error))
        throw py::value_error(error);
    if (serial && !loaded.hasSerial)
        throw py::value_error("the image has no place for a serial");

    SignalStop stop;
    EepromJob job;
    job.loader = loaded.loader;
    job.image = loaded.bytes;
    job.verify = verify;
    // std::ref makes the job poll this very object. A copy would keep the caught exception to
    // itself, and RaiseIfStopped below would find nothing.
    job.stop = std::ref(stop);
    if (loaded.hasSerial) {
        // A serial given is written; else the board keeps the one it has, or gets a fresh one.
        job.beforeWrite = [&serial](const std::optional<std::string>& present, std::string&) {
            return std::optional<std::string>(serial ? *serial : present ? *present : FreshSerial());
        };
    }
    const Backend owner = device.Owner();
    EepromJobResult result;
    {
        py::gil_scoped_release unlocked;
        // The order of these declarations matters: at the end of the block the port goes first,
        // then the installed lock, and only then is the GIL taken back. The port finds its board
        // by name, so the backend must be installed before it.
        const auto installed = UseForProgramming(owner);
        DriverPort port(device.Name());
        result = job.Run(port);
    }
    // Comes before the result is judged, so Ctrl-C gives KeyboardInterrupt and not "programming
    // stopped".
    stop.RaiseIfStopped();
    if (!result.Passed())
        RaiseJobFailure(result, device.Name());
    py::dict written;
    written["device"] = device.Name();
    written["serial"] = Text(result.serial);
    written["blocks"] = result.blocksWritten;
    written["verify"] = VerifyName(result.verify);
    written["ids"] = StrFormat("%04x:%04x", result.vendor, result.product);
    written["image"] = loaded.name;
    written["sha256"] = loaded.sha256;
    return written;
}

py::list ProgramAll(const Backend& backend, const py::object& image, const py::object& ledgerLocation, bool verify)
{
    const ImageFile file(image);
    Ledger ledger(
        LedgerLocation(ledgerLocation.is_none()
                           ? std::string()
                           : py::str(py::module_::import("os").attr("fspath")(ledgerLocation)).cast<std::string>()));
    SignalStop stop;
    ledger.StopWaitingWhen(std::ref(stop));
    std::string error;
    bool opened = false;
    {
        py::gil_scoped_release unlocked;
        opened = ledger.Open(error);
    }
    stop.RaiseIfStopped();
    if (!opened)
        RaiseError("the ledger " + ledger.Describe() + " cannot be used: " + error + "; nothing was programmed");

    ProductionOptions options;
    options.imagePath = file.Path();
    options.verify = verify;
    options.station = QSysInfo::machineHostName().toStdString();
    std::vector<BoardLeftOut> leftOut;
    std::vector<ProductionEvent> finished;
    ProductionSummary summary;
    {
        py::gil_scoped_release unlocked;
        const auto installed = UseForProgramming(backend);
        ProductionBoards boards;
        boards.present = AttachedBoards(backend, &leftOut);
        // With no board to program the summary stays empty, and the checks after the block decide
        // between an error and a list of boards left out.
        if (!boards.present.empty()) {
            summary = RunProduction(
                options, boards, ledger,
                [&finished](const ProductionEvent& event) {
                    if (event.kind == ProductionEvent::Kind::Finished)
                        finished.push_back(event);
                },
                std::ref(stop));
        }
    }
    stop.RaiseIfStopped();
    if (!summary.error.empty())
        RaiseError(summary.error);
    if (finished.empty() && leftOut.empty())
        RaiseError("no Vexa device attached");

    py::list results;
    for (const ProductionEvent& event : finished) {
        py::dict board;
        board["device"] = event.target.device;
        board["where"] = event.target.where;
        board["status"] = BoardStatusName(event.result.status);
        board["reason"] = Text(event.result.reason);
        board["serial"] = Text(event.serial);
        board["ids"] = Text(event.result.ids);
        board["blocks"] = event.result.blocksWritten;
        board["verify"] = VerifyName(event.result.verify);
        board["record"] = event.record;
        board["ledger_error"] = Text(event.ledgerError);
        results.append(board);
    }
    // These dicts have three keys only, so a script has to look at status before it reads serial
    // or record.
    for (const BoardLeftOut& board : leftOut) {
        py::dict entry;
        entry["device"] = board.device;
        entry["status"] = "left out";
        entry["reason"] = board.reason;
        results.append(entry);
    }
    return results;
}

} // namespace varnel::python
