#include "app/TolmApp.h"

#include "app/AppSettings.h"
#include "firmware/FirmwareCommands.h"
#include "panel/TolmFrm.h"

namespace varnel {

CTolmApp::CTolmApp(UserInterface& ui) : AppContext(ui) {}

CTolmApp::~CTolmApp()
{
    if (m_pDocTemplCtrl)
        m_pDocTemplCtrl->CloseAllDocuments();
}

void CTolmApp::InitSettings(const std::string& programPath, QSettings& store)
{
    m_recentFiles = varnel::InitSettings(*this, programPath, store);
}

void CTolmApp::SetAllCommands(bool on)
{
    m_bAllCommands = on ? 1 : 0;
    if (!m_pDocTemplCtrl)
        return;
    for (CTolmDoc* doc : m_pDocTemplCtrl->ControlPanels())
        doc->Frame().ApplyCommandAvailability();
}

void CTolmApp::RegisterDocumentTypes()
{
    m_pDocTemplCtrl = std::make_unique<ControlPanelTemplate>(*this);
    // Download, Load Monitor and Load EEPROM, on the one firmware image all panels share.
    m_panelCreatedHooks.push_back([this](CTolmDoc& doc) { AttachFirmwareCommands(doc.View(), m_image); });
    m_pDocTemplCtrl->onViewCreated = [this](CTolmDoc& doc) {
        for (const auto& hook : m_panelCreatedHooks)
            hook(doc);
    };
}

} // namespace varnel
