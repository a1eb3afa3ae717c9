/*
 * Makes text fit for a terminal by copying whole, printable UTF-8 characters and escaping the
 * other bytes one at a time. Printable and PrintableLines differ only in whether line feeds and
 * tabs pass through. ShortQuote cuts the raw text first and escapes it afterwards, so the cut
 * cannot split an escape.
 */
#include "platform/PrintableText.h"

#include "platform/StrFormat.h"

#include <algorithm>

namespace varnel {
namespace {

// The length of the UTF-8 character that starts at 'at' when it is whole and no control
// character; 0 for a byte to escape.
std::size_t ShownCharacter(std::string_view text, std::size_t at)
{
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte < 0x7F)
        return 1;
    std::size_t length = 0;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they get no length.
    if ((byte & 0xE0) == 0xC0 && byte >= 0xC2)
        length = 2;
    else if ((byte & 0xF0) == 0xE0)
        length = 3;
    else if ((byte & 0xF8) == 0xF0 && byte <= 0xF4)
        length = 4;
    if (length == 0 || at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
            return 0;
    const auto second = static_cast<unsigned char>(text[at + 1]);
    if (byte == 0xC2 && second < 0xA0)
        return 0; // U+0080..U+009F, the C1 controls
    if ((byte == 0xE0 && second < 0xA0) || (byte == 0xF0 && second < 0x90) || (byte == 0xF4 && second >= 0x90) ||
        (byte == 0xED && second >= 0xA0))
        return 0; // overlong forms, surrogates and numbers past U+10FFFF
    return length;
}

std::string Escaped(std::string_view text, bool keepLines)
{
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (const std::size_t length = ShownCharacter(text, at)) {
            shown.append(text.substr(at, length));
            at += length;
            continue;
        }
        // A broken sequence costs one escape per byte: E2 82 before "A" gives "\xe2\x82A".
        if (keepLines && (c == '\n' || c == '\t'))
            shown += c;
        else if (c == '\n')
            shown += "\\n";
        else if (c == '\t')
            shown += "\\t";
        else if (c == '\r')
            shown += "\\r";
        else if (c == '\0')
            shown += "\\0";
        else
            shown += StrFormat("\\x%02x", static_cast<unsigned char>(c));
        ++at;
    }
    return shown;
}

} // namespace

std::string Printable(std::string_view text)
{
    return Escaped(text, false);
}

std::string PrintableLines(std::string_view text)
{
    return Escaped(text, true);
}

std::string ShortQuote(std::string_view text, std::size_t keep, std::size_t inAll)
{
    // A count smaller than the text, such as the default 0, is raised to the text's own length.
    inAll = std::max(inAll, text.size());
    if (inAll <= keep)
        return Printable(text);
    keep = std::min(keep, text.size());
    std::size_t cut = keep;
    // With keep 80 and a two-byte character at bytes 79 and 80, text[80] is a continuation byte,
    // so the cut moves back to 79.
    while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut; // not inside a character
    return Printable(text.substr(0, cut)) + "[... " + std::to_string(inAll) + " bytes in all]";
}

} // namespace varnel
