/*
 * Builds a fixed device tree in memory and tells the views when it is complete. OnNewDocument
 * leads: the base class goes first, OnOpenDocument then makes the root and has BuildTree fill it,
 * and only after that is the hint sent, so a view that reacts to it finds the whole tree.
 */
#include "app/RTreDoc.h"

#include <fstream>

namespace varnel {
namespace {
// In order of depth and without gaps: BuildTree counts from kPort up to kEndpoint to go one level
// down at each step.
enum Level { kRoot, kHost, kHub, kPort, kDevice, kInterface, kEndpoint, kPipe };
}

CRTreDoc::~CRTreDoc()
{
    if (m_pRoot)
        DeleteTree(std::move(m_pRoot));
}

bool CRTreDoc::OnNewDocument()
{
    if (!Document::OnNewDocument())
        return false;
    if (!OnOpenDocument(std::string()))
        return false;
    UpdateAllViews(HINT_TREE_BUILT);
    SetTitle(kTitle);
    return true;
}

int CRTreDoc::OnOpenDocument(const std::string& path)
{
    (void)path;
    // A fresh root replaces an earlier tree, so opening again does not add to the old nodes.
    m_pRoot = std::make_unique<CTreeItem>();
    m_pRoot->m_strLabel = "Computer";
    m_pRoot->m_strKind = "root";
    m_pRoot->m_strParentCaption = "Computer";
    m_pRoot->m_nLevel = kRoot;
    BuildTree();
    m_bBuilt = 1;
    return m_bBuilt;
}

bool CRTreDoc::OnSaveDocument(const std::string& path)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    return file.good();
}

// Needs m_pRoot to exist. The count is the root, 2 nodes down to the hub, 5 under the first port
// and 6 under the second: 14.
void CRTreDoc::BuildTree()
{
    // Host controller and root hub; the first port's chain ends in one pipe.
    CTreeItem& hub = m_pRoot->Append(MakeTreeNode(kHost)).Append(MakeTreeNode(kHub));
    CTreeItem* current = &hub;
    for (int level = kPort; level <= kEndpoint; ++level)
        current = &current->Append(MakeTreeNode(level));
    current->Append(MakeTreeNode(kPipe));
    // The second port's endpoint has two pipes.
    current = &hub;
    for (int level = kPort; level <= kEndpoint; ++level)
        current = &current->Append(MakeTreeNode(level));
    current->Append(MakeTreeNode(kPipe));
    current->Append(MakeTreeNode(kPipe));
}

void CRTreDoc::DeleteTree(std::unique_ptr<CTreeItem> node)
{
    if (!node)
        return;
    while (!node->m_children.empty()) {
        // The child is taken out of the list before the recursion, so the parent never holds an
        // emptied entry.
        std::unique_ptr<CTreeItem> child = std::move(node->m_children.back());
        node->m_children.pop_back();
        DeleteTree(std::move(child));
    }
}

} // namespace varnel
