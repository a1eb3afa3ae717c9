#pragma once

#include "panel/Observers.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace varnel {

class DocTemplate;

// A document of the multiple-document window: a title, a modified flag and the template it
// belongs to. The desktop window shows each document in a window of its own.
class Document {
public:
    virtual ~Document() = default;

    const std::string& Title() const { return m_title; }
    void SetTitle(const std::string& title);
    bool IsModified() const { return m_modified; }
    void SetModified(bool modified) { m_modified = modified; }
    DocTemplate* Template() const { return m_template; }

    // The file the document was opened from or last saved to; empty for a new one. Setting it
    // names the document after the file.
    const std::string& PathName() const { return m_pathName; }
    void SetPathName(const std::string& path);

    // Asked before the document closes; true: go on closing.
    virtual bool SaveModified() { return true; }
    // The second step of File New, once the document's windows exist; false abandons it.
    virtual bool OnNewDocument() { return true; }
    // Writes the document to a file; false when it cannot (the caller reports it).
    virtual bool OnSaveDocument(const std::string& path)
    {
        (void)path;
        return false;
    }

    // The document's views: each is told the hint of every update.
    using Views = ObserverList<int>;
    Views& ViewList() { return m_views; }
    void UpdateAllViews(int hint) { m_views.Notify(hint); }

    // Told whenever the title changes (the window caption follows it).
    std::function<void(const std::string&)> onTitleChanged;

private:
    friend class DocTemplate;
    DocTemplate* m_template = nullptr;
    std::string m_title;
    std::string m_pathName;
    bool m_modified = false;
    Views m_views;
};

// The seven fields of a document type string, in order.
enum class DocField { WindowTitle, BaseName, FileNewName, FilterName, FilterExtension, FileTypeId, FileTypeName };

// One document type: its type string and the documents open of it.
class DocTemplate {
public:
    explicit DocTemplate(std::string typeString) : m_typeString(std::move(typeString)) {}
    virtual ~DocTemplate() = default;
    DocTemplate(const DocTemplate&) = delete;
    DocTemplate& operator=(const DocTemplate&) = delete;

    const std::string& TypeString() const { return m_typeString; }
    // A field of the type string; empty when the string has fewer fields.
    std::string Field(DocField field) const;

    // Creates a new document as File New does (titled base name + running number); null when
    // its window cannot be created.
    Document* OpenNewDocument();
    // Closes a document of this template; it is destroyed before this returns.
    void CloseDocument(Document* document);
    void CloseAllDocuments();

    // The open documents, in the order they were opened.
    std::vector<Document*> Documents() const;
    bool Owns(const Document* document) const;

    // Makes the window of a new document before it is listed; false: the window cannot be
    // made and the document is dropped. Unset: the document has no window of its own.
    std::function<bool(Document&)> makeFrame;
    // Told after a document has opened and before one is destroyed (the desktop window adds
    // and removes its sub-windows here).
    std::function<void(Document&)> onDocumentOpened;
    std::function<void(Document&)> onDocumentClosing;

protected:
    virtual std::unique_ptr<Document> CreateDocument() = 0;

private:
    std::string m_typeString;
    std::vector<std::unique_ptr<Document>> m_documents;
    int m_nextNumber = 1;
};

// A document type whose documents come from a factory that the layer knowing their class sets.
class FactoryDocTemplate : public DocTemplate {
public:
    using DocTemplate::DocTemplate;

    // Unset or null: File New of this type makes nothing.
    std::function<std::unique_ptr<Document>()> makeDocument;

protected:
    std::unique_ptr<Document> CreateDocument() override { return makeDocument ? makeDocument() : nullptr; }
};

} // namespace varnel
