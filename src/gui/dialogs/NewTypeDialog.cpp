/*
 * Offers the document types that have a File New name and hands back the chosen one. Each list
 * entry carries the pointer of its type, since skipping and sorting break the match between rows
 * and the vector; the types are not owned here.
 */
#include "gui/dialogs/NewTypeDialog.h"

#include "panel/view/Document.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace varnel {
namespace {
constexpr int kTypeRole = Qt::UserRole;
}

CNewTypeDlg::CNewTypeDlg(const std::vector<DocTemplate*>& types, QWidget* parent)
    : QDialog(parent), m_list(new QListWidget(this))
{
    setWindowTitle(tr("New"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(tr("&New"), this);
    label->setBuddy(m_list);
    layout->addWidget(label);
    for (DocTemplate* type : types) {
        const std::string name = type->Field(DocField::FileNewName);
        if (name.empty())
            continue; // a type without a File New name is not offered
        auto* entry = new QListWidgetItem(QString::fromStdString(name), m_list);
        entry->setData(kTypeRole, QVariant::fromValue(static_cast<void*>(type)));
    }
    m_list->sortItems();
    // After the sort, so that the first name in order is selected; an empty list has no current
    // entry, and SelectedType then returns null.
    m_list->setCurrentRow(0);
    layout->addWidget(m_list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    layout->addWidget(buttons);
}

DocTemplate* CNewTypeDlg::SelectedType() const
{
    // The current entry is returned after Cancel too, so only the dialog's result tells whether
    // the choice was confirmed.
    const QListWidgetItem* entry = m_list->currentItem();
    return entry ? static_cast<DocTemplate*>(entry->data(kTypeRole).value<void*>()) : nullptr;
}

} // namespace varnel
