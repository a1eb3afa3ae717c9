// Programming a boot EEPROM through the loader, request by request over a board port.
#include "jobs/EepromJob.h"

#include "firmware/EepromSerial.h"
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
            Verify(blocks);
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

    bool Check(EepromStep step, const PortStatus& status, std::uint32_t address = 0)
    {
        if (status.ok)
            return true;
        m_result.failedAt = step;
        m_result.status = status;
        m_result.address = address;
        return false;
    }

    bool ReadIds()
    {
        m_result.idsRead = Check(EepromStep::DeviceIds, m_port.DeviceIds(m_result.vendor, m_result.product));
        return m_result.idsRead;
    }

    bool DownloadLoader()
    {
        return !Stopped() && Check(EepromStep::Hold, m_port.Hold()) &&
               Check(EepromStep::Loader, m_port.DownloadInternal(m_job.loader)) &&
               Check(EepromStep::Release, m_port.Release());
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
        for (const EepromBlock& block : blocks) {
            // A block once begun is written whole: an exit signal that comes meanwhile lets it
            // finish, and the stop asked for below sees one that came before.
            const ExitSignals::WholeWrite whole;
            if (Stopped())
                return false;
            const auto data = std::span(m_written).subspan(block.offset, block.length);
            if (!Check(EepromStep::WriteBlock, m_port.Loader(EepromWriteRequest(block), data), block.address))
                return false;
            if (++m_result.blocksWritten == 1)
                m_result.serial = m_serial;
            if (m_job.progress)
                m_job.progress(m_result.blocksWritten, blocks.size());
        }
        return true;
    }

    // What was written, serial included, must read back byte for byte.
    void Verify(const std::vector<EepromBlock>& blocks)
    {
        if (!m_job.verify)
            return;
        std::vector<std::uint8_t> eeprom(m_written.size());
        for (const EepromBlock& block : blocks) {
            if (Stopped())
                return;
            const auto data = std::span(eeprom).subspan(block.offset, block.length);
            if (!Check(EepromStep::VerifyRead, m_port.Loader(EepromReadRequest(block), data), block.address)) {
                m_result.verify = VerifyOutcome::Failed;
                return;
            }
        }
        const auto difference = std::mismatch(m_written.begin(), m_written.end(), eeprom.begin());
        if (difference.first != m_written.end()) {
            m_result.verify = VerifyOutcome::Failed;
            m_result.failedAt = EepromStep::VerifyDiffers;
            m_result.address = static_cast<std::uint32_t>(difference.first - m_written.begin());
            return;
        }
        m_result.verify = VerifyOutcome::Ok;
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
