#pragma once

#include <QDialog>

#include <vector>

class QListWidget;

namespace varnel {

class DocTemplate;

// File New's question which type of document to make: the types' File New names in a sorted
// list, the first one selected.
class CNewTypeDlg : public QDialog {
    Q_OBJECT
public:
    CNewTypeDlg(const std::vector<DocTemplate*>& types, QWidget* parent = nullptr);

    QListWidget& List() const { return *m_list; }
    // The type of the selected entry, or null.
    DocTemplate* SelectedType() const;

private:
    QListWidget* m_list;
};

} // namespace varnel
