/*
 * Sorts firmware files into kinds by searching the path text, without opening the file.
 */
#include "firmware/FirmwareFileKind.h"

#include <algorithm>

namespace varnel {
namespace {

// ASCII only: a locale must not change which files count as HEX.
char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ContainsNoCase(std::string_view text, std::string_view lowerNeedle)
{
    // Only the text is folded, so the needle must already be lower case. A match may lie anywhere:
    // "a.HEX.bak" counts as HEX.
    const auto hit = std::search(text.begin(), text.end(), lowerNeedle.begin(), lowerNeedle.end(),
                                 [](char a, char b) { return LowerAscii(a) == b; });
    return hit != text.end();
}

} // namespace

FirmwareFileKind FirmwareFileKindOf(std::string_view path)
{
    if (ContainsNoCase(path, ".hex"))
        return FirmwareFileKind::IntelHex;
    if (ContainsNoCase(path, ".bix"))
        return FirmwareFileKind::RawImage;
    return FirmwareFileKind::Neither;
}

} // namespace varnel
