#pragma once

#include "app/AppSettings.h"
#include "app/RecentFileList.h"
#include "firmware/FirmwareImage.h"
#include "panel/AppContext.h"
#include "panel/view/TolmDoc.h"
#include "platform/DriverApi.h"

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
    explicit CTolmApp(UserInterface& ui);
    ~CTolmApp() override;

    // Options, quiet mode, program folder, firmware paths and the stored monitor path.
    void InitSettings(const std::string& programPath, QSettings& store);

    // Registers the document types in their order: control panel, hex editor, device tree.
    void RegisterDocumentTypes();
    ControlPanelTemplate& ControlPanels() { return *m_pDocTemplCtrl; }
    FactoryDocTemplate& HexEditors() { return *m_pDocTemplHexEd; }
    FactoryDocTemplate& DeviceTrees() { return *m_pDocTemplTree; }
    // The registered types, in the order of registration.
    std::vector<DocTemplate*> DocTemplates() const;

    // File New: with more than one type 'chooseType' picks one (null: the user cancelled).
    // Returns the new document, or null.
    using TypeChooser = std::function<DocTemplate*(const std::vector<DocTemplate*>& types)>;
    Document* OnFileNew(const TypeChooser& chooseType);
    // Closes every document of every type, the last registered type first.
    void CloseAllDocuments();

    // Puts a file first in the recent-file list and stores the list.
    void AddToRecentFileList(const std::string& path);
    void RemoveFromRecentFileList(std::size_t index);

    // Update All Devices: probes "Vexa-0" to "Vexa-31" and brings every window in line.
    void OnFileUpdateAllDevs();
    // Open All Devices: updates, then opens a window for each present device that has none.
    void OnFileOpenAllDevs();
    // The control panel window of device number n: the first open one showing it, else a new
    // one. Null when the device is not in the device list (OnFileUpdateAllDevs makes it),
    // does not open, or no window can be made.
    CTolmDoc* OpenDeviceWindow(unsigned n);

    // Turns the full control panel on or off, in every open control panel at once.
    void SetAllCommands(bool on);

    // The document Open All Devices created for device number n, while it is open; else null.
    CTolmDoc* DeviceDocument(int n) const;

    // Told for every new control panel before its first update (the firmware commands and the
    // desktop window attach here).
    std::vector<std::function<void(CTolmDoc&)>> m_panelCreatedHooks;

    FirmwareImage m_image;
    RecentFileList m_recentFiles{kRecentFileCount};
    std::unique_ptr<ControlPanelTemplate> m_pDocTemplCtrl;
    std::unique_ptr<FactoryDocTemplate> m_pDocTemplHexEd;
    std::unique_ptr<FactoryDocTemplate> m_pDocTemplTree;

private:
    QSettings* m_store = nullptr;
    std::array<CTolmDoc*, kDeviceNumbers> m_pDevDocs{};
};

} // namespace varnel
