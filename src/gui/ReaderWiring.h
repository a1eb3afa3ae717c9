#pragma once

#include "gui/GuiApp.h"

#include <memory>
#include <string>

namespace varnel {

// The reader firmware update of this build on a machine root (empty: the default root).
class ReaderWiring {
public:
    virtual ~ReaderWiring() = default;
    virtual ReaderFirmware Hooks() = 0;
};

std::unique_ptr<ReaderWiring> MakeReaderFirmware(CTolmApp& app, const std::string& machineRoot);

} // namespace varnel
