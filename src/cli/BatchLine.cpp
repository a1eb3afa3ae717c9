/*
 * Splits a batch line into words by shell-like quoting rules, without expanding anything. One
 * index moves through the line, and each branch leaves it just past what it consumed.
 */
#include "cli/BatchLine.h"

namespace varnel::cli {
namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool EscapableInDoubleQuotes(char c)
{
    return c == '"' || c == '\\' || c == '$' || c == '`';
}

} // namespace

// On failure the words finished before the error stay in the list, so use it only after a true
// result.
bool SplitBatchLine(std::string_view line, std::vector<std::string>& words, std::string& error)
{
    words.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        if (IsBlank(line[i])) {
            ++i;
            continue;
        }
        // A # starts a comment only where a word would begin: a#b is one word.
        if (line[i] == '#')
            break;
        // Adjacent pieces join, so a'b c'd gives "ab cd". A pair of quotes with nothing between
        // them still makes an empty word.
        std::string word;
        while (i < line.size() && !IsBlank(line[i])) {
            const char c = line[i++];
            if (c == '\\') {
                if (i == line.size()) {
                    error = "the line ends in a backslash";
                    return false;
                }
                word += line[i++];
            } else if (c == '\'') {
                const std::size_t close = line.find('\'', i);
                if (close == std::string_view::npos) {
                    error = "a ' quote is not closed";
                    return false;
                }
                word.append(line.substr(i, close - i));
                i = close + 1;
            } else if (c == '"') {
                while (i < line.size() && line[i] != '"') {
                    // Before any other character the backslash stays: "\$" gives $, but "\n" keeps
                    // both characters.
                    if (line[i] == '\\' && i + 1 < line.size() && EscapableInDoubleQuotes(line[i + 1]))
                        ++i;
                    word += line[i++];
                }
                // The loop stops at the closing quote or at the end of the line; only the latter
                // is an error.
                if (i == line.size()) {
                    error = "a \" quote is not closed";
                    return false;
                }
                ++i;
            } else {
                word += c;
            }
        }
        words.push_back(std::move(word));
    }
    return true;
}

} // namespace varnel::cli
