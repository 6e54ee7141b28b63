/*
 * Checks how archive names, folder paths and file sizes are formed. The naming tests pass a fixed
 * stamp through MakeArchiveName and compare the exact text, including replaced characters, cut
 * tags and out-of-range fields. The size tests create files in a temporary folder and look them up
 * by native, backslash-joined and drive-letter paths.
 */
#include "app/ArchiveNaming.h"
#include "protocol/TimeStamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

// Takes the month as 1..12 and sets milliseconds to 0, so the stamp does not depend on the clock.
TimeStamp Stamp(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond)
{
    TimeStamp time;
    time.SetFromCalendar(nYear, nMonth, nDay, nHour, nMinute, nSecond, 0);
    return time;
}

// Gives a test its own directory and deletes it with its contents when the test's scope ends.
class TempFolder
{
public:
    TempFolder()
    {
        // mkdtemp writes the unique name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pchTemplate[] = "/tmp/nerio_naming_XXXXXX";
        m_path = ::mkdtemp(pchTemplate);
    }
    ~TempFolder() { std::filesystem::remove_all(m_path); }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace

struct NameCase
{
    const char* pchTag;
    const char* pchExpected;
};

class ArchiveNameTest : public ::testing::TestWithParam<NameCase>
{
};

// 7 March 2013, 14:05:09, with and without a tag, and tags that would leave the job folder.
TEST_P(ArchiveNameTest, NameFollowsStampAndTag)
{
    const NameCase& c = GetParam();
    EXPECT_EQ(MakeArchiveName(Stamp(2013, 3, 7, 14, 5, 9), c.pchTag), c.pchExpected);
}

// Separators and control characters become underscores while dots stay, so "../up" turns into
// ".._up" and can no longer climb out of the folder.
INSTANTIATE_TEST_SUITE_P(Tags, ArchiveNameTest,
                         ::testing::Values(NameCase{"", "20130307_140509.raa"},
                                           NameCase{"Dive1", "20130307_140509_Dive1.raa"},
                                           NameCase{"../up", "20130307_140509_.._up.raa"},
                                           NameCase{"a\\b/c", "20130307_140509_a_b_c.raa"},
                                           NameCase{"tab\there", "20130307_140509_tab_here.raa"}));

TEST(ArchiveNaming, FullYearStoredInStampGivesTheSameName)
{
    TimeStamp time = Stamp(2013, 3, 7, 14, 5, 9);
    // Confirms the stamp holds years since 1900 before the next step switches it to the full-year
    // form.
    ASSERT_EQ(time.nYear, 113);
    time.nYear = 2013; // replayed records carry the full year
    EXPECT_EQ(MakeArchiveName(time, ""), "20130307_140509.raa");
}

TEST(ArchiveNaming, FolderPathJoinsDataAndJobWithBackslashes)
{
    const std::string strFolder = ComposeArchiveFolderPath("C:/Data", "JobName");
    EXPECT_EQ(strFolder, "C:/Data\\JobName\\");
    EXPECT_EQ(strFolder + MakeArchiveName(Stamp(2013, 3, 7, 14, 5, 9), ""),
              "C:/Data\\JobName\\20130307_140509.raa");
}

// The name buffer holds 99 characters: a tag of 79 fits whole, a longer one is cut.
TEST(ArchiveNaming, LongTagIsCutToFitTheNameBuffer)
{
    const std::string strTag79(79, 't');
    const std::string strName79 = MakeArchiveName(Stamp(2013, 3, 7, 14, 5, 9), strTag79);
    EXPECT_EQ(strName79, "20130307_140509_" + strTag79 + ".raa");
    // 15 characters of date and time, one underscore, 79 of tag and 4 of extension make 99.
    EXPECT_EQ(strName79.size(), 99u);

    const std::string strName200 =
        MakeArchiveName(Stamp(2013, 3, 7, 14, 5, 9), std::string(200, 'u'));
    EXPECT_EQ(strName200, "20130307_140509_" + std::string(79, 'u') + ".raa");
}

// Fields beyond their calendar range (a corrupt stamp) still give a name that fits and ends
// with the extension.
TEST(ArchiveNaming, OutOfRangeFieldsStillFitTheBuffer)
{
    TimeStamp time = Stamp(2013, 3, 7, 14, 5, 9);
    time.nYear = 65535;
    time.nMonth = 255;
    time.nHour = 65535;
    const std::string strName = MakeArchiveName(time, std::string(79, 'x'));
    // Uncut, the name would need 104 characters: 20 for the oversized stamp, 1 underscore, 79 of
    // tag and 4 of extension.
    EXPECT_LE(strName.size(), ARCHIVE_NAME_BUFFER_SIZE - 1);
    EXPECT_EQ(strName.substr(strName.size() - 4), ".raa");
    // Year 65535 is taken as a full year, stored month 255 prints as 256 and the day as 07; after
    // the underscore come the first two digits of hour 65535.
    EXPECT_EQ(strName.substr(0, 13), "6553525607_65");
}

TEST(ArchiveNaming, SanitizedTagKeepsOrdinaryCharacters)
{
    EXPECT_EQ(SanitizeFileTag("Dive-1 North.A"), "Dive-1 North.A");
    // The literal is split because "\x7fb" would be read as one longer hex escape.
    EXPECT_EQ(SanitizeFileTag(std::string("a\x7f"
                                          "b")),
              "a_b");
    EXPECT_EQ(SanitizeFileTag(std::string(100, 'z')).size(), MAX_FILE_TAG_LENGTH);
}

TEST(ArchiveNaming, FileSizeOfMissingFileIsZero)
{
    TempFolder folder;
    EXPECT_EQ(GetFileSizeBytes((folder.Path() / "missing.raa").string()), 0u);
    EXPECT_EQ(GetFileSizeBytes(""), 0u);
}

TEST(ArchiveNaming, FileSizeOfFolderIsZero)
{
    TempFolder folder;
    EXPECT_EQ(GetFileSizeBytes(folder.Path().string()), 0u);
}

TEST(ArchiveNaming, FileSizeOfRegularFileInNativeAndComposedForm)
{
    TempFolder folder;
    const std::filesystem::path file = folder.Path() / "replay.raa";
    {
        // The inner scope closes the stream, so all 1234 bytes are written out before the size is
        // asked for.
        std::ofstream out(file, std::ios::binary);
        out << std::string(1234, 'r');
    }
    EXPECT_EQ(GetFileSizeBytes(file.string()), 1234u);
    // The replay file is kept as chosen folder + "\" + file name.
    EXPECT_EQ(GetFileSizeBytes(folder.Path().string() + "\\replay.raa"), 1234u);
}

TEST(ArchiveNaming, FileSizeOfDrivePathIsTakenBelowHome)
{
    TempFolder folder;
    const char* pchOldHome = std::getenv("HOME");
    // The value is copied because the setenv call below may invalidate the pointer from getenv.
    const std::string strOldHome = pchOldHome != nullptr ? pchOldHome : "";
    ::setenv("HOME", folder.Path().c_str(), 1);
    std::filesystem::create_directories(folder.Path() / "Data" / "Job");
    {
        std::ofstream out(folder.Path() / "Data" / "Job" / "a.raa", std::ios::binary);
        out << std::string(77, 'a');
    }
    // "C:" stands for the HOME folder here, so both spellings must reach Data/Job/a.raa below it.
    EXPECT_EQ(GetFileSizeBytes("C:\\Data\\Job\\a.raa"), 77u);
    EXPECT_EQ(GetFileSizeBytes("C:/Data\\Job\\a.raa"), 77u);
    // HOME is shared by the whole process, so it is put back for later tests; if it was unset
    // before, it is removed, not left empty. A failed EXPECT does not end the test, so this still
    // runs.
    if (pchOldHome != nullptr)
    {
        ::setenv("HOME", strOldHome.c_str(), 1);
    }
    else
    {
        ::unsetenv("HOME");
    }
}
