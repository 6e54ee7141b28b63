#pragma once
// The log of every test folder: keeps each line it is given with its level and kind, in order.
// Worker threads log while the test reads, so every access takes the lock.
//
// A head's text is kept at the status log's level for that head (Head1 for head 1, Head2
// otherwise), either as the head sent it or as the status window shows it ("Head N: text"); a line
// for the file only is kept at FileOnly.

#include "tests/support/WaitUntil.h"
#include "transport/MessageLog.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace support
{

class RecordingLog : public MessageLog
{
public:
    enum class Kind
    {
        Message,
        Head,
        File
    };
    struct Entry
    {
        std::string strText;
        LogLevel level = LogLevel::Info;
        Kind eKind = Kind::Message;
        int nHead = 0; // the head of a head's text, else 0
    };
    // How a head's text is kept.
    enum class HeadText
    {
        AsSent,
        Prefixed // "Head N: text"
    };

    explicit RecordingLog(HeadText eHeadText = HeadText::AsSent) : m_eHeadText(eHeadText) {}

    void LogMessage(std::string_view strMessage, LogLevel level) override
    {
        Add({std::string(strMessage), level, Kind::Message, 0});
    }
    void LogHeadMessage(std::string_view strMessage, int nHead) override
    {
        std::string strText(strMessage);
        if (m_eHeadText == HeadText::Prefixed)
            strText = "Head " + std::to_string(nHead) + ": " + strText;
        Add({std::move(strText), nHead == 1 ? LogLevel::Head1 : LogLevel::Head2, Kind::Head,
             nHead});
    }
    void LogToFile(std::string_view strMessage) override
    {
        Add({std::string(strMessage), LogLevel::FileOnly, Kind::File, 0});
    }

    std::vector<Entry> Entries() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_entries;
    }
    // Every line as text and level, in order.
    std::vector<std::pair<std::string, LogLevel>> Messages() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        std::vector<std::pair<std::string, LogLevel>> messages;
        for (const Entry& entry : m_entries)
            messages.emplace_back(entry.strText, entry.level);
        return messages;
    }
    // Lines of any kind and level equal to strText.
    int Count(const std::string& strText) const
    {
        return CountIf([&](const Entry& e) { return e.strText == strText; });
    }
    // Messages and head texts (not file lines) equal to strText at level.
    int Count(const std::string& strText, LogLevel level) const
    {
        return CountIf(
            [&](const Entry& e)
            { return e.eKind != Kind::File && e.level == level && e.strText == strText; });
    }
    // Lines of any kind and level that begin with strPrefix.
    int CountPrefix(const std::string& strPrefix) const
    {
        return CountIf([&](const Entry& e) { return e.strText.rfind(strPrefix, 0) == 0; });
    }
    // Messages and head texts at level that begin with strPrefix.
    int CountPrefix(const std::string& strPrefix, LogLevel level) const
    {
        return CountIf(
            [&](const Entry& e) {
                return e.eKind != Kind::File && e.level == level &&
                       e.strText.rfind(strPrefix, 0) == 0;
            });
    }
    // Waits until strText was logged at level at least nTimes.
    bool WaitFor(const std::string& strText, LogLevel level, int nTimes = 1,
                 std::chrono::milliseconds nLimit = std::chrono::seconds(10)) const
    {
        return WaitUntil([&] { return Count(strText, level) >= nTimes; }, nLimit);
    }
    // Index of the first line equal to strText, -1 when none.
    int IndexOf(const std::string& strText) const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].strText == strText)
                return static_cast<int>(i);
        return -1;
    }
    // Level of the first line equal to strText, none when there is no such line.
    std::optional<LogLevel> LevelOf(const std::string& strText) const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (const Entry& entry : m_entries)
            if (entry.strText == strText)
                return entry.level;
        return std::nullopt;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_entries.clear();
    }

private:
    template <typename Predicate> int CountIf(Predicate predicate) const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(), predicate));
    }
    void Add(Entry entry)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_entries.push_back(std::move(entry));
    }

    const HeadText m_eHeadText;
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

// The log with a head's text as the status window shows it.
class PrefixedRecordingLog : public RecordingLog
{
public:
    PrefixedRecordingLog() : RecordingLog(HeadText::Prefixed) {}
};

} // namespace support
