#pragma once

#include <cstdarg>
#include <string>

namespace varnel {

// printf-style formatting into a string of any length. Formats are always literals.
std::string StrFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string StrFormatV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

} // namespace varnel
