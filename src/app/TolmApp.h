#pragma once

#include "firmware/FirmwareImage.h"
#include "panel/AppContext.h"
#include "panel/view/TolmDoc.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSettings;

namespace varnel {

// The application object: settings, firmware image, device list, the documents opened per
// device number and the document templates. One per process (the tests make their own).
class CTolmApp : public AppContext {
public:
    static constexpr int kMaxDevices = 32;

    explicit CTolmApp(UserInterface& ui);
    ~CTolmApp() override;

    // Options, quiet mode, program folder, firmware paths and the stored monitor path.
    void InitSettings(const std::string& programPath, QSettings& store);

    // Registers the document types; the control panel type first.
    void RegisterDocumentTypes();
    ControlPanelTemplate& ControlPanels() { return *m_pDocTemplCtrl; }

    // Update All Devices: probes "Vexa-0" to "Vexa-31" and brings every window in line.
    void OnFileUpdateAllDevs();
    // Open All Devices: updates, then opens a window for each present device that has none.
    void OnFileOpenAllDevs();

    // Turns the full control panel on or off, in every open control panel at once.
    void SetAllCommands(bool on);

    // The document Open All Devices created for device number n, while it is open; else null.
    CTolmDoc* DeviceDocument(int n) const;

    // Told for every new control panel before its first update (the firmware commands and the
    // desktop window attach here).
    std::vector<std::function<void(CTolmDoc&)>> m_panelCreatedHooks;

    FirmwareImage m_image;
    std::vector<std::string> m_recentFiles;
    std::unique_ptr<ControlPanelTemplate> m_pDocTemplCtrl;

private:
    std::array<CTolmDoc*, kMaxDevices> m_pDevDocs{};
};

} // namespace varnel
