#pragma once

#include "app/TreeItem.h"
#include "panel/view/Document.h"

#include <memory>
#include <string>

namespace varnel {

// The USB device tree document: the same fourteen-node example topology every time, built
// when the document is created. Nothing of it is read from or written to a file.
class CRTreDoc : public Document {
public:
    // The update hint sent once the tree is built; views ignore every other hint.
    static constexpr int HINT_TREE_BUILT = 3;
    static constexpr const char* kTitle = "USB Device Selection";

    ~CRTreDoc() override;

    bool OnNewDocument() override;
    // Builds the tree; the path is not used. Returns the built flag.
    int OnOpenDocument(const std::string& path);
    // Writes a file without content.
    bool OnSaveDocument(const std::string& path) override;

    // Appends the nodes below the root.
    void BuildTree();
    // Frees a node and everything below it, the last child first.
    static void DeleteTree(std::unique_ptr<CTreeItem> node);

    const CTreeItem* Root() const { return m_pRoot.get(); }
    int IsBuilt() const { return m_bBuilt; }

private:
    std::unique_ptr<CTreeItem> m_pRoot;
    int m_bBuilt = 0;
};

} // namespace varnel
