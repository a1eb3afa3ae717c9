// Firmware into the 8051: external memory through the loader, then internal memory held.
#include "jobs/DownloadJob.h"

#include <vector>

namespace varnel {
namespace {

// State of a single run: the result accumulates here and the job and port are held by reference,
// so both must outlive it.
class Downloading {
public:
    Downloading(const DownloadJob& job, BoardPort& port) : m_job(job), m_port(port) {}

    DownloadJobResult Run()
    {
        // The && chain fixes the order: external writes need the loader still running, so they
        // precede the hold. A step that returns false skips all later ones, the release included.
        if (WritePass(true) && HoldIfAsked() && WritePass(false) && m_job.hold)
            Check(DownloadStep::Release, m_port.Release());
        return m_result;
    }

private:
    // False when the job ends at this request.
    bool Check(DownloadStep step, const PortStatus& status, std::uint32_t address = 0)
    {
        return GoesOn(m_result, step, status, m_job.onFailure, address);
    }

    bool HoldIfAsked() { return !m_job.hold || Check(DownloadStep::Hold, m_port.Hold()); }

    // One pass over the segments, writing those of one memory.
    bool WritePass(bool external)
    {
        for (const DownloadSegment& segment : m_job.segments) {
            // A segment of the other memory is passed over without ending the pass; one starting
            // exactly at kExternalMemoryStart counts as external.
            if ((segment.address >= kExternalMemoryStart) == external && !Write(segment, external))
                return false;
            // Returning true drops the remaining segments of this pass but lets the following
            // steps still go out.
            if (m_port.Congested())
                return true;
        }
        return true;
    }

    bool Write(const DownloadSegment& segment, bool external)
    {
        PortStatus status;
        if (external) {
            LoaderRequest request;
            request.request = kLoaderExternalRequest;
            request.value = static_cast<std::uint16_t>(segment.address);
            request.length = static_cast<std::uint32_t>(segment.bytes.size());
            // Loader takes a writable span because it also serves reads, so the const segment
            // bytes are copied.
            std::vector<std::uint8_t> bytes(segment.bytes.begin(), segment.bytes.end());
            status = m_port.Loader(request, bytes);
        } else {
            status = m_port.DownloadInternal(segment.address, segment.bytes);
        }
        // Counted before Check so that the write that ends the job is included. Under GoOn,
        // failedWrites is what keeps Passed() false while failedAt stays None.
        ++m_result.writes;
        m_result.failedWrites += status.ok ? 0 : 1;
        return Check(external ? DownloadStep::External : DownloadStep::Internal, status, segment.address);
    }

    const DownloadJob& m_job;
    BoardPort& m_port;
    DownloadJobResult m_result;
};

} // namespace

DownloadJobResult DownloadJob::Run(BoardPort& port) const
{
    return Downloading(*this, port).Run();
}

} // namespace varnel
