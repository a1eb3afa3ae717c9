#pragma once

#include "device/OpRequest.h"
#include "panel/TolmFrm.h"
#include "platform/ManualResetEvent.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace varnel {

class AppContext;

// What a worker may still touch of its window once the dispatcher has stopped waiting: the
// frame, behind a lock, until the window goes (then null).
struct FrameLink {
    std::mutex lock;
    CTolmFrame* frame = nullptr;
};

// A request together with its own copy of the data it works on. Requests never share the
// frame's buffers: the copy is taken when the request is built and the bytes a device returns
// are copied back on the user-interface thread when the request is finished, while the window
// still exists.
struct PendingRequest {
    PendingRequest();
    ~PendingRequest();
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

    OpRequest op;
    ManualResetEvent done; // op.m_hDone of a threaded run
    std::vector<std::uint8_t> data;
    std::optional<BufferId> copyBack; // the frame buffer that receives data[0, copyBackCount)
    std::size_t copyBackCount = 0;
    std::shared_ptr<FrameLink> link;
    AppContext* app = nullptr;
    bool succeeded = false; // the executor's result
};

} // namespace varnel
