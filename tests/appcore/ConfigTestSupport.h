#pragma once
// Helpers of the configuration tests: a temporary home folder and a log that records messages.

#include "tests/support/RecordingLog.h"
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

using RecordingLog = support::RecordingLog;

} // namespace configtest
