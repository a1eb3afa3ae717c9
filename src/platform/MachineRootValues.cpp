/*
 * Writes a key's name and value pairs as lines of text and reads them back. FormatValues escapes
 * both halves, so a raw line feed only ends a line and the first raw "=" only parts the name from
 * the value. ParseValues relies on this: it cuts the lines first and undoes the escapes inside
 * each one afterwards.
 */
#include "platform/MachineRootValues.h"

namespace varnel::machine_root {
namespace {

void Escape(std::string_view text, std::string& out)
{
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '=': out += "\\="; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\0': out += "\\0"; break;
        default: out += c;
        }
    }
}

char Unescaped(char c)
{
    switch (c) {
    case 'n': return '\n';
    case 'r': return '\r';
    case '0': return '\0';
    default: return c; // "\\" and "\=" stand for themselves
    }
}

} // namespace

ValueList ParseValues(std::string_view text)
{
    ValueList values;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;

        std::string name, value;
        std::string* field = &name;
        bool sawEquals = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            // A backslash takes the next character along, so an escaped "=" does not part the
            // line: "a\=b=c" gives the name "a=b" and the value "c". A backslash at the very end
            // of a line stays as it is.
            if (line[i] == '\\' && i + 1 < line.size()) {
                *field += Unescaped(line[++i]);
            } else if (line[i] == '=' && !sawEquals) {
                sawEquals = true;
                field = &value;
            } else {
                *field += line[i];
            }
        }
        if (sawEquals) // a line without "=" is no value (a hand edit gone wrong)
            values.emplace_back(std::move(name), std::move(value));
    }
    return values;
}

std::string FormatValues(const ValueList& values)
{
    std::string text;
    for (const auto& [name, value] : values) {
        Escape(name, text);
        text += '=';
        Escape(value, text);
        text += '\n';
    }
    return text;
}

} // namespace varnel::machine_root
