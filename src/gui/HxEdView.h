#pragma once

#include "gui/OutputEditor.h"

#include <QTextEdit>

#include <memory>

namespace varnel {

class CHxEdDoc;
class UserInterface;

// One view of a hex editor document: an editable rich-text control on the document's text.
// Pictures pasted into it become embedded objects of the document.
class CHxEdView : public QTextEdit {
    Q_OBJECT
public:
    CHxEdView(CHxEdDoc& doc, UserInterface& ui, QWidget* parent = nullptr);
    ~CHxEdView() override;

    CHxEdDoc& Doc() const { return m_doc; }
    // The edit, find and print commands of this view.
    OutputEditor& Editor() { return *m_editor; }

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    CHxEdDoc& m_doc;
    std::unique_ptr<OutputEditor> m_editor;
};

} // namespace varnel
