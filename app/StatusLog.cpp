#include "app/StatusLog.h"

#include "common/ConsoleTexts.h"
#include "common/Constants.h"
#include "common/NativePath.h"
#include "transport/LogLevel.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <string>
#include <unistd.h>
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

void AppendEscape(std::string& strTarget, const char* pchFormat, unsigned nValue)
{
    char szEscape[16];
    std::snprintf(szEscape, sizeof(szEscape), pchFormat, nValue);
    strTarget += szEscape;
}

// The length of the UTF-8 sequence at the start of strText and its code point; 0 when the bytes
// there are no well-formed sequence (overlong forms and surrogates included).
size_t DecodeUtf8(std::string_view strText, uint32_t& nCodePoint)
{
    const auto nLead = static_cast<unsigned char>(strText[0]);
    size_t nLength = 0;
    uint32_t nMinimum = 0;
    if (nLead >= 0xC2 && nLead <= 0xDF)
    {
        nLength = 2;
        nCodePoint = nLead & 0x1Fu;
        nMinimum = 0x80;
    }
    else if (nLead >= 0xE0 && nLead <= 0xEF)
    {
        nLength = 3;
        nCodePoint = nLead & 0x0Fu;
        nMinimum = 0x800;
    }
    else if (nLead >= 0xF0 && nLead <= 0xF4)
    {
        nLength = 4;
        nCodePoint = nLead & 0x07u;
        nMinimum = 0x10000;
    }
    else
        return 0;
    if (strText.size() < nLength)
        return 0;
    for (size_t i = 1; i < nLength; ++i)
    {
        const auto nByte = static_cast<unsigned char>(strText[i]);
        if ((nByte & 0xC0u) != 0x80u)
            return 0;
        nCodePoint = (nCodePoint << 6) | (nByte & 0x3Fu);
    }
    if (nCodePoint < nMinimum || nCodePoint > 0x10FFFF ||
        (nCodePoint >= 0xD800 && nCodePoint <= 0xDFFF))
        return 0;
    return nLength;
}

// Code points that end a line or change how the text around them is drawn: the C1 controls
// (U+0085 is a line end to many tools), the line and paragraph separators, the direction
// marks, embeddings, overrides and isolates, the zero-width characters and the byte order mark.
bool IsInvisibleCodePoint(uint32_t nCodePoint)
{
    return (nCodePoint >= 0x80 && nCodePoint <= 0x9F) || nCodePoint == 0x061C ||
           (nCodePoint >= 0x200B && nCodePoint <= 0x200F) ||
           (nCodePoint >= 0x2028 && nCodePoint <= 0x202E) ||
           (nCodePoint >= 0x2060 && nCodePoint <= 0x2069) || nCodePoint == 0xFEFF;
}

// A head's text with every control character made visible: newline, carriage return and tab as
// the two characters \n, \r and \t, any other control byte as \xNN, the invisible code points
// above as \uNNNN, and a byte that is not part of a UTF-8 character as \xNN. So a head can
// neither forge a log line of its own nor write raw escape, backspace, line-separator or
// direction-override characters into the window or file.
std::string VisibleHeadText(std::string_view strText)
{
    std::string strVisible;
    strVisible.reserve(strText.size());
    size_t i = 0;
    while (i < strText.size())
    {
        const char ch = strText[i];
        const auto nByte = static_cast<unsigned char>(ch);
        if (ch == '\n')
            strVisible += "\\n";
        else if (ch == '\r')
            strVisible += "\\r";
        else if (ch == '\t')
            strVisible += "\\t";
        else if (nByte < 0x20 || nByte == 0x7F)
            AppendEscape(strVisible, "\\x%02X", nByte);
        else if (nByte < 0x80)
            strVisible += ch;
        else
        {
            uint32_t nCodePoint = 0;
            const size_t nLength = DecodeUtf8(strText.substr(i), nCodePoint);
            if (nLength == 0)
                AppendEscape(strVisible, "\\x%02X", nByte);
            else
            {
                if (IsInvisibleCodePoint(nCodePoint))
                    AppendEscape(strVisible, "\\u%04X", nCodePoint);
                else
                    strVisible.append(strText.substr(i, nLength));
                i += nLength;
                continue;
            }
        }
        ++i;
    }
    return strVisible;
}

int HeadSlot(int nHead)
{
    return nHead == 1 || nHead == 2 ? nHead : 0;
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
    : m_ticks(&std::chrono::steady_clock::now), m_strLogPathPrefix(std::move(strLogPathPrefix)),
      m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = &StatusLog::ReadLocalClock;
}

void StatusLog::SetHeadLimit(int nPerInterval, std::chrono::milliseconds interval, Ticks ticks)
{
    SemaphoreLock guard(m_lock);
    m_nHeadPerInterval = std::max(nPerInterval, 1);
    m_headInterval = std::max(interval, std::chrono::milliseconds(1));
    m_ticks = ticks ? std::move(ticks) : Ticks(&std::chrono::steady_clock::now);
}

void StatusLog::LogMessage(std::string_view strMessage, LogLevel level)
{
    SemaphoreLock guard(m_lock);
    QueueMessage(level > LogLevel::Sensor ? texts::GUI_PREFIX : texts::SENSOR_PREFIX, strMessage,
                 level, false);
}

void StatusLog::LogHeadMessage(std::string_view strMessage, int nHead)
{
    char szPrefix[32];
    std::snprintf(szPrefix, sizeof(szPrefix), texts::HEAD_PREFIX_FORMAT, nHead);
    LogLimited(szPrefix, VisibleHeadText(UpToNul(strMessage)),
               nHead == 1 ? LogLevel::Head1 : LogLevel::Head2, nHead, HeadLogKind::Text);
}

void StatusLog::LogFromHead(std::string_view strMessage, LogLevel level, int nHead,
                            HeadLogKind eKind)
{
    LogLimited(level > LogLevel::Sensor ? texts::GUI_PREFIX : texts::SENSOR_PREFIX, strMessage,
               level, nHead, eKind);
}

void StatusLog::LogToFile(std::string_view strMessage)
{
    SemaphoreLock guard(m_lock);
    AppendToFile(UpToNul(strMessage));
}

void StatusLog::LogLimited(std::string_view strPrefix, std::string_view strMessage, LogLevel level,
                           int nHead, HeadLogKind eKind)
{
    SemaphoreLock guard(m_lock);
    const auto now = m_ticks();
    HeadLimitState& state = m_headLimits[HeadSlot(nHead)][static_cast<size_t>(eKind)];
    ReportEnded(state, nHead, eKind, now);
    if (state.nKept == 0 && state.nSuppressed == 0)
        state.intervalStart = now;
    if (state.nKept >= m_nHeadPerInterval ||
        m_nPendingFromHeads >= static_cast<size_t>(MESSAGE_SLOTS))
    {
        ++state.nSuppressed;
        state.level = level;
        return;
    }
    ++state.nKept;
    QueueMessage(strPrefix, strMessage, level, true);
}

void StatusLog::ReportSuppressed()
{
    SemaphoreLock guard(m_lock);
    const auto now = m_ticks();
    for (size_t nSlot = 0; nSlot < m_headLimits.size(); ++nSlot)
        for (size_t nKind = 0; nKind < m_headLimits[nSlot].size(); ++nKind)
            ReportEnded(m_headLimits[nSlot][nKind], static_cast<int>(nSlot),
                        static_cast<HeadLogKind>(nKind), now);
}

void StatusLog::ReportEnded(HeadLimitState& state, int nHead, HeadLogKind eKind,
                            std::chrono::steady_clock::time_point now)
{
    if ((state.nKept == 0 && state.nSuppressed == 0) || now - state.intervalStart < m_headInterval)
        return;
    if (state.nSuppressed > 0)
    {
        // The summary is the console's own line: it is what tells the operator that a head
        // floods, so it is never itself suppressed.
        char szSummary[96];
        std::snprintf(szSummary, sizeof(szSummary), "... %d more like this from head %d",
                      state.nSuppressed, nHead);
        char szPrefix[32];
        if (eKind == HeadLogKind::Text)
            std::snprintf(szPrefix, sizeof(szPrefix), texts::HEAD_PREFIX_FORMAT, nHead);
        else
            std::snprintf(szPrefix, sizeof(szPrefix), "%s",
                          state.level > LogLevel::Sensor ? texts::GUI_PREFIX
                                                         : texts::SENSOR_PREFIX);
        QueueMessage(szPrefix, szSummary, state.level, false);
    }
    // The next interval begins with the next message: a head that logs now and then is never
    // limited, one that floods gets one summary per interval.
    state = HeadLimitState{};
}

void StatusLog::QueueMessage(std::string_view strPrefix, std::string_view strMessage,
                             LogLevel level, bool bFromHead)
{
    // Cut to the slot: a prefixed text keeps its first 254 characters.
    char szSlot[SLOT_SIZE];
    const size_t nPrefix = AppendBounded(szSlot, SLOT_SIZE, 0, strPrefix);
    const size_t nLength = AppendBounded(szSlot, SLOT_SIZE, nPrefix, UpToNul(strMessage));
    const std::string_view strText(szSlot, nLength);
    AppendToFile(strText);
    if (level == LogLevel::Error && m_pErrorStream != nullptr)
        EchoError(strText);
    if (!bFromHead && m_pending.size() >= OWN_BACKLOG_LIMIT)
        return; // kept in the file; a window that never drains must not grow without bound
    m_pending.push_back(Entry{std::string(strText), level, bFromHead});
    if (bFromHead)
        ++m_nPendingFromHeads;
}

void StatusLog::AppendToFile(std::string_view strText)
{
    m_time = m_clock();
    if (strText.size() > FILE_TEXT_LIMIT)
        strText = strText.substr(0, FILE_TEXT_LIMIT - 1);

    // The text goes in as an argument with an explicit length: it is never a format.
    std::snprintf(m_line, sizeof(m_line), "%04d%02d%02d::%02d%02d%02d: %.*s", m_time.nYear,
                  m_time.nMonth, m_time.nDay, m_time.nHour, m_time.nMinute, m_time.nSecond,
                  static_cast<int>(strText.size()), strText.data());

    // The path is rebuilt from the same clock reading on every write, so the first line after
    // local midnight starts the new day's file. It is not cut to a fixed length: a cut path
    // would name another file.
    char szDate[32];
    std::snprintf(szDate, sizeof(szDate), "_%04d_%02d_%02d.txt", m_time.nYear, m_time.nMonth,
                  m_time.nDay);
    m_logFileName = m_strLogPathPrefix + szDate;

    // Only ever appended to; a missing folder is not created and the line is lost, with the
    // reason kept for GetFileError.
    std::FILE* pFile = std::fopen(m_logFileName.c_str(), "a");
    if (pFile == nullptr)
    {
        m_nFileError = errno;
        return;
    }
    // The line usually stays in the stream's buffer until the close: a full disk shows there.
    int nError = 0;
    if (std::fputs(m_line, pFile) < 0 || std::fputc('\n', pFile) == EOF)
        nError = errno != 0 ? errno : EIO;
    if (std::fclose(pFile) != 0 && nError == 0)
        nError = errno != 0 ? errno : EIO;
    m_nFileError = nError;
}

void StatusLog::EchoError(std::string_view strText)
{
    // Written only when the stream takes the line at once: a pipe nobody reads, or a terminal
    // held by flow control, must never stop the threads that log (the line is in the day's
    // file and the window anyway). A line of a slot is shorter than what a pipe writes whole.
    char szLine[SLOT_SIZE + 1];
    const size_t nLength = AppendBounded(szLine, sizeof(szLine), 0, strText);
    szLine[nLength] = '\n';
    pollfd ready{::fileno(m_pErrorStream), POLLOUT, 0};
    if (ready.fd < 0 || ::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0)
        return;
    [[maybe_unused]] const ssize_t nWritten = ::write(ready.fd, szLine, nLength + 1);
}

bool StatusLog::IsMessagePending()
{
    SemaphoreLock guard(m_lock);
    return !m_pending.empty();
}

bool StatusLog::GetNextMessage(char* pchMessage, size_t nBufferSize, LogLevel& level)
{
    if (pchMessage == nullptr || nBufferSize == 0)
        return false;
    SemaphoreLock guard(m_lock);
    if (m_pending.empty())
        return false;
    const Entry& entry = m_pending.front();
    AppendBounded(pchMessage, std::min(nBufferSize, SLOT_SIZE), 0, entry.strText);
    level = entry.level;
    if (entry.bFromHead)
        --m_nPendingFromHeads;
    m_pending.pop_front();
    return true;
}

bool StatusLog::GetNextMessage(std::string& strMessage, LogLevel& level)
{
    char szMessage[SLOT_SIZE];
    if (!GetNextMessage(szMessage, sizeof(szMessage), level))
        return false;
    strMessage = szMessage;
    return true;
}

uint32_t StatusLog::GetLevelColor(LogLevel level)
{
    switch (level)
    {
    case LogLevel::Warning:
        return 0x0080FF; // orange
    case LogLevel::Error:
        return 0x0000FF; // red
    case LogLevel::Head1:
        return 0xF54564; // blue, head 1
    case LogLevel::Head2:
        return 0x4FA023; // green, head 2
    default:
        return 0; // black
    }
}

std::string StatusLog::GetLogFileName()
{
    SemaphoreLock guard(m_lock);
    return m_logFileName;
}

int StatusLog::GetFileError()
{
    SemaphoreLock guard(m_lock);
    return m_nFileError;
}

void StatusLog::SetErrorStream(std::FILE* pStream)
{
    SemaphoreLock guard(m_lock);
    m_pErrorStream = pStream;
}
