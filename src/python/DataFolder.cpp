/*
 * Keeps one folder path for the whole process behind a mutex and builds the shipped loader's path
 * from it at each call.
 */
#include "python/DataFolder.h"

#include <mutex>

namespace varnel::python {
namespace {

std::mutex folderMutex;
std::string dataFolder; // guarded by folderMutex

} // namespace

void SetDataFolder(const std::string& folder)
{
    std::lock_guard lock(folderMutex);
    dataFolder = folder;
}

std::string DataFolder()
{
    std::lock_guard lock(folderMutex);
    return dataFolder;
}

std::string ShippedLoader()
{
    return DataFolder() + "/ExtLoad.bix";
}

} // namespace varnel::python
