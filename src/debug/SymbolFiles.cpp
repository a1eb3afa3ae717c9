/*
 * Picks the reader by file extension and fills a symbol table with it.
 */
#include "debug/SymbolFiles.h"

#include "debug/CdbReader.h"
#include "debug/ListingReader.h"

#include <fstream>

namespace varnel::debug {

std::optional<LoadedSymbols> LoadSymbols(const std::filesystem::path& file)
{
    LoadedSymbols loaded;
    loaded.file = file;
    // The comparison is case-sensitive, so a file ending in ".CDB" goes to the listing reader.
    if (file.extension() == ".cdb") {
        std::ifstream in(file);
        if (!in)
            return std::nullopt;
        ReadCdb(in, loaded.table);
        return loaded;
    }
    if (!ReadAs31Listing(file, loaded.table).read)
        return std::nullopt;
    return loaded;
}

std::optional<LoadedSymbols> LoadSymbolsBeside(const std::filesystem::path& firmware)
{
    for (const char* extension : {".cdb", ".lst"}) {
        std::filesystem::path candidate = firmware;
        candidate.replace_extension(extension);
        std::error_code error;
        // The error code overload keeps a failed file check from throwing. The first existing
        // candidate decides: if it cannot be read, the next extension is not tried.
        if (candidate != firmware && std::filesystem::is_regular_file(candidate, error))
            return LoadSymbols(candidate);
    }
    return std::nullopt;
}

} // namespace varnel::debug
