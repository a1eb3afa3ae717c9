#include "gui/ReaderWiring.h"

namespace varnel {
namespace {

// Stands in until the reader update is part of the build: devices open as after an update.
class StandInReader : public ReaderWiring {
public:
    ReaderFirmware Hooks() override { return {[] { return 1; }, [] {}}; }
};

} // namespace

std::unique_ptr<ReaderWiring> MakeReaderFirmware(CTolmApp&, const std::string&)
{
    return std::make_unique<StandInReader>();
}

} // namespace varnel
