// One board's production job: the EEPROM job over the driver, worded for the ledger.
#include "production/BoardJob.h"

#include "production/DriverPort.h"

#include "device/ResultFormat.h"
#include "firmware/EepromLayout.h"
#include "firmware/EepromSerial.h"
#include "firmware/InputFile.h"
#include "platform/DriverApi.h"
#include "platform/ExitSignals.h"
#include "platform/StrFormat.h"

#include <QCryptographicHash>

namespace varnel {
namespace {

// What each step's failing request is called, and the line the driver's refusal of it reads.
struct StepWords {
    const char* what;
    const char* failed;
    bool at = false; // the request's EEPROM address follows its name
};

// An end that is no request, such as Stopped or VerifyDiffers, falls to the empty default;
// Describe words those itself and does not come here.
StepWords WordsOf(EepromStep step)
{
    switch (step) {
    case EepromStep::DeviceIds: return {"device descriptor", "Get Device Descriptor Failed"};
    case EepromStep::Hold: return {"8051 reset hold", "Reset Failed"};
    case EepromStep::Loader: return {"loader download", "Corvid Download failed"};
    case EepromStep::Release: return {"8051 reset release", "Reset Failed"};
    case EepromStep::ReadSerial:
    case EepromStep::VerifyRead: return {"EEPROM read", "Vendor Request failed", true};
    case EepromStep::WriteBlock: return {"EEPROM block", "Vendor Request failed", true};
    default: return {"", ""};
    }
}

// "EEPROM block at 0x1000: Vendor Request failed, Endpoint Error"
std::string FailedRequestText(const EepromJobResult& job)
{
    const StepWords words = WordsOf(job.failedAt);
    std::string text = words.what;
    if (words.at)
        text += StrFormat(" at 0x%04x", static_cast<unsigned>(job.address));
    text += ": ";
    // Both phrases can appear: a reset hold on a driver that did not open reads "8051 reset hold:
    // Failed to Open Driver, Reset Failed", then the system's error if there is one.
    if (!job.status.opened)
        text += "Failed to Open Driver, ";
    text += words.failed;
    if (job.status.error != 0)
        text += ", " + LastErrorLine(job.status.error, SystemErrorText(job.status.error));
    return text;
}

// Turns the step the job ended at into status and reason. A stop or a declined write counts as
// interrupted, a differing byte as failed, and a step not named here is taken as a failed driver
// request, so a new way to end that is no request needs its own case.
void Describe(const EepromJobResult& job, BoardResult& result)
{
    switch (job.failedAt) {
    case EepromStep::None: result.status = BoardStatus::Passed; break;
    case EepromStep::Stopped:
        result.status = BoardStatus::Interrupted;
        result.reason = "stopped before the board was finished";
        break;
    case EepromStep::Declined:
        result.status = BoardStatus::Interrupted;
        result.reason = job.reason;
        break;
    case EepromStep::VerifyDiffers:
        result.status = BoardStatus::Failed;
        result.reason = StrFormat("Verify: first difference at 0x%04x", static_cast<unsigned>(job.address));
        break;
    default:
        result.status = BoardStatus::Failed;
        result.reason = FailedRequestText(job);
        break;
    }
}

} // namespace

// Blocks the calling thread until the job ends. `image` must point to a loaded image, while `stop`
// may be null: an exit signal still ends the job then.
BoardResult BoardJob::Run() const
{
    BoardResult result;
    result.started = std::chrono::system_clock::now();
    EepromJob eeprom;
    eeprom.loader = image->loader;
    eeprom.image = image->bytes;
    eeprom.serial = serial;
    eeprom.verify = verify;
    eeprom.stop = [this] { return (stop && stop->load()) || ExitSignals::Received(); };
    eeprom.progress = progress;
    eeprom.beforeWrite = beforeWrite;
    DriverPort port(target.device);
    const EepromJobResult job = eeprom.Run(port);
    // Left empty when the descriptor was not read, so that zeros do not pass for real ids; 0x00ab
    // and 0x0012 give "00ab:0012".
    if (job.idsRead)
        result.ids = StrFormat("%04x:%04x", job.vendor, job.product);
    result.blocksWritten = job.blocksWritten;
    result.blocks = job.blocks;
    result.verify = job.verify;
    result.failedAt = job.failedAt;
    Describe(job, result);
    result.ended = std::chrono::system_clock::now();
    return result;
}

void MarkStopped(BoardResult& result)
{
    // A passed board stays passed, and one already interrupted keeps its reason, so a second call
    // adds no second "stopped: ".
    if (result.status != BoardStatus::Failed)
        return;
    result.status = BoardStatus::Interrupted;
    result.reason = "stopped: " + result.reason;
}

// Ledger::Finish stores these words in the status column, so a changed word would no longer match
// the rows already there.
const char* BoardStatusName(BoardStatus status)
{
    switch (status) {
    case BoardStatus::Passed: return "passed";
    case BoardStatus::Failed: return "failed";
    case BoardStatus::Interrupted: return "interrupted";
    }
    return "failed";
}

const char* VerifyName(VerifyOutcome verify)
{
    switch (verify) {
    case VerifyOutcome::NotChecked: return "not checked";
    case VerifyOutcome::Ok: return "ok";
    case VerifyOutcome::Failed: return "failed";
    }
    return "not checked";
}

// Checks everything before it sets a member: a failed load leaves the earlier contents as they
// were and only `error` filled.
bool ProductionImage::Load(const std::string& imagePath, std::string& error, bool rawImage)
{
    std::string reason;
    auto image = ReadEepromImage(imagePath, reason);
    if (!image) {
        error = imagePath + ": " + reason;
        return false;
    }
    if (image->size() > kMaxEepromImage) {
        error = imagePath + ": larger than 65536 bytes";
        return false;
    }
    // Checked before any board is touched: every board of a run would otherwise be "passed"
    // with nothing on it, or with a first byte that leaves its chip held at power-up.
    if (image->empty()) {
        error = imagePath + ": empty: there is no block to write";
        return false;
    }
    // Comes after the check for an empty image, since the message reads the first byte.
    if (!rawImage && !HasBootHeader(*image)) {
        error = StrFormat("%s: not a boot image: it starts with 0x%02X, not with a 0xB0 or 0xB6 header "
                          "(--raw-image writes it as it is)",
                          imagePath.c_str(), static_cast<unsigned>(image->front()));
        return false;
    }
    const std::string loaderPath = LoaderBeside(imagePath);
    InputFile file = OpenInputFile(loaderPath, reason);
    if (!file) {
        error = loaderPath + ": " + reason;
        return false;
    }
    std::vector<std::uint8_t> loaderBytes(kMaxRawDownload);
    // Cut to what was read: a loader of 3000 bytes leaves 3000, while an empty file or a read that
    // yields nothing leaves 0, which is refused next.
    loaderBytes.resize(std::fread(loaderBytes.data(), 1, loaderBytes.size(), file.get()));
    if (loaderBytes.empty()) {
        error = loaderPath + ": empty or unreadable";
        return false;
    }
    path = imagePath;
    const auto slash = imagePath.rfind('/');
    name = slash == std::string::npos ? imagePath : imagePath.substr(slash + 1);
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(image->data()), static_cast<qsizetype>(image->size())),
        QCryptographicHash::Sha256);
    sha256 = digest.toHex().toStdString();
    // This and the digest read `*image`, so both come before its bytes are moved away.
    hasSerial = HasSerialMarker(*image);
    bytes = std::move(*image);
    loader = std::move(loaderBytes);
    return true;
}

} // namespace varnel
