#pragma once
// What the transport layer needs of the status log. The status log itself lives in the
// application core, which is built above the transport; the TCP client reaches it through this
// interface (app/StatusLog.h implements it).
//
// Messages are data: the text is stored as given, never used as a format string.

#include "transport/LogLevel.h"

#include <cstdint>
#include <string_view>

// What a head sent that a message reports on. A head that misbehaves on every line or packet
// would otherwise write a log line per line: the log may keep only the first few messages of
// one kind from one head per interval and count the rest.
enum class HeadLogKind : uint8_t
{
    Text,          // a text message of the head
    ScanLineTime,  // a scan line's time stamp
    ScanLineShape, // a scan line's LOS and point counts against the archive file
    DataPacket,    // a data packet the console cannot take
    ControlPacket, // a reply on the control channel
};
inline constexpr int HEAD_LOG_KINDS = 5;

class MessageLog
{
public:
    virtual ~MessageLog() = default;

    // Queues the text behind its level's prefix for the status window and appends it to the
    // day's log file.
    virtual void LogMessage(std::string_view strMessage, LogLevel level) = 0;

    // A text message sent by a head: "Head <n>: <text>", at Head1 for head 1, Head2 otherwise.
    virtual void LogHeadMessage(std::string_view strMessage, int nHead) = 0;

    // Appends the text, time-stamped, to the day's log file only.
    virtual void LogToFile(std::string_view strMessage) = 0;

    // A message caused by what head nHead sent, of the given kind. Logged like LogMessage, but a
    // log that limits floods may keep only a few of one head's kind per interval.
    virtual void LogFromHead(std::string_view strMessage, LogLevel level, int nHead,
                             HeadLogKind eKind)
    {
        (void)nHead;
        (void)eKind;
        LogMessage(strMessage, level);
    }
};
