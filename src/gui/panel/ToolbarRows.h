#pragma once

#include <vector>

class QToolBar;

namespace varnel {

// The rows a window's toolbars take, in their order: each goes into the first row that still
// has room for its full width, so that in a window `width` wide no control starts out behind a
// bar's overflow mark. A bar wider than the window gets a row of its own.
std::vector<std::vector<QToolBar*>> BarRows(const std::vector<QToolBar*>& toolbars, int width);

// A bar too narrow for its controls shows the rest in a pop-up under its overflow mark; Escape
// closes that pop-up again, wherever the keyboard focus is in the window.
void CloseOverflowOnEscape(QToolBar& toolbar);

} // namespace varnel
