#pragma once
// Helpers of the configuration tests: a temporary home folder and a log that records messages.

#include "transport/MessageLog.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace configtest
{

// Points HOME at a new temporary folder for the life of the object, so that "C:\..." paths land
// there; the old HOME comes back and the folder is removed afterwards.
class TempHome
{
public:
    TempHome()
    {
        if (const char* pchHome = std::getenv("HOME"); pchHome != nullptr)
            m_strOldHome = pchHome;
        std::string strTemplate =
            (std::filesystem::temp_directory_path() / "nerio-cfg-XXXXXX").string();
        if (::mkdtemp(strTemplate.data()) != nullptr)
            m_path = strTemplate;
        ::setenv("HOME", m_path.c_str(), 1);
    }
    ~TempHome()
    {
        if (m_strOldHome)
            ::setenv("HOME", m_strOldHome->c_str(), 1);
        else
            ::unsetenv("HOME");
        std::error_code ec;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::optional<std::string> m_strOldHome;
    std::filesystem::path m_path;
};

// Keeps every message with its level.
class RecordingLog : public MessageLog
{
public:
    void LogMessage(std::string_view strMessage, int nLevel) override
    {
        messages.emplace_back(std::string(strMessage), nLevel);
    }
    void LogHeadMessage(std::string_view strMessage, int nHead) override
    {
        messages.emplace_back(std::string(strMessage), nHead == 1 ? 6 : 7);
    }
    void LogToFile(std::string_view strMessage) override
    {
        messages.emplace_back(std::string(strMessage), 8);
    }

    std::vector<std::pair<std::string, int>> messages;
};

} // namespace configtest
