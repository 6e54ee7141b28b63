#include "app/StatusLog.h"

#include "common/Constants.h"
#include "common/NativePath.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

namespace
{

// A message is a NUL-terminated text to its callers: anything behind an embedded NUL is not part
// of it.
std::string_view UpToNul(std::string_view strText)
{
    const size_t nNul = strText.find('\0');
    return nNul == std::string_view::npos ? strText : strText.substr(0, nNul);
}

// Copies as much of strText as fits behind nUsed characters of a buffer of nCapacity bytes
// (terminator included); returns the new length.
size_t AppendBounded(char* pchTarget, size_t nCapacity, size_t nUsed, std::string_view strText)
{
    const size_t nCount = std::min(strText.size(), nCapacity - 1 - nUsed);
    std::memcpy(pchTarget + nUsed, strText.data(), nCount);
    pchTarget[nUsed + nCount] = '\0';
    return nUsed + nCount;
}

// A head's text with every control character made visible: newline, carriage return and tab as
// the two characters \n, \r and \t, any other control byte as \xNN. So a head can neither
// forge a log line of its own nor write raw escape or backspace bytes into the window or file.
std::string VisibleHeadText(std::string_view strText)
{
    std::string strVisible;
    strVisible.reserve(strText.size());
    for (const char ch : strText)
    {
        const auto nByte = static_cast<unsigned char>(ch);
        if (ch == '\n')
            strVisible += "\\n";
        else if (ch == '\r')
            strVisible += "\\r";
        else if (ch == '\t')
            strVisible += "\\t";
        else if (nByte < 0x20 || nByte == 0x7F)
        {
            char szHex[5];
            std::snprintf(szHex, sizeof(szHex), "\\x%02X", static_cast<unsigned>(nByte));
            strVisible += szHex;
        }
        else
            strVisible += ch;
    }
    return strVisible;
}

} // namespace

StatusLog::LocalTime StatusLog::ReadLocalClock()
{
    const std::time_t tNow = std::time(nullptr);
    std::tm local{};
    localtime_r(&tNow, &local);
    LocalTime time;
    time.nYear = local.tm_year + 1900;
    time.nMonth = local.tm_mon + 1;
    time.nDay = local.tm_mday;
    time.nHour = local.tm_hour;
    time.nMinute = local.tm_min;
    time.nSecond = local.tm_sec;
    return time;
}

StatusLog::StatusLog() : StatusLog(NativePath(LOG_FILE_PATH)) {}

StatusLog::StatusLog(std::string strLogPathPrefix, Clock clock)
    : m_strLogPathPrefix(std::move(strLogPathPrefix)), m_clock(std::move(clock))
{
    std::fill(std::begin(slotFree), std::end(slotFree), uint8_t{1});
    if (!m_clock)
        m_clock = &StatusLog::ReadLocalClock;
}

void StatusLog::LogMessage(std::string_view strMessage, int nLevel)
{
    QueueMessage(nLevel > 2 ? "GUI: " : "Sensor: ", strMessage, nLevel);
}

void StatusLog::LogHeadMessage(std::string_view strMessage, int nHead)
{
    char szPrefix[32];
    std::snprintf(szPrefix, sizeof(szPrefix), "Head %d: ", nHead);
    QueueMessage(szPrefix, VisibleHeadText(UpToNul(strMessage)), nHead == 1 ? 6 : 7);
}

void StatusLog::LogToFile(std::string_view strMessage)
{
    SemaphoreLock guard(lock);
    AppendToFile(UpToNul(strMessage));
}

void StatusLog::QueueMessage(std::string_view strPrefix, std::string_view strMessage, int nLevel)
{
    SemaphoreLock guard(lock);
    const int nSlot = writeIndex.nIndex;
    if (slotFree[nSlot] == 0)
        return; // ring full: dropped from window and file alike

    // Cut to the slot: a prefixed text keeps its first 254 characters.
    char* pchSlot = messages[nSlot];
    const size_t nPrefix = AppendBounded(pchSlot, SLOT_SIZE, 0, strPrefix);
    const size_t nLength = AppendBounded(pchSlot, SLOT_SIZE, nPrefix, UpToNul(strMessage));
    // One byte per level; levels outside a byte keep their colour (black) when stored.
    slotLevel[nSlot] = static_cast<uint8_t>(std::clamp(nLevel, 0, 255));

    AppendToFile(std::string_view(pchSlot, nLength));

    slotFree[nSlot] = 0;
    writeIndex.Advance();
}

void StatusLog::AppendToFile(std::string_view strText)
{
    m_time = m_clock();
    if (strText.size() > FILE_TEXT_LIMIT)
        strText = strText.substr(0, FILE_TEXT_LIMIT - 1);

    // The text goes in as an argument with an explicit length: it is never a format.
    std::snprintf(line, sizeof(line), "%04d%02d%02d::%02d%02d%02d: %.*s", m_time.nYear,
                  m_time.nMonth, m_time.nDay, m_time.nHour, m_time.nMinute, m_time.nSecond,
                  static_cast<int>(strText.size()), strText.data());

    // The path is rebuilt from the same clock reading on every write, so the first line after
    // local midnight starts the new day's file. It is not cut to a fixed length: a cut path
    // would name another file.
    char szDate[32];
    std::snprintf(szDate, sizeof(szDate), "_%04d_%02d_%02d.txt", m_time.nYear, m_time.nMonth,
                  m_time.nDay);
    logFileName = m_strLogPathPrefix + szDate;

    // Only ever appended to; a missing folder is not created and the line is lost silently.
    if (std::FILE* pFile = std::fopen(logFileName.c_str(), "a"))
    {
        std::fputs(line, pFile);
        std::fputc('\n', pFile);
        std::fclose(pFile);
    }
}

bool StatusLog::IsMessagePending()
{
    SemaphoreLock guard(lock);
    return slotFree[readIndex.nIndex] == 0;
}

bool StatusLog::GetNextMessage(char* pchMessage, size_t nBufferSize, int& nLevel)
{
    if (pchMessage == nullptr || nBufferSize == 0)
        return false;
    SemaphoreLock guard(lock);
    const int nSlot = readIndex.nIndex;
    // Reading a free slot would move the read position past the write position and put the
    // ring out of order for good.
    if (slotFree[nSlot] != 0)
        return false;
    const char* pchSlot = messages[nSlot];
    AppendBounded(pchMessage, std::min(nBufferSize, SLOT_SIZE), 0,
                  std::string_view(pchSlot, strnlen(pchSlot, SLOT_SIZE - 1)));
    nLevel = slotLevel[nSlot];
    slotFree[nSlot] = 1;
    readIndex.Advance();
    return true;
}

bool StatusLog::GetNextMessage(std::string& strMessage, int& nLevel)
{
    char szMessage[SLOT_SIZE];
    if (!GetNextMessage(szMessage, sizeof(szMessage), nLevel))
        return false;
    strMessage = szMessage;
    return true;
}

uint32_t StatusLog::GetLevelColor(int nLevel)
{
    switch (nLevel)
    {
    case 4:
        return 0x0080FF; // orange
    case 5:
        return 0x0000FF; // red
    case 6:
        return 0xF54564; // blue, head 1
    case 7:
        return 0x4FA023; // green, head 2
    default:
        return 0; // black
    }
}

std::string StatusLog::GetLogFileName()
{
    SemaphoreLock guard(lock);
    return logFileName;
}
