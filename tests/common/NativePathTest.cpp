/*
 * Checks how composed Windows-style paths become native ones, how paths are shortened for display,
 * and the angle constants. The path tests share a fixture that points HOME at a fixed folder
 * before each test and puts the saved text back afterwards, so expected results don't depend on
 * who runs them. The constants test needs no fixture.
 */
#include "common/NativePath.h"
#include "common/Constants.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{

class NativePathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // getenv may return null, which a std::string can't be built from. The text is copied
        // before setenv, which may invalidate the pointer.
        const char* pchHome = std::getenv("HOME");
        m_strSavedHome = pchHome ? pchHome : "";
        setenv("HOME", "/tmp/nerio-home", 1);
    }
    void TearDown() override { setenv("HOME", m_strSavedHome.c_str(), 1); }
    std::string m_strSavedHome;
};

// The drive letter is the home directory and every backslash separates folders.
TEST_F(NativePathTest, DriveCIsTheHomeDirectory)
{
    struct Case
    {
        const char* pchComposed;
        const char* pchNative;
    } cases[] = {
        {"C:\\OV\\CFG\\Nerio_Gui.cfg", "/tmp/nerio-home/OV/CFG/Nerio_Gui.cfg"},
        {"c:\\Data", "/tmp/nerio-home/Data"},
        {"C:\\", "/tmp/nerio-home/"},
        {"C:", "/tmp/nerio-home"},
        {"C:Data\\Job", "/tmp/nerio-home/Data/Job"},
        {"relative\\file.raa", "relative/file.raa"},
        {"/already/native", "/already/native"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NativePath(c.pchComposed), c.pchNative) << c.pchComposed;
}

TEST_F(NativePathTest, PathConstantsKeepTheirComposedText)
{
    EXPECT_STREQ(CFG_FILE_PATH, "C:\\OV\\CFG\\Nerio_Gui.cfg");
    EXPECT_STREQ(LOG_FILE_PATH, "C:\\OV\\LOG\\Nerio_LOG");
    // The suffix is appended before conversion, so a composed prefix still works when extended.
    EXPECT_EQ(NativePath(std::string(LOG_FILE_PATH) + "_2026_12_17.txt"),
              "/tmp/nerio-home/OV/LOG/Nerio_LOG_2026_12_17.txt");
}

// What a person reads: native separators, the home directory as "~", whatever form came in.
TEST_F(NativePathTest, ShownPathIsNativeWithTheHomeAsTilde)
{
    struct Case
    {
        const char* pchPath;
        const char* pchShown;
    } cases[] = {
        {"C:\\Data\\JobName\\20261218_175926.raa", "~/Data/JobName/20261218_175926.raa"},
        {"C:/Data\\JobName\\x.raa", "~/Data/JobName/x.raa"},
        {"/tmp/nerio-home/Data/JobName\\x.raa", "~/Data/JobName/x.raa"},
        {"C:\\Data", "~/Data"},
        {"C:", "~"},
        {"/tmp/nerio-home", "~"},
        {"/tmp/nerio-homework/a", "/tmp/nerio-homework/a"},
        {"/srv/survey/a.raa", "/srv/survey/a.raa"},
        {"", ""},
    };
    // "/tmp/nerio-homework/a" begins with the home's text but must stay whole: a match has to end
    // at a folder boundary.
    for (const Case& c : cases)
        EXPECT_EQ(ShownPath(c.pchPath), c.pchShown) << c.pchPath;
}

TEST_F(NativePathTest, ShownPathKeepsFullPathsWhenTheHomeIsTheRoot)
{
    // Every absolute path starts with "/", so plain prefix matching would shorten this one too.
    // TearDown undoes the override.
    setenv("HOME", "/", 1);
    EXPECT_EQ(ShownPath("/srv/a.raa"), "/srv/a.raa");
}

TEST(ConstantsTest, AngleConversionsUseTheProgramsPi)
{
    // This pi differs from the double nearest to pi by about 2e-13, far beyond the 4 ULPs
    // EXPECT_DOUBLE_EQ allows, so swapping in M_PI fails here.
    EXPECT_DOUBLE_EQ(DEG_TO_RAD, 3.14159265359 / 180.0);
    EXPECT_DOUBLE_EQ(RAD_TO_DEG, 180.0 / 3.14159265359);
    EXPECT_NEAR(90.0 * DEG_TO_RAD * RAD_TO_DEG, 90.0, 1e-12);
}

} // namespace
