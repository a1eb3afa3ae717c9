/*
 * Mirrors a document's node tree in a tree widget and runs the right-button menu on its items. On
 * the tree-built hint OnUpdate empties the widget and refills it from the document's root; each
 * item carries its node's address, by which FindItemByData looks items up. OnCreate has to come
 * before that refill, or the items get no pictures. The mouse and menu handlers share two item
 * pointers: the marked item, and the item to mark again once the menu is done.
 */
#include "gui/devices/RTreView.h"

#include "app/RTreDoc.h"
#include "gui/devices/TreePictures.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleFactory>

#include <algorithm>

namespace varnel {

CRTreView::CRTreView(CRTreDoc& doc, QWidget* parent) : QTreeWidget(parent), m_doc(&doc)
{
    ShowAsDeviceTree(*this);
    // Buttons and lines, but none at the root.
    setRootIsDecorated(false);
    setItemsExpandable(true);
    // setStyle does not take ownership, so the view becomes the style's parent and deletes it;
    // without such a style the default one stays.
    if (QStyle* lined = QStyleFactory::create(QStringLiteral("Windows"))) {
        lined->setParent(this);
        setStyle(lined);
    }
    runPopup = [](QMenu& menu, const QPoint& globalPos) { menu.exec(globalPos); };
    // The callback captures this view, so Detach must give the token back before the view or the
    // document goes.
    m_viewToken = doc.ViewList().Connect([this](int hint) { OnUpdate(hint); });
}

CRTreView::~CRTreView()
{
    Detach();
}

// Nulling the pointer lets the destructor call this again after the window has done so, and makes
// OnUpdate ignore later hints.
void CRTreView::Detach()
{
    if (m_doc)
        m_doc->ViewList().Disconnect(m_viewToken);
    m_doc = nullptr;
}

int CRTreView::OnCreate()
{
    // Without pictures the tree still shows; nothing is reported.
    m_imageList = TreeImageList(TreePictureStrip());
    return 0;
}

void CRTreView::OnUpdate(int hint)
{
    if (hint != CRTreDoc::HINT_TREE_BUILT || !m_doc || !m_doc->Root())
        return;
    // clear() deletes the items, so both pointers are dropped first; a handler would otherwise use
    // a deleted item.
    m_hPrevDropHilite = nullptr;
    m_dropHilite = nullptr;
    clear();
    InsertSubtree(*m_doc->Root(), invisibleRootItem());
    SortFirstLevel();
}

void CRTreView::InsertSubtree(const CTreeItem& node, QTreeWidgetItem* parent)
{
    QTreeWidgetItem* item = AddTreeNode(parent, node.m_strLabel, static_cast<std::size_t>(node.m_nLevel), m_imageList);
    item->setData(0, kItemDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(&node)));
    for (const auto& child : node.m_children)
        InsertSubtree(*child, item);
    item->setExpanded(true);
}

void CRTreView::SortFirstLevel()
{
    QTreeWidgetItem* first = topLevelItem(0);
    if (!first)
        return;
    QList<QTreeWidgetItem*> children = first->takeChildren();
    std::stable_sort(children.begin(), children.end(),
                     [this](QTreeWidgetItem* a, QTreeWidgetItem* b) { return CompareItems(DataOf(a), DataOf(b)) < 0; });
    first->addChildren(children);
    // Taken items lose their expanded state.
    for (QTreeWidgetItem* child : children) {
        WalkTree([](QTreeWidgetItem*, quintptr) { return 1; },
                 [](QTreeWidgetItem* item, quintptr) {
                     item->setExpanded(true);
                     return 1;
                 },
                 0, child);
    }
}

quintptr CRTreView::DataOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, kItemDataRole).value<quintptr>() : 0;
}

// An item that is not found compares as empty text. Bytes decide, not numbers: "Port10" comes
// before "Port2" because '1' is less than '2'.
int CRTreView::CompareItems(quintptr data1, quintptr data2)
{
    const QTreeWidgetItem* item1 = FindItemByData(data1, invisibleRootItem());
    const QTreeWidgetItem* item2 = FindItemByData(data2, invisibleRootItem());
    const QByteArray text1 = item1 ? item1->text(0).toLocal8Bit() : QByteArray();
    const QByteArray text2 = item2 ? item2->text(0).toLocal8Bit() : QByteArray();
    return text1.compare(text2, Qt::CaseSensitive);
}

QTreeWidgetItem* CRTreView::FindItemByData(quintptr value, QTreeWidgetItem* start)
{
    // 0 is what DataOf gives for no item, so it is not searched for; otherwise the first match in
    // pre-order wins.
    if (value == 0)
        return nullptr;
    QTreeWidgetItem* found = nullptr;
    WalkTree([](QTreeWidgetItem* item, quintptr wanted) { return DataOf(item) == wanted ? 1 : 0; },
             [&found](QTreeWidgetItem* item, quintptr) {
                 found = item;
                 return 0;
             },
             value, start);
    return found;
}

int CRTreView::WalkTree(const ItemFn& test, const ItemFn& action, quintptr data, QTreeWidgetItem* item)
{
    if (!item)
        return 0;
    if (item == invisibleRootItem()) {
        item = topLevelItem(0);
        if (!item)
            return 0;
    }
    // An action's 0 is passed up through the recursion and ends the whole walk; an item that fails
    // the test still has its children visited.
    if (test(item, data) == 1 && action(item, data) == 0)
        return 0;
    for (int i = 0; i < item->childCount(); ++i)
        if (WalkTree(test, action, data, item->child(i)) == 0)
            return 0;
    return 1;
}

void CRTreView::SelectDropTarget(QTreeWidgetItem* item)
{
    // The old mark goes first, so marking the same item twice leaves it marked; an invalid variant
    // restores the normal background.
    if (m_dropHilite)
        m_dropHilite->setData(0, Qt::BackgroundRole, QVariant());
    m_dropHilite = item;
    if (m_dropHilite)
        m_dropHilite->setBackground(0, palette().brush(QPalette::Inactive, QPalette::Highlight));
}

QTreeWidgetItem* CRTreView::HitTest(const QPoint& pos) const
{
    QTreeWidgetItem* item = itemAt(pos);
    if (!item)
        return nullptr;
    // Only the picture and the label count, not the indent or the space after the text.
    QRect area = visualItemRect(item);
    // With 16-pixel pictures and a label 60 pixels wide the area is 16 + 60 + 12 = 88 pixels, so a
    // click 100 pixels from its left edge misses.
    const int width = iconSize().width() + fontMetrics().horizontalAdvance(item->text(0)) + 12;
    area.setWidth(std::min(area.width(), width));
    return area.contains(pos) ? item : nullptr;
}

void CRTreView::mousePressEvent(QMouseEvent* event)
{
    QTreeWidgetItem* item = HitTest(event->position().toPoint());
    if (item && event->button() == Qt::LeftButton)
        SelectDropTarget(item);
    if (item && event->button() == Qt::RightButton) {
        // The current item is remembered here for contextMenuEvent to mark again. Returning before
        // the base class sees the press is what keeps the selection where it is.
        m_hPrevDropHilite = currentItem();
        SelectDropTarget(item);
        // The right button marks the item without moving the selection.
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void CRTreView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        if (QTreeWidgetItem* item = HitTest(event->position().toPoint()))
            SelectDropTarget(item);
    QTreeWidget::mouseReleaseEvent(event);
}

void CRTreView::contextMenuEvent(QContextMenuEvent* event)
{
    QTreeWidgetItem* item = HitTest(event->pos());
    QMenu* menu = item && contextMenu ? contextMenu() : nullptr;
    if (menu) {
        event->accept();
        runPopup(*menu, event->globalPos());
        // A command run from the menu may have refilled the tree and deleted this item, so it is
        // only compared here, not dereferenced; after a refill the mark is null and nothing is
        // cleared.
        if (m_dropHilite == item)
            SelectDropTarget(nullptr);
    } else {
        QTreeWidget::contextMenuEvent(event);
    }
    if (m_hPrevDropHilite) {
        SelectDropTarget(m_hPrevDropHilite);
        m_hPrevDropHilite = nullptr;
    }
}

} // namespace varnel
