#pragma once

#include <QStringList>
#include <QTextEdit>

namespace varnel {

// The right-hand pane of a device window: the decoded descriptor of the node chosen in the tree,
// one field a line in a fixed-width font so that the columns of values line up. Read only.
class DescriptorPane : public QTextEdit {
    Q_OBJECT
public:
    explicit DescriptorPane(QWidget* parent = nullptr);

    // Shows these lines in place of what was there (none: the pane empties).
    void ShowLines(const QStringList& lines);
};

} // namespace varnel
