#pragma once
// What the transport layer needs of the status log. The status log itself lives in the
// application core, which is built above the transport; the TCP client reaches it through this
// interface (app/StatusLog.h implements it).
//
// Messages are data: the text is stored as given, never used as a format string.

#include <string_view>

class MessageLog
{
public:
    virtual ~MessageLog() = default;

    // Queues the text behind its level's prefix for the status window and appends it to the
    // day's log file.
    virtual void LogMessage(std::string_view strMessage, int nLevel) = 0;

    // A text message sent by a head: "Head <n>: <text>", level 6 for head 1, 7 otherwise.
    virtual void LogHeadMessage(std::string_view strMessage, int nHead) = 0;

    // Appends the text, time-stamped, to the day's log file only.
    virtual void LogToFile(std::string_view strMessage) = 0;
};
