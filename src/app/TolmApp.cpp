/*
 * Ties the document templates, the recent-file list and the control panels' command availability
 * together. RegisterDocumentTypes creates the templates; before it runs, File New has no type to
 * offer and gives null. InitSettings keeps a pointer to the store, through which later changes to
 * the recent-file list are saved at once.
 */
#include "app/TolmApp.h"

#include "app/AppSettings.h"
#include "app/RTreDoc.h"
#include "firmware_ops/FirmwareCommands.h"
#include "panel/TolmFrm.h"

namespace varnel {

CTolmApp::CTolmApp(UserInterface& ui) : AppContext(ui) {}

namespace {
// The seven fields of the hex editor's and the device tree's type strings.
constexpr const char* kHexEditTypeString = "\nHexEdit_\nHexEdit\n\n\nHexEdit.Document\nHexEdit Document";
// A field's position matters, so empty ones keep their newline: fields 1, 4 and 5 are empty here,
// and field 6 is "UsbDevs.Document".
constexpr const char* kDeviceTreeTypeString = "\nUsbDevs_\nUsbDevs\n\n\nUsbDevs.Document\nUsbDevs Document";
} // namespace

CTolmApp::~CTolmApp()
{
    // The documents must close while the templates and the other members still exist; members are
    // destroyed only after this body.
    CloseAllDocuments();
}

void CTolmApp::InitSettings(const std::string& programPath, QSettings& store)
{
    // The qualified name reaches the free function, which the member of the same name would
    // otherwise hide.
    varnel::InitSettings(*this, programPath, store);
    // Only the address is kept, so the store must outlive the last change to the recent-file list.
    m_store = &store;
    m_recentFiles.Load(store);
}

std::vector<DocTemplate*> CTolmApp::DocTemplates() const
{
    std::vector<DocTemplate*> types;
    // The casts give the braced list one element type. Types not registered yet are left out, so
    // callers get no null entries.
    for (DocTemplate* type :
         {static_cast<DocTemplate*>(m_pDocTemplCtrl.get()), static_cast<DocTemplate*>(m_pDocTemplHexEd.get()),
          static_cast<DocTemplate*>(m_pDocTemplTree.get())})
        if (type)
            types.push_back(type);
    return types;
}

Document* CTolmApp::OnFileNew(const TypeChooser& chooseType)
{
    const std::vector<DocTemplate*> types = DocTemplates();
    if (types.empty())
        return nullptr;
    // A single type needs no question. With several, a missing chooser counts as a cancelled
    // choice.
    DocTemplate* type = types.size() == 1 ? types.front() : (chooseType ? chooseType(types) : nullptr);
    return type ? type->OpenNewDocument() : nullptr;
}

void CTolmApp::CloseAllDocuments()
{
    // Walking the list backwards gives the reverse of the registration order.
    std::vector<DocTemplate*> types = DocTemplates();
    for (auto it = types.rbegin(); it != types.rend(); ++it)
        (*it)->CloseAllDocuments();
}

void CTolmApp::AddToRecentFileList(const std::string& path)
{
    m_recentFiles.Add(path);
    // Before InitSettings the change lives in memory only, and the Load done there replaces it.
    if (m_store)
        m_recentFiles.Save(*m_store);
}

void CTolmApp::RemoveFromRecentFileList(std::size_t index)
{
    m_recentFiles.Remove(index);
    if (m_store)
        m_recentFiles.Save(*m_store);
}

void CTolmApp::SetAllCommands(bool on)
{
    // The flag is recorded even before the templates exist; open panels are told only after it has
    // changed.
    m_bAllCommands = on ? 1 : 0;
    if (!m_pDocTemplCtrl)
        return;
    for (CTolmDoc* doc : m_pDocTemplCtrl->ControlPanels())
        doc->Frame().ApplyCommandAvailability();
}

// Meant to run once: a second call would add the firmware hook again and replace the templates.
void CTolmApp::RegisterDocumentTypes()
{
    m_pDocTemplCtrl = std::make_unique<ControlPanelTemplate>(*this);
    // Download, Load Monitor and Load EEPROM, on the one firmware image all panels share.
    m_panelCreatedHooks.push_back([this](CTolmDoc& doc) { AttachFirmwareCommands(doc.View(), m_image); });
    // The hook list is read at each call, so a hook added later still runs for panels created
    // after it, in the order added.
    m_pDocTemplCtrl->onViewCreated = [this](CTolmDoc& doc) {
        for (const auto& hook : m_panelCreatedHooks)
            hook(doc);
    };
    // The hex editor's documents hold rich text, which the desktop window supplies.
    m_pDocTemplHexEd = std::make_unique<FactoryDocTemplate>(kHexEditTypeString);
    m_pDocTemplTree = std::make_unique<FactoryDocTemplate>(kDeviceTreeTypeString);
    m_pDocTemplTree->makeDocument = [] { return std::make_unique<CRTreDoc>(); };
}

} // namespace varnel
