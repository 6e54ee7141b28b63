/*
 * Expands a printf format into a 1024-byte stack buffer and returns it as a string, empty when
 * vsnprintf fails.
 */
#include "common/TextFormat.h"

#include <cstdarg>
#include <cstdio>

std::string FormatText(const char* pchFormat, ...)
{
    char pchBuffer[1024];
    va_list args;
    va_start(args, pchFormat);
    const int nLength = std::vsnprintf(pchBuffer, sizeof(pchBuffer), pchFormat, args);
    va_end(args);
    if (nLength < 0)
        return std::string();
    return std::string(pchBuffer);
}
