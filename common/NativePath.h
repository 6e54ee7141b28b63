#pragma once
// Turns the program's composed "C:\..." paths into native file system paths.

#include <string>

// Drive "C:" (any case) stands for the user's home directory ($HOME) and "\" separates folders.
// A path without a drive keeps its text with "\" turned into "/".
std::string NativePath(const std::string& strComposed);

// The user's home directory: $HOME, or the password database entry when HOME is unset.
std::string HomeDirectory();
