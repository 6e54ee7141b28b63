/*
 * Builds the name and the folder text of an archive file and reads the size of a file on disk.
 * MakeArchiveName formats the time stamp first, then passes the tag through SanitizeFileTag and
 * gives it whatever room the stamp and the extension leave. No state is kept between calls, and
 * only GetFileSizeBytes touches the file system, converting its path with NativePath first.
 */
#include "app/ArchiveNaming.h"

#include "common/NativePath.h"
#include "protocol/TimeStamp.h"

#include <sys/stat.h>

#include <cstdio>

std::string SanitizeFileTag(std::string_view strFileTag)
{
    std::string strTag(strFileTag.substr(0, MAX_FILE_TAG_LENGTH));
    for (char& ch : strTag)
    {
        // The unsigned value keeps bytes from 0x80 up out of the control character test, which
        // they would meet as negative numbers where char is signed.
        const unsigned char uch = static_cast<unsigned char>(ch);
        if (ch == '/' || ch == '\\' || uch < 0x20 || uch == 0x7F)
        {
            ch = '_';
        }
    }
    return strTag;
}

std::string MakeArchiveName(const TimeStamp& time, std::string_view strFileTag)
{
    char pchStamp[ARCHIVE_NAME_BUFFER_SIZE] = {};
    const int nStampLength = std::snprintf(pchStamp, sizeof(pchStamp), "%04d%02d%02d_%02d%02d%02d",
                                           time.GetFullYear(), time.GetMonth(), time.GetDay(),
                                           time.GetHour(), time.GetMinute(), time.GetSecond());
    std::string strName(pchStamp, static_cast<std::size_t>(nStampLength > 0 ? nStampLength : 0));

    std::string strTag = SanitizeFileTag(strFileTag);
    // "_" + tag + ".raa" must fit behind the stamp within 99 characters.
    const std::size_t nRoom = ARCHIVE_NAME_BUFFER_SIZE - 1;
    // With the usual 15-character stamp this is 20, which leaves 99 - 20 = 79 characters for the
    // tag.
    const std::size_t nFixed = strName.size() + 1 + 4;
    if (nFixed >= nRoom)
    {
        strTag.clear();
    }
    else if (strTag.size() > nRoom - nFixed)
    {
        strTag.resize(nRoom - nFixed);
    }
    if (!strTag.empty())
    {
        strName += '_';
        strName += strTag;
    }
    strName += ".raa";
    return strName;
}

std::string ComposeArchiveFolderPath(std::string_view strDataFolder, std::string_view strJobFolder)
{
    std::string strPath(strDataFolder);
    strPath += '\\';
    strPath += strJobFolder;
    strPath += '\\';
    return strPath;
}

uint64_t GetFileSizeBytes(const std::string& strPath)
{
    if (strPath.empty())
    {
        return 0;
    }
    struct stat info
    {
    };
    if (::stat(NativePath(strPath).c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size < 0)
    {
        return 0;
    }
    return static_cast<uint64_t>(info.st_size);
}
