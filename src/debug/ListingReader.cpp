#include "debug/ListingReader.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace varnel::debug {

namespace {

// as31 writes the address and up to four bytes in the first columns and the source text after.
constexpr std::size_t kTextColumn = 19;

struct ListingEntry {
    std::optional<std::uint16_t> address; // of its first byte
    bool hasBytes = false;
    std::string text;
    int listingLine = 0; // of its text
};

// The listing's entries, one per source line; lines carrying only the further bytes of a long
// data line are folded into the entry they belong to.
std::vector<ListingEntry> ReadEntries(std::istream& in)
{
    static const std::regex kAddress(R"(^([0-9A-Fa-f]{4}):)");
    static const std::regex kBytes(R"((^|\s)[0-9A-Fa-f]{2}(\s|$))");
    std::vector<ListingEntry> entries;
    ListingEntry pending;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string prefix = line.substr(0, std::min(line.size(), kTextColumn));
        std::string text = line.size() > kTextColumn ? line.substr(kTextColumn) : std::string();
        std::smatch match;
        std::string bytes = prefix;
        if (std::regex_search(prefix, match, kAddress)) {
            if (!pending.address)
                pending.address = static_cast<std::uint16_t>(std::stoul(match[1], nullptr, 16));
            bytes = prefix.substr(5);
        }
        if (std::regex_search(bytes, kBytes))
            pending.hasBytes = true;
        const bool blank = std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
        if (blank && pending.hasBytes)
            continue; // more bytes of the line to come
        pending.text = std::move(text);
        pending.listingLine = number;
        entries.push_back(std::move(pending));
        pending = {};
    }
    return entries;
}

std::string WithoutSpaces(const std::string& text)
{
    std::string result;
    for (unsigned char c : text)
        if (!std::isspace(c))
            result += static_cast<char>(c);
    return result;
}

struct SourceRef {
    std::filesystem::path file;
    int line = 0;
};

// The source lines in the order as31 lists them: an include line is replaced by the included
// file's lines. Empty when a file cannot be read.
bool ExpandSource(const std::filesystem::path& file, std::vector<SourceRef>& lines, std::vector<std::string>& texts,
                  int depth = 0)
{
    static const std::regex kInclude(R"(^\s*(?:[A-Za-z_][A-Za-z0-9_]*:)?\s*\.inc\s+(\S+))");
    std::ifstream in(file);
    if (!in || depth > 16)
        return false;
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        std::smatch match;
        if (std::regex_search(text, match, kInclude)) {
            if (!ExpandSource(file.parent_path() / match[1].str(), lines, texts, depth + 1))
                return false;
            continue;
        }
        lines.push_back({file, number});
        texts.push_back(std::move(text));
    }
    return true;
}

// The source line of each entry, when the sources match the listing line by line.
std::optional<std::vector<SourceLine>> MatchSource(const std::filesystem::path& source,
                                                   const std::vector<ListingEntry>& entries)
{
    std::vector<SourceRef> lines;
    std::vector<std::string> texts;
    if (!ExpandSource(source, lines, texts) || lines.size() != entries.size())
        return std::nullopt;
    std::vector<SourceLine> matched;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The listing expands tabs and cuts long lines.
        const std::string listed = WithoutSpaces(entries[i].text);
        if (WithoutSpaces(texts[i]).compare(0, listed.size(), listed) != 0)
            return std::nullopt;
        matched.push_back({lines[i].file.filename().string(), lines[i].line});
    }
    return matched;
}

std::optional<std::string> LabelOf(const std::string& text)
{
    static const std::regex kLabel(R"(^\s*([A-Za-z_][A-Za-z0-9_]*):)");
    std::smatch match;
    if (std::regex_search(text, match, kLabel))
        return match[1].str();
    return std::nullopt;
}

} // namespace

ListingReport ReadAs31Listing(const std::filesystem::path& listing, SymbolTable& table)
{
    ListingReport report;
    std::ifstream in(listing);
    if (!in)
        return report;
    report.read = true;
    const std::vector<ListingEntry> entries = ReadEntries(in);
    std::filesystem::path source = listing;
    source.replace_extension(".asm");
    const auto matched = MatchSource(source, entries);
    report.fromSource = matched.has_value();

    const std::string module = listing.stem().string();
    std::vector<Function> labels;
    std::vector<std::string> waiting; // labels on lines without code, placed at the next code
    std::uint16_t lastCode = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ListingEntry& entry = entries[i];
        if (auto label = LabelOf(entry.text))
            waiting.push_back(*label);
        if (!entry.hasBytes || !entry.address)
            continue;
        const SourceLine line = matched ? (*matched)[i] : SourceLine{listing.filename().string(), entry.listingLine};
        table.AddLine(line, *entry.address, true);
        ++report.codeLines;
        lastCode = *entry.address;
        for (std::string& name : waiting)
            labels.push_back({std::move(name), module, false, *entry.address, *entry.address, {}});
        waiting.clear();
    }
    // A label reaches to the next one at a higher address, the last one to the last code line.
    std::stable_sort(labels.begin(), labels.end(), [](const Function& a, const Function& b) { return a.low < b.low; });
    for (std::size_t i = 0; i < labels.size(); ++i) {
        std::uint16_t high = lastCode;
        for (std::size_t next = i + 1; next < labels.size(); ++next)
            if (labels[next].low > labels[i].low) {
                high = static_cast<std::uint16_t>(labels[next].low - 1);
                break;
            }
        labels[i].high = std::max(labels[i].low, high);
        table.AddFunction(std::move(labels[i]));
    }
    return report;
}

} // namespace varnel::debug
