// An export never destroys data: it never writes onto one of its inputs, a failed export
// leaves nothing behind (and the file it would have replaced as it was), and it says why.
#include "RaaTestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace
{

namespace fs = std::filesystem;
using namespace raatest;

class RaaSafeOutputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fs::exists(RaaProgram()))
            GTEST_SKIP() << RaaProgram() << " is not built";
        m_file = WriteSmallArchive(m_maker);
        m_folder = m_file.parent_path();
    }

    // Temporary files an export left in a folder.
    static std::vector<std::string> LeftOvers(const fs::path& where)
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(where))
        {
            const std::string strName = entry.path().filename().string();
            if (strName.find(".part-") != std::string::npos)
                names.push_back(strName);
        }
        return names;
    }

    // A larger archive: 40 scan lines of 100 LOS x 5 points (about 20000 points).
    fs::path WriteLargerFile()
    {
        std::vector<std::pair<int, TimeStamp>> lines;
        for (int i = 0; i < 40; ++i)
            lines.push_back(
                {1 + i % 2, MakeTime(2026, 3, 14, 12, 0, i / 10, (i % 10) * 100000000u)});
        ArchiveMaker& other = m_largerMaker;
        return other.Write(lines, 100, 5);
    }

    ArchiveMaker m_maker;
    ArchiveMaker m_largerMaker;
    fs::path m_file;
    fs::path m_folder;
};

TEST_F(RaaSafeOutputTest, AnOutputThatIsAnInputIsRefusedAndTheInputKept)
{
    const std::vector<uint8_t> original = ReadFileBytes(m_file);
    const fs::path link = m_folder / "link.raa";
    fs::create_hard_link(m_file, link);
    const fs::path nav = m_folder / "track.nmea";
    WriteFileBytes(nav, {'$', 'G', 'P', 'G', 'G', 'A', '\n'});
    struct Case
    {
        const char* pchName;
        std::string strArguments;
        fs::path input;
    };
    const Case cases[] = {
        {"the same name", Quoted(m_file) + " --format csv -o " + Quoted(m_file), m_file},
        {"another spelling",
         Quoted(m_file) + " --format ply -o " + Quoted(m_folder / "." / m_file.filename()), m_file},
        {"a hard link", Quoted(m_file) + " --format las -o " + Quoted(link), m_file},
        {"the standard output appended to it",
         Quoted(m_file) + " --format csv >> " + Quoted(m_file), m_file},
        {"the navigation log",
         Quoted(m_file) + " --format csv --nav " + Quoted(nav) + " -o " + Quoted(nav), nav},
    };
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> before = ReadFileBytes(c.input);
        const ToolRun run = RunRaa("export " + c.strArguments, true);
        EXPECT_EQ(run.nExitCode, 2) << c.pchName << ": " << run.strError;
        EXPECT_NE(run.strError.find("is the input " + c.input.string() + ": refused"),
                  std::string::npos)
            << c.pchName << ": " << run.strError;
        EXPECT_EQ(ReadFileBytes(c.input), before) << c.pchName;
        EXPECT_TRUE(LeftOvers(m_folder).empty()) << c.pchName;
    }
    EXPECT_EQ(ReadFileBytes(m_file), original);
}

// Whatever goes wrong, the target keeps what it held before the export (or stays absent), no
// temporary file is left, and the message gives the system's reason.
TEST_F(RaaSafeOutputTest, AFailedExportLeavesNothingAndSaysWhy)
{
    std::vector<uint8_t> notAnArchive = ReadFileBytes(m_file);
    notAnArchive[0] = 'P';
    const fs::path foreign = m_folder / "foreign.raa";
    WriteFileBytes(foreign, notAnArchive);
    std::vector<uint8_t> shortHeader = ReadFileBytes(m_file);
    shortHeader.resize(500);
    const fs::path cutHeader = m_folder / "cut-header.raa";
    WriteFileBytes(cutHeader, shortHeader);
    const fs::path larger = WriteLargerFile();

    struct Case
    {
        const char* pchName;
        std::string strBefore; // shell commands before raa
        std::string strInputs;
        const char* pchReason;
    };
    const Case cases[] = {
        {"an input that is no archive", "", Quoted(m_file) + " " + Quoted(foreign),
         "foreign.raa: not an archive file"},
        {"an input cut inside its header", "", Quoted(cutHeader) + " " + Quoted(m_file),
         "cut-header.raa: ends inside the header (500 of 923 bytes): nothing to export"},
        // A file size limit fails the writes as a full disk does, with a reason of its own.
        {"a write that fails", "ulimit -f 64; ", Quoted(larger), "File too large"},
    };
    for (const Case& c : cases)
    {
        for (const char* pchFormat : {"csv", "ply", "las"})
        {
            for (const bool bExisting : {false, true})
            {
                const fs::path out = m_folder / (std::string("out.") + pchFormat);
                fs::remove(out);
                if (bExisting)
                    WriteFileBytes(out, {'o', 'l', 'd'});
                const ToolRun run =
                    RunShell(c.strBefore + RaaProgram().string() + " export " + c.strInputs +
                                 " --format " + pchFormat + " -o " + Quoted(out),
                             true);
                const std::string strCase =
                    std::string(c.pchName) + ", " + pchFormat + (bExisting ? ", over a file" : "");
                EXPECT_EQ(run.nExitCode, 1) << strCase << ": " << run.strError;
                EXPECT_NE(run.strError.find(c.pchReason), std::string::npos)
                    << strCase << ": " << run.strError;
                if (bExisting)
                    EXPECT_EQ(ReadFileBytes(out), std::vector<uint8_t>({'o', 'l', 'd'})) << strCase;
                else
                    EXPECT_FALSE(fs::exists(out)) << strCase;
                EXPECT_TRUE(LeftOvers(m_folder).empty()) << strCase;
            }
        }
    }

    const ToolRun nowhere = RunRaa("export " + Quoted(m_file) + " --format csv -o " +
                                       Quoted(m_folder / "none" / "out.csv"),
                                   true);
    EXPECT_EQ(nowhere.nExitCode, 1);
    EXPECT_NE(nowhere.strError.find("cannot create " + (m_folder / "none" / "out.csv").string() +
                                    ": No such file or directory"),
              std::string::npos)
        << nowhere.strError;

    const ToolRun full = RunRaa("export " + Quoted(m_file) + " --format csv > /dev/full", true);
    EXPECT_EQ(full.nExitCode, 1);
    EXPECT_NE(full.strError.find("writing the standard output failed: No space left on device"),
              std::string::npos)
        << full.strError;
}

// A file the writer was still writing (or a copy cut short) ends inside a record: the whole
// records before the cut are exported, the cut is reported, and the status tells a fault.
TEST_F(RaaSafeOutputTest, AnInputCutInsideARecordExportsTheWholeRecordsAndSaysWhere)
{
    std::vector<uint8_t> bytes = ReadFileBytes(m_file);
    bytes.resize(SMALL_HEADER_SIZE + 4 * SMALL_RECORD_SIZE + 25);
    const fs::path cut = m_folder / "cut.raa";
    WriteFileBytes(cut, bytes);
    bytes.resize(SMALL_HEADER_SIZE + 4 * SMALL_RECORD_SIZE);
    const fs::path whole = m_folder / "whole.raa";
    WriteFileBytes(whole, bytes);
    for (const char* pchFormat : {"csv", "ply", "las"})
    {
        const fs::path out = m_folder / (std::string("cut.") + pchFormat);
        const ToolRun run =
            RunRaa("export " + Quoted(cut) + " --format " + pchFormat + " -o " + Quoted(out), true);
        EXPECT_EQ(run.nExitCode, 1) << pchFormat;
        EXPECT_NE(run.strError.find(cut.string() + ": ends inside the record at offset " +
                                    std::to_string(SMALL_HEADER_SIZE + 4 * SMALL_RECORD_SIZE) +
                                    "; the whole records before it are exported"),
                  std::string::npos)
            << run.strError;
        const ToolRun expected = RunRaa("export " + Quoted(whole) + " --format " + pchFormat);
        ASSERT_EQ(expected.nExitCode, 0) << pchFormat;
        ASSERT_GT(expected.strOutput.size(), 4 * SMALL_LOS * SMALL_POINTS) << pchFormat;
        EXPECT_EQ(ReadText(out), expected.strOutput) << pchFormat;
    }
}

// A new file, or one that replaces another, gets the permissions any new file gets (the
// temporary file it is made from is private until then), and is whole.
TEST_F(RaaSafeOutputTest, TheOutputReplacesTheTargetWholeWithTheUsualPermissions)
{
    const fs::path out = m_folder / "out.csv";
    const ToolRun expected = RunRaa("export " + Quoted(m_file) + " --format csv");
    ASSERT_EQ(expected.nExitCode, 0);
    for (const auto& [pchMask, nMode] : {std::pair{"022", 0644}, std::pair{"077", 0600}})
    {
        // Longer than the export: a file written over in place would keep its end.
        WriteFileBytes(out, std::vector<uint8_t>(expected.strOutput.size() + 100, 'x'));
        const ToolRun run =
            RunShell(std::string("umask ") + pchMask + "; " + RaaProgram().string() + " export " +
                         Quoted(m_file) + " --format csv -o " + Quoted(out),
                     true);
        EXPECT_EQ(run.nExitCode, 0) << run.strError;
        EXPECT_EQ(ReadText(out), expected.strOutput);
        struct stat info = {};
        ASSERT_EQ(::stat(out.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, static_cast<unsigned>(nMode)) << pchMask;
        EXPECT_TRUE(LeftOvers(m_folder).empty());
    }
}

} // namespace

namespace
{

// Through a symbolic link the file it names gets the export, and the link stays; a device is
// written as it is, never replaced by a file (as root, a rename onto /dev/null would do that).
TEST_F(RaaSafeOutputTest, ALinkOrADeviceIsWrittenThroughNotReplaced)
{
    const ToolRun expected = RunRaa("export " + Quoted(m_file) + " --format csv");
    ASSERT_EQ(expected.nExitCode, 0);
    const fs::path real = m_folder / "real.csv";
    const fs::path link = m_folder / "link.csv";
    WriteFileBytes(real, {'o', 'l', 'd'});
    fs::create_symlink(real.filename(), link);
    const ToolRun run =
        RunRaa("export " + Quoted(m_file) + " --format csv -o " + Quoted(link), true);
    EXPECT_EQ(run.nExitCode, 0) << run.strError;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadText(real), expected.strOutput);
    EXPECT_TRUE(LeftOvers(m_folder).empty());

    for (const char* pchFormat : {"csv", "ply", "las"})
    {
        const ToolRun null =
            RunRaa("export " + Quoted(m_file) + " --format " + pchFormat + " -o /dev/null", true);
        EXPECT_EQ(null.nExitCode, 0) << pchFormat << ": " << null.strError;
        EXPECT_TRUE(fs::is_character_file("/dev/null")) << pchFormat;
    }
    EXPECT_TRUE(LeftOvers("/dev").empty());
}

// A file its user may not write stays as it is, even where the folder would let a rename
// replace it. Run as another user than root, who may write anything.
TEST_F(RaaSafeOutputTest, AFileThatMayNotBeWrittenIsLeftAsItIs)
{
    if (::getuid() != 0 || RunShell("command -v setpriv").nExitCode != 0)
        GTEST_SKIP() << "needs root and setpriv to run raa as another user";
    char pchShared[] = "/tmp/raa-test-shared-XXXXXX";
    ASSERT_NE(::mkdtemp(pchShared), nullptr);
    const fs::path shared = pchShared;
    fs::permissions(shared, fs::perms::all);
    const fs::path input = shared / "in.raa";
    fs::copy_file(m_file, input);
    fs::permissions(input, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const fs::path readOnly = shared / "read-only.csv";
    WriteFileBytes(readOnly, {'o', 'l', 'd'});
    fs::permissions(readOnly,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string strAsNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    if (RunShell(strAsNobody + RaaProgram().string() + " --version").nExitCode != 0)
    {
        fs::remove_all(shared);
        GTEST_SKIP() << "another user cannot run " << RaaProgram();
    }
    const ToolRun run = RunShell(strAsNobody + RaaProgram().string() + " export " + Quoted(input) +
                                     " --format csv -o " + Quoted(readOnly),
                                 true);
    EXPECT_EQ(run.nExitCode, 1) << run.strError;
    EXPECT_NE(run.strError.find("cannot write " + readOnly.string() + ": Permission denied"),
              std::string::npos)
        << run.strError;
    EXPECT_EQ(ReadFileBytes(readOnly), std::vector<uint8_t>({'o', 'l', 'd'}));
    EXPECT_TRUE(LeftOvers(shared).empty());
    fs::remove_all(shared);
}

// Ctrl+C or a kill in the middle of an export removes what it had written so far.
TEST_F(RaaSafeOutputTest, AnInterruptedExportRemovesItsTemporaryFile)
{
    // Large enough to take a while on one thread: 4000 scan lines of 100 x 5.
    std::vector<std::pair<int, TimeStamp>> lines;
    for (int i = 0; i < 4000; ++i)
        lines.push_back(
            {1, MakeTime(2026, 3, 14, 12, i / 1200, i / 20 % 60, (i % 20) * 50000000u)});
    const fs::path large = m_largerMaker.Write(lines, 100, 5);
    const fs::path out = m_folder / "interrupted.csv";
    const std::string strProgram = RaaProgram().string();
    std::vector<std::string> words = {strProgram, "export", large.string(), "--format",  "csv",
                                      "-j",       "1",      "-o",           out.string()};
    std::vector<char*> arguments;
    for (std::string& strWord : words)
        arguments.push_back(strWord.data());
    arguments.push_back(nullptr);
    pid_t nPid = 0;
    ASSERT_EQ(::posix_spawn(&nPid, strProgram.c_str(), nullptr, nullptr, arguments.data(), environ),
              0);
    const bool bStarted =
        support::WaitUntil([&] { return !LeftOvers(m_folder).empty(); }, std::chrono::seconds(20));
    ::kill(nPid, SIGTERM);
    int nStatus = 0;
    ASSERT_EQ(::waitpid(nPid, &nStatus, 0), nPid);
    ASSERT_TRUE(bStarted) << "the export made no temporary file";
    // Ended by the signal, as an interrupted program is, before it finished.
    EXPECT_TRUE(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGTERM) << nStatus;
    EXPECT_TRUE(LeftOvers(m_folder).empty());
    EXPECT_FALSE(fs::exists(out));
}

} // namespace
