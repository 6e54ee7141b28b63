#pragma once
// The one status log of the console. Every thread reports through it; each message is
// time-stamped and appended to the day's log file at once, and queued for the status window,
// which drains the queue on its timer.
//
// A head cannot flood it: the messages a head's lines, packets and texts cause are limited per
// head and kind (a few per interval, then one "... N more like this" line per interval), and
// at most MESSAGE_SLOTS of them wait for the window. The console's own lines (stops, losses,
// archive errors) are never dropped: they always reach the file, and the window up to a backlog
// far beyond anything the console itself writes.
//
// Messages are data: texts from heads, file paths and the like are copied as they are and never
// used as a format string. Callers format their numbers into the text before the call.

#include "transport/MessageLog.h"
#include "transport/Semaphore.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

class StatusLog final : public MessageLog
{
public:
    // Messages caused by heads that may wait for the window; more are counted, not queued.
    static constexpr int MESSAGE_SLOTS = 200;
    // The console's own messages waiting for the window beyond which even they go to the file
    // only (a window that is not drained at all must not grow without bound).
    static constexpr size_t OWN_BACKLOG_LIMIT = 20000;
    // One head's messages of one kind kept per interval; the rest are counted.
    static constexpr int HEAD_MESSAGES_PER_INTERVAL = 5;
    static constexpr std::chrono::milliseconds HEAD_LOG_INTERVAL{1000};
    // Bytes of one slot, terminator included: a queued text holds at most 254 characters.
    static constexpr size_t SLOT_SIZE = 255;
    // Bytes of the formatted file line, terminator included.
    static constexpr size_t LINE_SIZE = 1024;
    // A file text longer than this is cut to FILE_TEXT_LIMIT - 1 characters.
    static constexpr size_t FILE_TEXT_LIMIT = 256;
    // A reading of the local clock: calendar year, month 1-12, day 1-31, hour, minute, second.
    struct LocalTime
    {
        int nYear = 0;
        int nMonth = 0;
        int nDay = 0;
        int nHour = 0;
        int nMinute = 0;
        int nSecond = 0;
    };
    using Clock = std::function<LocalTime()>;
    // The time line of the flood limit.
    using Ticks = std::function<std::chrono::steady_clock::time_point()>;

    // The local wall clock (localtime_r).
    static LocalTime ReadLocalClock();

    // Day files named from the log path constant turned native (under $HOME), local clock.
    StatusLog();
    // Day files "<strLogPathPrefix>_YYYY_MM_DD.txt"; clock null: the local wall clock.
    explicit StatusLog(std::string strLogPathPrefix, Clock clock = nullptr);
    StatusLog(const StatusLog&) = delete;
    StatusLog& operator=(const StatusLog&) = delete;

    // Queues "Sensor: " (level Sensor) or "GUI: " (above it) followed by the text, and writes
    // it to the day's file. Never dropped from the file.
    void LogMessage(std::string_view strMessage, LogLevel level) override;
    // Queues "Head <nHead>: <text>" at Head1 for head 1, Head2 for any other number, and writes
    // it to the file, limited as LogFromHead. Control characters of the text are shown, not
    // written: "\n", "\r", "\t", other control bytes as "\xNN", C1 controls and Unicode line,
    // paragraph and direction characters as "\uNNNN", bytes that are not UTF-8 as "\xNN".
    void LogHeadMessage(std::string_view strMessage, int nHead) override;
    // As LogMessage, within the flood limit of the head and kind; a message beyond it, or while
    // MESSAGE_SLOTS head messages wait for the window, is counted for the next summary line.
    void LogFromHead(std::string_view strMessage, LogLevel level, int nHead,
                     HeadLogKind eKind) override;
    // Writes the text, time-stamped, without prefix, to the day's file only.
    void LogToFile(std::string_view strMessage) override;

    // Changes the flood limit (tests use short intervals and a clock of their own).
    void SetHeadLimit(int nPerInterval, std::chrono::milliseconds interval, Ticks ticks = nullptr);
    // Writes the "... N more like this" line of every head and kind whose interval has ended
    // with messages counted. The window's drain calls it on every tick, so a summary follows a
    // flood that stopped; a later message of the same kind writes it too.
    void ReportSuppressed();

    // True while an unread message waits.
    bool IsMessagePending();
    // Copies the next unread message (cut to nBufferSize - 1 characters, NUL-terminated) and
    // its level, frees its slot and advances. False, with nothing changed, when none is unread.
    bool GetNextMessage(char* pchMessage, size_t nBufferSize, LogLevel& level);
    bool GetNextMessage(std::string& strMessage, LogLevel& level);

    // The window colour of a level, 0x00BBGGRR: orange for Warning, red for Error, blue for
    // Head1, green for Head2, black otherwise. Takes no lock.
    static uint32_t GetLevelColor(LogLevel level);

    // The full path of the log file last written to (whether or not it opened); empty before
    // the first write.
    std::string GetLogFileName();
    // Why the last line for the day's file did not reach it (errno of the open, the write or
    // the close); 0 when it was written, and before the first write.
    int GetFileError();

    // Every error line (level Error) also goes to this stream as "<prefix><text>" and a line feed,
    // so that an error is seen where the console was started even when the day's file cannot
    // be written; a line the stream cannot take at once is left out there. Standard error by
    // default; null: nowhere (tests that log errors on purpose).
    void SetErrorStream(std::FILE* pStream);

    const std::string& GetLogPathPrefix() const { return m_strLogPathPrefix; }

private:
    struct Entry
    {
        std::string strText; // prefix and text, cut to SLOT_SIZE - 1 characters
        LogLevel level = LogLevel::Info;
        bool bFromHead = false;
    };
    // The flood limit's state of one head and kind.
    struct HeadLimitState
    {
        std::chrono::steady_clock::time_point intervalStart{};
        int nKept = 0;
        int nSuppressed = 0;
        LogLevel level = LogLevel::Info;
    };

    void QueueMessage(std::string_view strPrefix, std::string_view strMessage, LogLevel level,
                      bool bFromHead); // under lock
    void LogLimited(std::string_view strPrefix, std::string_view strMessage, LogLevel level,
                    int nHead, HeadLogKind eKind);
    // Writes the summary of one state whose interval ended by now; under lock.
    void ReportEnded(HeadLimitState& state, int nHead, HeadLogKind eKind,
                     std::chrono::steady_clock::time_point now);
    void AppendToFile(std::string_view strText); // under lock
    void EchoError(std::string_view strText);    // under lock

    std::deque<Entry> m_pending;
    size_t m_nPendingFromHeads = 0;
    char m_line[LINE_SIZE] = {};
    LocalTime m_time; // the reading for the last file write
    Semaphore m_lock;
    std::string m_logFileName;
    int m_nFileError = 0;
    std::FILE* m_pErrorStream = stderr;

    // Heads 1 and 2; slot 0 collects any other number.
    std::array<std::array<HeadLimitState, HEAD_LOG_KINDS>, 3> m_headLimits{};
    int m_nHeadPerInterval = HEAD_MESSAGES_PER_INTERVAL;
    std::chrono::milliseconds m_headInterval = HEAD_LOG_INTERVAL;
    Ticks m_ticks;

    std::string m_strLogPathPrefix;
    Clock m_clock;
};
