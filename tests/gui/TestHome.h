#pragma once
// A home folder of its own for a test that runs the console: ~/OV/CFG, ~/OV/LOG and ~/Data/Job
// under the system's temporary folder, named after the test, with HOME pointed at it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace testhome
{

// Creates the folder "<prefix>-<pid>-<test name>" (emptied first), points HOME at it and
// returns it; strSavedHome keeps the HOME before.
inline std::filesystem::path EnterTestHome(const std::string& strPrefix, std::string& strSavedHome)
{
    namespace fs = std::filesystem;
    const char* pchHome = std::getenv("HOME");
    strSavedHome = pchHome != nullptr ? pchHome : "";
    const fs::path home = fs::temp_directory_path() /
                          (strPrefix + "-" + std::to_string(::getpid()) + "-" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home);
    fs::create_directories(home / "OV" / "CFG");
    fs::create_directories(home / "OV" / "LOG");
    fs::create_directories(home / "Data" / "Job");
    setenv("HOME", home.c_str(), 1);
    return home;
}

// Points HOME back and removes the test's home folder.
inline void LeaveTestHome(const std::filesystem::path& home, const std::string& strSavedHome)
{
    setenv("HOME", strSavedHome.c_str(), 1);
    std::filesystem::remove_all(home);
}

} // namespace testhome
