/*
 * Assembles a control panel window as one document that owns its output, frame and view. The frame
 * comes before the view, which keeps references to frame and output, and destruction runs the
 * other way round.
 */
#include "panel/view/TolmDoc.h"

#include "device/OutputView.h"
#include "panel/TolmFrm.h"
#include "panel/view/TolmView.h"

namespace varnel {

std::unique_ptr<CTolmDoc> CTolmDoc::Create(AppContext& app, std::unique_ptr<OutputView> output)
{
    std::unique_ptr<CTolmDoc> doc(new CTolmDoc());
    doc->m_output = output ? std::move(output) : std::make_unique<TextOutputView>();
    doc->m_frame = std::make_unique<CTolmFrame>(app);
    // On failure the half-built document is destroyed here, before it has a view.
    if (doc->m_frame->Create() != 0)
        return nullptr;
    doc->m_view = std::make_unique<CTolmView>(app, *doc->m_frame, *doc->m_output);
    CTolmDoc* self = doc.get();
    // The raw pointer is good for as long as the hook lives, since the document owns the frame
    // that holds it.
    doc->m_frame->SetTitleHook([self](const std::string& title) { self->SetTitle(title); });
    return doc;
}

CTolmDoc::~CTolmDoc()
{
    m_view.reset();
    m_frame.reset();
}

ControlPanelTemplate::ControlPanelTemplate(AppContext& app) : DocTemplate(kTypeString), m_app(app) {}

std::unique_ptr<Document> ControlPanelTemplate::CreateDocument()
{
    std::unique_ptr<CTolmDoc> doc = CTolmDoc::Create(m_app, makeOutputView ? makeOutputView() : nullptr);
    if (!doc)
        return nullptr;
    if (onViewCreated)
        onViewCreated(*doc);
    doc->View().OnInitialUpdate();
    return doc;
}

std::vector<CTolmDoc*> ControlPanelTemplate::ControlPanels() const
{
    std::vector<CTolmDoc*> panels;
    // The cast holds because CreateDocument makes nothing but CTolmDoc objects.
    for (Document* doc : Documents())
        panels.push_back(static_cast<CTolmDoc*>(doc));
    return panels;
}

} // namespace varnel
