#pragma once
// Names and folders of archive files, and the size of a file on disk, as the control panel
// composes them for the archive writer and the replay progress.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct TimeStamp;

// An archive file name is built in a buffer of 100 characters: at most 99 characters, which
// leaves a tag of at most 79 beside the 15 characters of date and time and ".raa".
inline constexpr std::size_t ARCHIVE_NAME_BUFFER_SIZE = 100;
inline constexpr std::size_t MAX_FILE_TAG_LENGTH = 79;

// The tag as it may appear in a file name: "/", "\" and control characters become "_" (a tag is
// a name, never a path), and it is cut to 79 characters.
std::string SanitizeFileTag(std::string_view strFileTag);

// "YYYYMMDD_HHMMSS_<tag>.raa", or "YYYYMMDD_HHMMSS.raa" for an empty tag, from the full year,
// month 1..12, day, hour, minute and second of the time stamp. The tag is sanitized as above
// and cut further if unusual time fields would push the name beyond 99 characters.
std::string MakeArchiveName(const TimeStamp& time, std::string_view strFileTag);

// The archive folder of a data and a job folder: data + "\" + job + "\" (composed form).
std::string ComposeArchiveFolderPath(std::string_view strDataFolder, std::string_view strJobFolder);

// The size in bytes of the regular file strPath (composed "C:\..." form or native), 0 when it
// does not exist, is not a regular file or its size cannot be read.
uint64_t GetFileSizeBytes(const std::string& strPath);
