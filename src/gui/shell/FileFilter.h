#pragma once

#include <QString>

#include <string>

namespace varnel {

// A filter written as "Name (*.ext)|*.ext|Other|*.a;*.b||" as a Qt file-dialog filter
// ("Name (*.ext);;Other (*.a *.b)"). "*.*" means every file, as it does on Linux.
QString QtFileFilter(const std::string& filter);

} // namespace varnel
