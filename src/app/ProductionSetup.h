#pragma once

#include "production/ProductionRun.h"

#include <string>
#include <vector>

namespace varnel {

struct Backend;

// Where the ledger is: the location given (an option), else the setting, else the file in
// the user's data folder.
std::string LedgerLocation(const std::string& given);

// A board that could not be taken into a run, and why.
struct BoardLeftOut {
    std::string device;
    std::string reason;
};

// Every Vexa device that opens now, with where it sits (bus and port path on usb, "sim N" on
// the simulated bus). One that another program holds is left out and named in 'leftOut': it
// is that program's board.
std::vector<BoardTarget> AttachedBoards(const Backend& backend, std::vector<BoardLeftOut>* leftOut = nullptr);

// Where one attached device sits, in the same words as AttachedBoards.
std::string BoardPlace(const Backend& backend, unsigned number);

// The boards on the backend's driver and each that arrives there, for a run that takes them
// as they come; each told where it sits as BoardPlace says.
ProductionBoards ArrivingBoards(const Backend& backend);

} // namespace varnel
