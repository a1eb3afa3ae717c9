#pragma once

#include "device/OpRequest.h"

#include <chrono>

namespace varnel {

struct PendingRequest;

// How long the dispatcher waits for a worker, from the operation's row (device/OpTable.h):
// 3000 ms; 6000 ms for "Corvid Download"; 48000 ms for the EEPROM write, vendor request 0xA2.
std::chrono::milliseconds DispatchTimeout(const OpRequest& request);

// The body of a worker thread, also run directly for inline requests: executes the request,
// lowers the frame's pending count, signals the dispatcher, and finishes a handed-over request.
bool SendOpThread(PendingRequest& pending);

// Finishes a request on the user-interface thread: copies received bytes back into the
// frame's buffer, removes the pending line and appends the output. Dropped when the window
// has gone. With refreshPipeLists a finished "Get Pipe Info" rebuilds the pipe lists.
void FinishRequest(PendingRequest& pending, bool refreshPipeLists);

} // namespace varnel
