#pragma once
// The one status log of the console. Every thread reports through it; each message is
// time-stamped and appended to the day's log file at once, and queued in a ring of 200 slots that
// the status window drains on its timer.
//
// Messages are data: texts from heads, file paths and the like are copied as they are and never
// used as a format string. Callers format their numbers into the text before the call.

#include "transport/MessageLog.h"
#include "transport/Semaphore.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class StatusLog final : public MessageLog
{
public:
    static constexpr int MESSAGE_SLOTS = 200;
    // Bytes of one slot, terminator included: a queued text holds at most 254 characters.
    static constexpr size_t SLOT_SIZE = 255;
    // Bytes of the formatted file line, terminator included.
    static constexpr size_t LINE_SIZE = 1024;
    // A file text longer than this is cut to FILE_TEXT_LIMIT - 1 characters.
    static constexpr size_t FILE_TEXT_LIMIT = 256;
    // The level whose messages go to the file only.
    static constexpr int FILE_ONLY_LEVEL = 8;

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

    // The local wall clock (localtime_r).
    static LocalTime ReadLocalClock();

    // Day files named from the log path constant turned native (under $HOME), local clock.
    StatusLog();
    // Day files "<strLogPathPrefix>_YYYY_MM_DD.txt"; clock null: the local wall clock.
    explicit StatusLog(std::string strLogPathPrefix, Clock clock = nullptr);
    StatusLog(const StatusLog&) = delete;
    StatusLog& operator=(const StatusLog&) = delete;

    // Queues "Sensor: " (level 2 or less) or "GUI: " (above 2) followed by the text, and writes
    // it to the day's file. When the ring is full the message is dropped from both.
    void LogMessage(std::string_view strMessage, int nLevel) override;
    // Queues "Head <nHead>: <text>" at level 6 for head 1, 7 for any other number, and writes
    // it to the file; dropped like LogMessage when the ring is full. Control characters of the
    // text are shown, not written: "\n", "\r", "\t", other control bytes as "\xNN".
    void LogHeadMessage(std::string_view strMessage, int nHead) override;
    // Writes the text, time-stamped, without prefix, to the day's file only.
    void LogToFile(std::string_view strMessage) override;

    // True while the slot at the read position holds an unread message.
    bool IsMessagePending();
    // Copies the next unread message (cut to nBufferSize - 1 characters, NUL-terminated) and
    // its level, frees its slot and advances. False, with nothing changed, when none is unread.
    bool GetNextMessage(char* pchMessage, size_t nBufferSize, int& nLevel);
    bool GetNextMessage(std::string& strMessage, int& nLevel);

    // The window colour of a level, 0x00BBGGRR: orange for 4, red for 5, blue for 6, green for
    // 7, black otherwise. Takes no lock.
    static uint32_t GetLevelColor(int nLevel);

    // The full path of the log file last written to (whether or not it opened); empty before
    // the first write.
    std::string GetLogFileName();

    const std::string& GetLogPathPrefix() const { return m_strLogPathPrefix; }

private:
    // A position in the ring: Advance returns the current index and moves to the next.
    struct RingIndex
    {
        int nIndex = 0;
        int nModulus = MESSAGE_SLOTS;
        int Advance()
        {
            const int nCurrent = nIndex;
            nIndex = (nIndex + 1) % nModulus;
            return nCurrent;
        }
    };

    void QueueMessage(std::string_view strPrefix, std::string_view strMessage, int nLevel);
    void AppendToFile(std::string_view strText); // under lock

    char messages[MESSAGE_SLOTS][SLOT_SIZE] = {};
    uint8_t slotFree[MESSAGE_SLOTS];
    uint8_t slotLevel[MESSAGE_SLOTS] = {};
    char line[LINE_SIZE] = {};
    RingIndex readIndex;
    RingIndex writeIndex;
    LocalTime m_time; // the reading for the last file write
    Semaphore lock;
    std::string logFileName;

    std::string m_strLogPathPrefix;
    Clock m_clock;
};
