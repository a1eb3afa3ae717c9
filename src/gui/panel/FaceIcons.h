#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace varnel {

// The main toolbar's buttons are 16 x 15.
inline constexpr QSize kMainButtonSize{16, 15};

// Command bar buttons carry their face as text in the application font at its normal size,
// on a raised plate while the button is enabled and in grey without one while it is not.
// The size (in device-independent pixels) fits the text: at least 40 x 15.
QSize TextFaceSize(const QString& face);
// The picture of one face; depends on nothing but its arguments (and the application font,
// fixed for the run), so pictures can be kept and shared.
QPixmap DrawTextFace(const QString& face, bool enabled, qreal devicePixelRatio);
// Both states at ratios 1 and 2.
QIcon TextFaceIcon(const QString& face);

// The main toolbar's pictures, drawn here at ratios 1 and 2: Save, Cut, Copy, Paste, Print and About.
QIcon MainToolbarIcon(unsigned commandId);

} // namespace varnel
