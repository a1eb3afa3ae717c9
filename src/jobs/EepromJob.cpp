// Programming a boot EEPROM through the loader, request by request over a board port.
#include "jobs/EepromJob.h"

#include "firmware/EepromSerial.h"
#include "jobs/DownloadJob.h"
#include "jobs/EepromVerifyJob.h"
#include "platform/ExitSignals.h"

#include <algorithm>
#include <vector>

namespace varnel {
namespace {

class Programming {
public:
    Programming(const EepromJob& job, BoardPort& port) : m_job(job), m_port(port) {}

    EepromJobResult Run()
    {
        const std::vector<EepromBlock> blocks = EepromBlocks(m_job.image.size());
        m_result.blocks = blocks.size();
        m_serial = m_job.serial;
        if (ReadIds() && DownloadLoader() && AskBeforeWrite() && WriteBlocks(blocks))
            Verify();
        return m_result;
    }

private:
    bool Stopped()
    {
        if (!m_job.stop || !m_job.stop())
            return false;
        m_result.failedAt = EepromStep::Stopped;
        return true;
    }

    // False when the job ends at this request.
    bool Check(EepromStep step, const PortStatus& status, std::uint32_t address = 0)
    {
        if (!status.ok && step == EepromStep::WriteBlock)
            ++m_result.blocksFailed;
        return GoesOn(m_result, step, status, m_job.onFailure, address);
    }

    bool ReadIds()
    {
        if (!m_job.readIds)
            return true;
        m_result.idsRead = Check(EepromStep::DeviceIds, m_port.DeviceIds(m_result.vendor, m_result.product));
        return m_result.idsRead;
    }

    // The loader is a download of its own: hold, the loader into internal memory at 0, release.
    bool DownloadLoader()
    {
        if (m_job.loader.empty())
            return true;
        if (Stopped())
            return false;
        const DownloadSegment segment{0, m_job.loader};
        const DownloadJob download{std::span(&segment, 1), true, m_job.onFailure};
        const DownloadJobResult loaded = download.Run(m_port);
        switch (loaded.failedAt) {
        case DownloadStep::None: return true;
        case DownloadStep::Hold: return Check(EepromStep::Hold, loaded.status);
        case DownloadStep::Release: return Check(EepromStep::Release, loaded.status);
        default: return Check(EepromStep::Loader, loaded.status);
        }
    }

    // The serial the EEPROM holds decides what is written, when the job's owner asks to see it.
    bool AskBeforeWrite()
    {
        if (!m_job.beforeWrite)
            return true;
        if (Stopped())
            return false;
        std::vector<std::uint8_t> head(kSerialEnd);
        if (!Check(EepromStep::ReadSerial, m_port.Loader(EepromReadRequest({0, 0, head.size()}), head)))
            return false;
        const auto serial = m_job.beforeWrite(SerialText(head), m_result.reason);
        if (!serial) {
            m_result.failedAt = EepromStep::Declined;
            return false;
        }
        m_serial = *serial;
        return true;
    }

    bool WriteBlocks(const std::vector<EepromBlock>& blocks)
    {
        m_written.assign(m_job.image.begin(), m_job.image.end());
        if (!m_serial.empty())
            WriteSerialText(std::span(m_written).first(std::min(m_written.size(), kEepromBlockSize)), m_serial);
        for (std::size_t number = 1; number <= blocks.size(); ++number) {
            // A block once begun is written whole: an exit signal that comes meanwhile lets it
            // finish, and the stop asked for below sees one that came before.
            const ExitSignals::WholeWrite whole;
            if (Stopped())
                return false;
            if (m_job.blockStarts)
                m_job.blockStarts(number, blocks.size());
            const EepromBlock& block = blocks[number - 1];
            const auto data = std::span(m_written).subspan(block.offset, block.length);
            const PortStatus status = m_port.Loader(EepromWriteRequest(block), data);
            if (status.ok) {
                if (number == 1)
                    m_result.serial = m_serial;
                ++m_result.blocksWritten;
                if (m_job.progress)
                    m_job.progress(m_result.blocksWritten, blocks.size());
            }
            if (!Check(EepromStep::WriteBlock, status, block.address))
                return false;
        }
        return true;
    }

    // What was written, serial included, must read back byte for byte.
    void Verify()
    {
        if (!m_job.verify)
            return;
        const EepromJobResult verified = EepromVerifyJob{m_written, true, m_job.stop}.Run(m_port);
        m_result.verify = verified.verify;
        if (verified.failedAt != EepromStep::None) {
            m_result.failedAt = verified.failedAt;
            m_result.status = verified.status;
            m_result.address = verified.address;
        }
    }

    const EepromJob& m_job;
    BoardPort& m_port;
    EepromJobResult m_result;
    std::string m_serial;
    std::vector<std::uint8_t> m_written;
};

} // namespace

EepromJobResult EepromJob::Run(BoardPort& port) const
{
    return Programming(*this, port).Run();
}

} // namespace varnel
