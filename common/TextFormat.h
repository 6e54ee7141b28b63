#pragma once
// printf-style formatting into a std::string, for log lines and labels. The format is always a
// literal of the program (checked by the compiler); texts from outside go in as "%s" arguments.

#include <string>

// Texts longer than 1023 characters are cut.
__attribute__((format(printf, 1, 2))) std::string FormatText(const char* pchFormat, ...);
