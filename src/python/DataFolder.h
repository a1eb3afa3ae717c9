#pragma once

#include <string>

namespace varnel::python {

// The folder of the firmware that comes with Varnel (the loader among it); the package sets
// it when it is imported, as the installed or the built tree lays it out.
void SetDataFolder(const std::string& folder);
std::string DataFolder();

// The loader firmware in that folder.
std::string ShippedLoader();

} // namespace varnel::python
