#pragma once
// Turns the program's composed "C:\..." paths into native file system paths, and either kind into
// the form a person reads.

#include <string>

// Drive "C:" (any case) stands for the user's home directory ($HOME) and "\" separates folders.
// A path without a drive keeps its text with "\" turned into "/".
std::string NativePath(const std::string& strComposed);

// The user's home directory: $HOME, or the password database entry when HOME is unset.
std::string HomeDirectory();

// The path as a person reads it: native, with the home directory shown as "~"
// ("C:\Data\Job\a.raa" -> "~/Data/Job/a.raa"). Composed and native paths alike; a path outside
// the home directory is shown in full; empty stays empty.
std::string ShownPath(const std::string& strPath);
