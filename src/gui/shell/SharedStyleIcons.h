#pragma once

namespace varnel {

// Makes the application's style hand out each of its standard icons (tool bar extension
// arrows, dock and sub-window title buttons) from one copy per process. The style itself
// decodes its pictures again for every widget that asks, and each control panel window has a
// dozen such widgets. Looks the same: the style underneath is unchanged. Call on the
// user-interface thread once the application object exists; calling again changes nothing.
void ShareStyleIcons();

} // namespace varnel
