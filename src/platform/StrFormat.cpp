/*
 * Formats in two passes: the first only measures, the second fills a string of exactly that
 * length.
 */
#include "platform/StrFormat.h"

#include <cstdio>

namespace varnel {

std::string StrFormatV(const char* format, va_list args)
{
    va_list probe;
    // Measuring uses up the list it is given, so it gets a copy.
    va_copy(probe, args);
    const int needed = std::vsnprintf(nullptr, 0, format, probe);
    va_end(probe);
    if (needed <= 0)
        return {};
    std::string text(static_cast<size_t>(needed), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

std::string StrFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = StrFormatV(format, args);
    va_end(args);
    return text;
}

} // namespace varnel
