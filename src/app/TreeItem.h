#pragma once

#include <memory>
#include <string>
#include <vector>

namespace varnel {

// One node of the USB topology tree: its text, the keyword of its kind, the short caption of
// its parent's kind and its depth, which is also the index of its picture. A node owns its
// children, kept in the order they were appended.
class CTreeItem {
public:
    CTreeItem() = default;
    CTreeItem(std::string label, std::string kind, std::string parentCaption, int level)
        : m_strLabel(std::move(label)), m_strKind(std::move(kind)), m_strParentCaption(std::move(parentCaption)),
          m_nLevel(level)
    {}
    CTreeItem(const CTreeItem&) = delete;
    CTreeItem& operator=(const CTreeItem&) = delete;

    // Appends a child and returns it.
    CTreeItem& Append(std::unique_ptr<CTreeItem> child);

    std::vector<std::unique_ptr<CTreeItem>> m_children;
    std::string m_strLabel;
    std::string m_strKind;
    std::string m_strParentCaption;
    int m_nLevel = 0;
};

// The node kinds, one per level from the computer (0) down to the pipe (7).
struct TreeNodeKind {
    const char* label;
    const char* kind;
    const char* parentCaption;
};
inline constexpr int kTreeLevels = 8;
const TreeNodeKind& TreeKindOfLevel(int level);

// A new node of the kind of a level.
std::unique_ptr<CTreeItem> MakeTreeNode(int level);

} // namespace varnel
