// A bulk loopback round: out, then back in, compared.
#include "jobs/LoopJob.h"

namespace varnel {

LoopResult LoopJob::Run(BoardPort& port) const
{
    LoopResult result;
    if (const auto out = port.BulkOut(bytes)) {
        result.outSent = true;
        result.outOk = out->ok;
        result.out = *out;
        result.sent.assign(bytes.begin(), bytes.end());
    }
    if (const auto in = port.BulkIn(bytes.size(), result.received)) {
        result.inRead = true;
        result.inOk = in->ok;
        result.in = *in;
    }
    return result;
}

} // namespace varnel
