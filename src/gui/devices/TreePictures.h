#pragma once

#include <QIcon>
#include <QImage>

#include <cstddef>
#include <string>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

namespace varnel {

inline constexpr int kTreePictureSize = 16;

// The strip of the device tree's eight 16 x 16 pictures, one per node level, on white.
QImage TreePictureStrip();

// The strip cut into pictures, white made transparent (the tree view's image list).
std::vector<QIcon> TreeImageList(const QImage& strip);

// A tree widget as both device windows show one: one column, no header, the 16 x 16 pictures.
void ShowAsDeviceTree(QTreeWidget& tree);

// A node of a device tree: its label and the picture of its level (none for a level past the
// list's end), below 'parent'.
QTreeWidgetItem* AddTreeNode(QTreeWidgetItem* parent, const std::string& label, std::size_t level,
                             const std::vector<QIcon>& pictures);

} // namespace varnel
