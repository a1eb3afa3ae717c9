/*
 * Maps command ids to actions on one text edit and reports which of them are available. Editing
 * goes straight to the edit, searching to a dialog made on first use, and printing through one
 * printer shared by all editors. Both ways of saving end in SaveTo, which records the file name in
 * the text document's metadata, where the next Save looks for it.
 */
#include "gui/text/OutputEditor.h"

#include "gui/shell/GuiIds.h"
#include "gui/text/DocumentFile.h"
#include "gui/text/FindReplaceDialog.h"
#include "gui/text/TextFile.h"
#include "platform/UserInterface.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>
#include <QTextEdit>

namespace varnel {
namespace {
// 720 twips at 1440 to the inch are half an inch, and 25.4 / 2 = 12.7 mm.
constexpr double kPrintMarginMm = 12.7; // 720 twips on every side
}

OutputEditor::OutputEditor(QTextEdit& edit, UserInterface& ui, std::string saveFilter)
    : m_edit(edit), m_ui(ui), m_saveFilter(std::move(saveFilter))
{}

// Needs the full dialog type, which the header only forward-declares.
OutputEditor::~OutputEditor() = default;

QPrinter& OutputEditor::SharedPrinter()
{
    static QPrinter printer;
    // A static initialiser runs once, so the margins are set at first use and later calls do not
    // reset what the user picked in a print dialog.
    static const bool margins = printer.setPageMargins(
        QMarginsF(kPrintMarginMm, kPrintMarginMm, kPrintMarginMm, kPrintMarginMm), QPageLayout::Millimeter);
    (void)margins;
    return printer;
}

FindReplaceDialog& OutputEditor::FindDialog()
{
    if (!m_find)
        m_find = std::make_unique<FindReplaceDialog>(m_edit, m_edit.window());
    return *m_find;
}

bool OutputEditor::OnCommand(unsigned id)
{
    switch (id) {
    case Cmd::EditUndo: m_edit.undo(); return true;
    case Cmd::EditRedo: m_edit.redo(); return true;
    case Cmd::EditCut: m_edit.cut(); return true;
    case Cmd::EditCopy: m_edit.copy(); return true;
    case Cmd::EditPaste: m_edit.paste(); return true;
    case Cmd::EditSelectAll: m_edit.selectAll(); return true;
    case Cmd::EditFind: FindDialog().Open(false); return true;
    case Cmd::EditReplace: FindDialog().Open(true); return true;
    case Cmd::EditFindNext:
        // With nothing to search for yet, the command opens the dialog instead.
        if (FindDialog().SearchText().isEmpty())
            FindDialog().Open(false);
        else
            FindDialog().FindNext();
        return true;
    case Cmd::FilePrint: Print(); return true;
    case Cmd::FilePrintPreview: PrintPreview(); return true;
    case Cmd::FileSave: Save(); return true;
    case Cmd::FileSaveAs: SaveAs(); return true;
    default: return false;
    }
}

std::optional<bool> OutputEditor::Availability(unsigned id) const
{
    // Copy needs just a selection, while Cut also needs an edit that can be changed.
    const bool selection = m_edit.textCursor().hasSelection();
    switch (id) {
    case Cmd::EditUndo: return m_edit.document()->isUndoAvailable() && !m_edit.isReadOnly();
    case Cmd::EditRedo: return m_edit.document()->isRedoAvailable() && !m_edit.isReadOnly();
    case Cmd::EditCut: return selection && !m_edit.isReadOnly();
    case Cmd::EditCopy: return selection;
    case Cmd::EditPaste: return m_edit.canPaste();
    case Cmd::EditSelectAll:
    case Cmd::EditFind:
    case Cmd::EditReplace:
    case Cmd::EditFindNext:
    case Cmd::FilePrint:
    case Cmd::FilePrintPreview:
    case Cmd::FileSave:
    case Cmd::FileSaveAs: return true;
    default: return std::nullopt;
    }
}

QString OutputEditor::FileName() const
{
    return m_edit.document()->metaInformation(QTextDocument::DocumentUrl);
}

void OutputEditor::SetFileName(const QString& path)
{
    m_edit.document()->setMetaInformation(QTextDocument::DocumentUrl, path);
}

bool OutputEditor::Save()
{
    const QString fileName = FileName();
    return fileName.isEmpty() ? SaveAs() : SaveTo(fileName);
}

bool OutputEditor::SaveAs()
{
    const QString fileName = FileName();
    SaveFileRequest request;
    request.title = "Save As";
    request.filter = m_saveFilter;
    request.defaultFileName = (fileName.isEmpty() ? m_suggestedName : fileName).toStdString();
    const auto path = m_ui.ChooseSaveFile(request);
    // Cancelling and a failed write both stop here, so the callback hears only of files that were
    // written.
    if (!path || !SaveTo(QString::fromStdString(*path)))
        return false;
    if (onSavedAs)
        onSavedAs(*path);
    return true;
}

bool OutputEditor::SaveTo(const QString& path)
{
    // An empty byte array still counts as content and gives an empty file; an unset callback or
    // nullopt means the edit's text is written.
    const std::optional<QByteArray> content = contentFor ? contentFor(path) : std::nullopt;
    if (content ? !WriteFileBytes(path, *content) : !WriteTextDocument(*m_edit.document(), path)) {
        WarnCannotSave(m_ui, path.toStdString());
        return false;
    }
    // A failed write returns before this, so the document keeps its former name and modified
    // state.
    SetFileName(path);
    m_edit.document()->setModified(false);
    return true;
}

void OutputEditor::Print()
{
    QPrintDialog dialog(&SharedPrinter(), m_edit.window());
    if (dialog.exec() == QDialog::Accepted)
        m_edit.print(&SharedPrinter());
}

void OutputEditor::PrintPreview()
{
    QPrintPreviewDialog preview(&SharedPrinter(), m_edit.window());
    // The preview emits this whenever it needs the pages drawn, and the printer it passes is the
    // one to draw on.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &m_edit,
                     [this](QPrinter* printer) { m_edit.print(printer); });
    preview.exec();
}

} // namespace varnel
