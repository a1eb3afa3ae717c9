#pragma once

#include "device/ExecutorState.h"
#include "device/OpRequest.h"

#include <functional>
#include <string>

namespace varnel {

// Carries out one request on the calling thread: an Init request writes the build banner; a
// Command request opens m_strDevName, makes its one or two I/O controls, writes its result
// lines into m_strOutput and closes the device again. Returns true when the last I/O control
// made succeeded; false when none was made or the last one failed.
bool ExecIoctl(OpRequest& request, ExecutorState& state);

struct OpOutcome {
    bool succeeded = false;
    std::string output;
    int error = 0;      // the driver's error (an errno value) when it failed
    bool opened = true; // false: the device did not open
};

// Runs one Command request on 'deviceName' through ExecIoctl; 'fill' sets the fields the
// operation uses. For tests and the terminal front end.
OpOutcome ExecOp(ExecutorState& state, const std::string& deviceName, OpType op,
                 const std::function<void(OpRequest&)>& fill = {});

} // namespace varnel
