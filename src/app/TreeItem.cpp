/*
 * Makes nodes of the USB topology tree from a fixed table indexed by level, and hangs them under a
 * parent that takes ownership.
 */
#include "app/TreeItem.h"

#include <array>
#include <cassert>

namespace varnel {
namespace {

// The parent caption is fixed per kind; it is not taken from the parent's label.
constexpr std::array<TreeNodeKind, kTreeLevels> kKinds = {{
    {"Computer", "root", "Computer"},
    {"USB Host Controller", "host", "Computer"},
    {"USB Root Hub", "hub", "Host Controller"},
    {"Port", "port", "Root Hub"},
    {"Device", "dev", "Port"},
    {"Interface", "intf", "Device"},
    {"Endpoint", "endp", "Intf"},
    {"Pipe", "pipe", "Endpoint"},
}};

} // namespace

CTreeItem& CTreeItem::Append(std::unique_ptr<CTreeItem> child)
{
    m_children.push_back(std::move(child));
    // The reference survives later appends: when the vector grows, its pointers move but the nodes
    // stay put.
    return *m_children.back();
}

const TreeNodeKind& TreeKindOfLevel(int level)
{
    // The assert is gone in builds with NDEBUG, so keeping the level within 0 to 7 is the caller's
    // duty.
    assert(level >= 0 && level < kTreeLevels);
    return kKinds[static_cast<std::size_t>(level)];
}

std::unique_ptr<CTreeItem> MakeTreeNode(int level)
{
    const TreeNodeKind& kind = TreeKindOfLevel(level);
    return std::make_unique<CTreeItem>(kind.label, kind.kind, kind.parentCaption, level);
}

} // namespace varnel
