#pragma once

#include <QIcon>
#include <QString>

namespace varnel {

// The face of a command bar button, drawn by TextFaceIcon the first time a face is asked for
// and shared by every window's buttons after that: each control panel window has the same
// forty faces. Kept for the life of the application object; user-interface thread only.
QIcon SharedTextFace(const QString& face);

} // namespace varnel
