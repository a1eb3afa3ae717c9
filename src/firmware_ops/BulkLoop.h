#pragma once

#include "jobs/LoopJob.h"

namespace varnel {

class CTolmView;
struct FirmwareImage;

// The Vexa Bulk Loop Test command (32839). Used in a panel whose test runs, it stops it (and
// quiet mode with it, whatever other panels do). Otherwise, when the panel lists bulk pipes, it
// asks for the loopback firmware (starting at the program folder's bulkloop/bulkloop.hex),
// downloads it, turns quiet mode on and starts the panel's loop timer, numbered 4096 plus the
// count of tests started before in this run, every m_loopPeriod.
void OnIDC_VEXA_LOOP(CTolmView& view, FirmwareImage& image);

// What one tick of the loop timer did: a loopback round.
using LoopTick = LoopResult;

// One tick of the loop timer: "Get Pipe Info" on the first tick of a test; then the "Hex Bytes"
// field into the bulk buffer, a loopback round (64 bytes out on the OUT pipe of the selected
// pipe's endpoint number and back in on its IN pipe) over the panel's port, and the warning
// beep. The IN pipe stays selected.
LoopTick Looping(CTolmView& view);

// The identifier the next loopback test's timer gets.
unsigned NextLoopTimerId();

} // namespace varnel
