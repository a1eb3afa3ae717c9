#pragma once

#include "panel/view/Document.h"

#include <QIcon>
#include <QTreeWidget>

#include <functional>
#include <vector>

class QMenu;

namespace varnel {

class CRTreDoc;
class CTreeItem;

// The device tree view: one item per node of the document's tree, with the picture of the
// node's level, filled when the document says the tree is built. Right-clicking an item opens
// the main window's File menu, whose commands run as if chosen from the main menu.
class CRTreView : public QTreeWidget {
    Q_OBJECT
public:
    // Test and action of a walk: 'data' is the caller's value. A test counts when it returns
    // exactly 1; an action that returns 0 stops the walk.
    using ItemFn = std::function<int(QTreeWidgetItem* item, quintptr data)>;
    static constexpr int kItemDataRole = Qt::UserRole;

    explicit CRTreView(CRTreDoc& doc, QWidget* parent = nullptr);
    ~CRTreView() override;

    // Makes the image list (the window's creation step); -1 when the view cannot be made.
    int OnCreate();
    // Acts on HINT_TREE_BUILT only: refills the control.
    void OnUpdate(int hint);
    void InsertSubtree(const CTreeItem& node, QTreeWidgetItem* parent);

    // Byte-wise, case-sensitive comparison of the texts of the items carrying two nodes.
    virtual int CompareItems(quintptr data1, quintptr data2);
    // The item whose data is 'value', searched from 'start' (invisibleRootItem(): the top
    // level) through its subtree; null when there is none.
    QTreeWidgetItem* FindItemByData(quintptr value, QTreeWidgetItem* start);
    // Pre-order walk over the subtree of 'item' (invisibleRootItem(): from the first top-level
    // item); its siblings are not visited. 0 when stopped or there is nothing to walk, else 1.
    int WalkTree(const ItemFn& test, const ItemFn& action, quintptr data, QTreeWidgetItem* item);

    // The node an item carries.
    static quintptr DataOf(const QTreeWidgetItem* item);

    // The item shown as the drop target (one at most), or null.
    QTreeWidgetItem* DropHilite() const { return m_dropHilite; }
    void SelectDropTarget(QTreeWidgetItem* item);
    const std::vector<QIcon>& ImageList() const { return m_imageList; }

    // The menu of the right button (the main window's File menu) and how it runs; the
    // default runs it at the point until it closes.
    std::function<QMenu*()> contextMenu;
    std::function<void(QMenu& menu, const QPoint& globalPos)> runPopup;

    // Stops listening to the document before it goes.
    void Detach();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The item whose picture or label is at a point of the viewport, or null.
    QTreeWidgetItem* HitTest(const QPoint& pos) const;
    void SortFirstLevel();

    CRTreDoc* m_doc;
    Document::Views::Token m_viewToken = 0;
    QTreeWidgetItem* m_hPrevDropHilite = nullptr;
    QTreeWidgetItem* m_dropHilite = nullptr;
    std::vector<QIcon> m_imageList;
};

} // namespace varnel
