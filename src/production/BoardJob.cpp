// One board's production job: loader, blocks, verify, straight over the driver.
#include "production/BoardJob.h"

#include "device/Executor.h"
#include "device/ExecutorState.h"
#include "firmware/EepromLayout.h"
#include "firmware/EepromSerial.h"
#include "firmware/InputFile.h"
#include "platform/ExitSignals.h"
#include "platform/StrFormat.h"

#include <QCryptographicHash>

#include <algorithm>

namespace varnel {
namespace {

// The executor's lines say what failed ("Vendor Request failed", then the system's error): one
// line of them, without a title line that the next line repeats.
std::string FailureText(const std::string& what, const std::string& output)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = output.size();
        if (end > start)
            lines.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i + 1 < lines.size() && lines[i + 1].starts_with(lines[i]))
            continue;
        text += (text.empty() ? "" : ", ") + lines[i];
    }
    return text.empty() ? what : what + ": " + text;
}

class Runner {
public:
    explicit Runner(const BoardJob& job) : m_job(job) { m_state.m_bVerbose = 0; }

    BoardResult Run()
    {
        m_result.started = std::chrono::system_clock::now();
        const ProductionImage& image = *m_job.image;
        const std::vector<EepromBlock> blocks = EepromBlocks(image.bytes.size());
        m_result.blocks = blocks.size();
        m_serial = m_job.serial;
        if (ReadIds() && DownloadLoader() && AskBeforeWrite() && WriteBlocks(blocks) && Verify(blocks))
            m_result.status = BoardStatus::Passed;
        m_result.ended = std::chrono::system_clock::now();
        return m_result;
    }

private:
    // Told to stop by the job's owner, or by an exit signal (which aborts the driver's
    // requests as soon as no block is being written).
    bool Stopped()
    {
        if ((m_job.stop && m_job.stop->load()) || ExitSignals::Received()) {
            m_result.status = BoardStatus::Interrupted;
            m_result.reason = "stopped before the board was finished";
            return true;
        }
        return false;
    }

    bool Fail(const std::string& what, const OpOutcome& outcome)
    {
        m_result.status = BoardStatus::Failed;
        m_result.reason = FailureText(what, outcome.output);
        return false;
    }

    bool ReadIds()
    {
        const OpOutcome outcome = ExecOp(m_state, m_job.target.device, Op::GetDeviceDesc);
        if (!outcome.succeeded)
            return Fail("device descriptor", outcome);
        const ExecutorState::DeviceDesc desc = m_state.DeviceDescriptor();
        m_result.ids = StrFormat("%04x:%04x", desc[8] | desc[9] << 8, desc[10] | desc[11] << 8);
        return true;
    }

    bool DownloadLoader()
    {
        if (Stopped())
            return false;
        const OpOutcome hold = ExecOp(m_state, m_job.target.device, Op::ResetHold);
        if (!hold.succeeded)
            return Fail("8051 reset hold", hold);
        std::vector<std::uint8_t> loader = m_job.image->loader;
        const OpOutcome download = ExecOp(m_state, m_job.target.device, Op::CorvidDownload, [&](OpRequest& r) {
            r.m_pBuffer = loader.data();
            r.m_nBufferSize = static_cast<std::uint32_t>(loader.size());
            r.m_nLength = r.m_nBufferSize;
            r.m_nAddress = 0;
        });
        if (!download.succeeded)
            return Fail("loader download", download);
        const OpOutcome release = ExecOp(m_state, m_job.target.device, Op::ResetRelease);
        if (!release.succeeded)
            return Fail("8051 reset release", release);
        return true;
    }

    OpOutcome SendLoaderRequest(const LoaderRequest& request, std::span<std::uint8_t> data)
    {
        return ExecOp(m_state, m_job.target.device, Op::VendorRequest, [&](OpRequest& r) {
            r.m_pBuffer = data.data();
            r.m_nBufferSize = static_cast<std::uint32_t>(data.size());
            r.m_nLength = request.length;
            r.m_nRequest = request.request;
            r.m_nValue = request.value;
            r.m_nIndex = request.index;
            r.m_nDirection = request.in ? 1 : 0;
        });
    }

    // The serial the EEPROM holds decides what is written, when the job's owner asks to see it.
    bool AskBeforeWrite()
    {
        if (!m_job.beforeWrite)
            return true;
        if (Stopped())
            return false;
        std::vector<std::uint8_t> head(kSerialEnd);
        const OpOutcome outcome = SendLoaderRequest(EepromReadRequest({0, 0, head.size()}), head);
        if (!outcome.succeeded)
            return Fail("EEPROM read at 0x0000", outcome);
        std::string reason;
        const auto serial = m_job.beforeWrite(SerialText(head), reason);
        if (!serial) {
            m_result.status = BoardStatus::Interrupted;
            m_result.reason = reason;
            return false;
        }
        m_serial = *serial;
        return true;
    }

    bool WriteBlocks(const std::vector<EepromBlock>& blocks)
    {
        m_written = m_job.image->bytes;
        if (!m_serial.empty())
            WriteSerialText(std::span(m_written).first(std::min(m_written.size(), kEepromBlockSize)), m_serial);
        for (const EepromBlock& block : blocks) {
            // A block once begun is written whole: an exit signal that comes meanwhile lets it
            // finish, one that came before keeps it from starting.
            const ExitSignals::WholeWrite whole;
            if (Stopped())
                return false;
            const OpOutcome outcome =
                SendLoaderRequest(EepromWriteRequest(block), std::span(m_written).subspan(block.offset, block.length));
            if (!outcome.succeeded)
                return Fail(StrFormat("EEPROM block at 0x%04x", block.address), outcome);
            ++m_result.blocksWritten;
            if (m_job.progress)
                m_job.progress(m_result.blocksWritten, blocks.size());
        }
        return true;
    }

    // What was written, serial included, must read back byte for byte.
    bool Verify(const std::vector<EepromBlock>& blocks)
    {
        if (!m_job.verify)
            return true;
        std::vector<std::uint8_t> eeprom(m_written.size());
        for (const EepromBlock& block : blocks) {
            if (Stopped())
                return false;
            const OpOutcome outcome =
                SendLoaderRequest(EepromReadRequest(block), std::span(eeprom).subspan(block.offset, block.length));
            if (!outcome.succeeded) {
                m_result.verify = VerifyOutcome::Failed;
                return Fail(StrFormat("EEPROM read at 0x%04x", block.address), outcome);
            }
        }
        const auto difference = std::mismatch(m_written.begin(), m_written.end(), eeprom.begin());
        if (difference.first != m_written.end()) {
            m_result.verify = VerifyOutcome::Failed;
            m_result.status = BoardStatus::Failed;
            m_result.reason = StrFormat("Verify: first difference at 0x%04zx",
                                        static_cast<std::size_t>(difference.first - m_written.begin()));
            return false;
        }
        m_result.verify = VerifyOutcome::Ok;
        return true;
    }

    const BoardJob& m_job;
    ExecutorState m_state;
    BoardResult m_result;
    std::string m_serial;
    std::vector<std::uint8_t> m_written;
};

} // namespace

BoardResult BoardJob::Run() const
{
    return Runner(*this).Run();
}

void MarkStopped(BoardResult& result)
{
    if (result.status != BoardStatus::Failed)
        return;
    result.status = BoardStatus::Interrupted;
    result.reason = "stopped: " + result.reason;
}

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
    hasSerial = HasSerialMarker(*image);
    bytes = std::move(*image);
    loader = std::move(loaderBytes);
    return true;
}

} // namespace varnel
