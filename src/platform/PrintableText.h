#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varnel {

// Text from outside the program (a device's strings, a ledger's fields, a control line, a
// user's argument) made safe to show on a terminal: control characters (C0, DEL and the C1
// range), and bytes that are not UTF-8, become escapes ("\n", "\t", "\x1b"), so that nothing
// the text holds moves the cursor, clears the screen or sets the window title. Other UTF-8
// characters stay as they are.
std::string Printable(std::string_view text);
// The same for text of several lines: line ends and tabs stay.
std::string PrintableLines(std::string_view text);
// Printable, and only its first 'keep' bytes when it is longer, marked as cut ("[... N bytes in
// all]"), so that a message never repeats a long input whole. 'inAll', when larger, is the length
// of the whole of which 'text' is the start.
std::string ShortQuote(std::string_view text, std::size_t keep = 80, std::size_t inAll = 0);

} // namespace varnel
