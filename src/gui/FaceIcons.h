#pragma once

#include <QIcon>
#include <QSize>
#include <QString>

namespace varnel {

// Command bar buttons carry their face as text drawn in a 40 x 15 image.
inline constexpr QSize kFaceSize{40, 15};
// The main toolbar's buttons are 16 x 15.
inline constexpr QSize kMainButtonSize{16, 15};

QIcon TextFaceIcon(const QString& face);

// The main toolbar's pictures, drawn here: Save, Cut, Copy, Paste, Print and About.
QIcon MainToolbarIcon(unsigned commandId);

} // namespace varnel
