#pragma once

#include <QIcon>
#include <QImage>

#include <vector>

namespace varnel {

inline constexpr int kTreePictureSize = 16;

// The strip of the device tree's eight 16 x 16 pictures, one per node level, on white.
QImage TreePictureStrip();

// The strip cut into pictures, white made transparent (the tree view's image list).
std::vector<QIcon> TreeImageList(const QImage& strip);

} // namespace varnel
