/*
 * Binds four command ids of a view to the firmware operations, which all work on the same image.
 */
#include "firmware_ops/FirmwareCommands.h"

#include "firmware_ops/BulkLoop.h"
#include "firmware_ops/Download.h"
#include "firmware_ops/EepromProgram.h"
#include "panel/CommandIds.h"
#include "panel/view/TolmView.h"

namespace varnel {

void AttachFirmwareCommands(CTolmView& view, FirmwareImage& image, SerialSources serial)
{
    view.SetCommandHandler(Id::Download, [&view, &image] { OnIDC_DOWN_LOAD(view, image); });
    view.SetCommandHandler(Id::LoadMonitor, [&view, &image] { OnLoadMonitor(view, image); });
    view.SetCommandHandler(Id::BulkLoop, [&view, &image] { OnIDC_VEXA_LOOP(view, image); });
    // The serial sources move into the handler because it runs after this function has returned;
    // view and image are held by reference only.
    view.SetCommandHandler(Id::LoadEeprom,
                           [&view, &image, serial = std::move(serial)] { OnIDC_EPROM_LD(view, image, serial); });
}

} // namespace varnel
