/*
 * Keeps the open documents of one type and takes each through opening and closing. OpenNewDocument
 * creates a document, titles it, has its window made, lists it, announces it and only then runs
 * its own start-up step. The template owns the listed documents, and the raw pointers it hands out
 * are valid until CloseDocument destroys them.
 */
#include "panel/view/Document.h"

#include <algorithm>
#include <filesystem>

namespace varnel {

// An unchanged title returns early, so the callback hears real changes only.
void Document::SetTitle(const std::string& title)
{
    if (title == m_title)
        return;
    m_title = title;
    if (onTitleChanged)
        onTitleChanged(m_title);
}

void Document::SetPathName(const std::string& path)
{
    m_pathName = path;
    // Only the last part of the path becomes the title: "data/run.txt" gives "run.txt".
    SetTitle(std::filesystem::path(path).filename().string());
}

std::string DocTemplate::Field(DocField field) const
{
    // The field's enum value is the number of line breaks to skip. For BaseName (1) in
    // "\nUSB_Device_\nTolm", one is skipped and the text up to the next is "USB_Device_".
    const auto wanted = static_cast<int>(field);
    std::size_t start = 0;
    for (int i = 0; i < wanted; ++i) {
        const auto next = m_typeString.find('\n', start);
        if (next == std::string::npos)
            return {};
        start = next + 1;
    }
    const auto end = m_typeString.find('\n', start);
    return m_typeString.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

Document* DocTemplate::OpenNewDocument()
{
    std::unique_ptr<Document> document = CreateDocument();
    if (!document)
        return nullptr;
    document->m_template = this;
    // The running number is used up only by documents that did not title themselves.
    if (document->Title().empty())
        document->SetTitle(Field(DocField::BaseName) + std::to_string(m_nextNumber++));
    if (makeFrame && !makeFrame(*document))
        return nullptr;
    Document* opened = document.get();
    m_documents.push_back(std::move(document));
    if (onDocumentOpened)
        onDocumentOpened(*opened);
    if (!opened->OnNewDocument()) {
        // The document is already listed and announced, so it leaves through CloseDocument, which
        // pairs onDocumentOpened with onDocumentClosing.
        CloseDocument(opened);
        return nullptr;
    }
    return opened;
}

void DocTemplate::CloseDocument(Document* document)
{
    auto it = std::find_if(m_documents.begin(), m_documents.end(),
                           [document](const auto& owned) { return owned.get() == document; });
    if (it == m_documents.end())
        return;
    if (onDocumentClosing)
        onDocumentClosing(*document);
    // Taken out of the list first, so that whatever its destruction does sees a consistent list.
    std::unique_ptr<Document> closing = std::move(*it);
    m_documents.erase(it);
    closing.reset();
}

void DocTemplate::CloseAllDocuments()
{
    // Looks at the list afresh each round, newest document first, because closing changes it.
    while (!m_documents.empty())
        CloseDocument(m_documents.back().get());
}

std::vector<Document*> DocTemplate::Documents() const
{
    std::vector<Document*> documents;
    documents.reserve(m_documents.size());
    for (const auto& owned : m_documents)
        documents.push_back(owned.get());
    return documents;
}

bool DocTemplate::Owns(const Document* document) const
{
    return std::any_of(m_documents.begin(), m_documents.end(),
                       [document](const auto& owned) { return owned.get() == document; });
}

} // namespace varnel
