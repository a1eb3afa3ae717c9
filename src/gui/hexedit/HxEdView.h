#pragma once

#include "gui/text/OutputEditor.h"

#include <QTextEdit>

#include <map>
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

    // Lines (from 1) whose record is malformed or carries a wrong checksum, marked in the left
    // margin; the status bar names the fault while the cursor is on such a line.
    const std::map<int, QString>& FaultyLines() const { return m_faults; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    friend class FaultMargin;
    void CheckRecords();
    void ShowFaultOfCursorLine();
    void PaintMarks(QWidget& margin);

    CHxEdDoc& m_doc;
    UserInterface& m_ui;
    std::unique_ptr<OutputEditor> m_editor;
    QWidget* m_margin;
    std::map<int, QString> m_faults;
    bool m_showsFault = false;
};

} // namespace varnel
