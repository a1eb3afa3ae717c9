#include "gui/shell/GuiResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must stand outside any namespace.
static void InitVarnelResources()
{
    Q_INIT_RESOURCE(varnel);
}

namespace varnel {

void InitGuiResources()
{
    static const bool done = [] {
        InitVarnelResources();
        return true;
    }();
    (void)done;
}

} // namespace varnel
