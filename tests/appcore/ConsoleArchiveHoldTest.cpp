// The console's core with a full disk: the failure is reported once, archiving is off, and the
// heads' reconnects do not switch it on again (no further file); the operator's switch-on does.
// Both heads stream from the simulator, which closes every data connection after a few packets
// so that the heads reconnect again and again. Addresses 127.0.161.11 and 127.0.161.12.

#include "app/Console.h"
#include "archive/ArchiveStore.h"
#include "archive/PosixArchiveFile.h"
#include "comm/CommSubsystem.h"
#include "common/ConsoleTexts.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "tests/comm/CommTestSupport.h"
#include "tests/support/ConnectionLines.h"
#include "tools/headsim/HeadSimulator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <ostream>

namespace fs = std::filesystem;

namespace
{

// A real file whose writes fail once the medium is "full".
class FillingFile final : public ArchiveFile
{
public:
    FillingFile(std::unique_ptr<ArchiveFile> pFile, const std::atomic<bool>& bFull)
        : m_pFile(std::move(pFile)), m_bFull(bFull)
    {
    }
    bool Write(const void* pData, size_t nSize) override
    {
        if (m_bFull.load() && m_pFile->GetPosition() + nSize > m_pFile->GetSize())
        {
            m_nError = ENOSPC;
            return false;
        }
        return m_pFile->Write(pData, nSize);
    }
    size_t Read(void* pData, size_t nSize) override { return m_pFile->Read(pData, nSize); }
    uint64_t Skip(uint64_t nSize) override { return m_pFile->Skip(nSize); }
    bool Seek(uint64_t nOffset) override { return m_pFile->Seek(nOffset); }
    uint64_t GetPosition() const override { return m_pFile->GetPosition(); }
    uint64_t GetSize() const override { return m_pFile->GetSize(); }
    bool Flush() override { return m_pFile->Flush(); }
    bool Sync() override { return m_pFile->Sync(); }
    bool Close() override { return m_pFile->Close(); }
    int GetLastError() const override { return m_nError ? m_nError : m_pFile->GetLastError(); }

private:
    std::unique_ptr<ArchiveFile> m_pFile;
    const std::atomic<bool>& m_bFull;
    int m_nError = 0;
};

struct DiskFullCase
{
    const char* pchName;
    const char* pchAddress;
    bool bWritesFail;     // the medium fills while a file is written
    bool bSpaceTooLow;    // the free space is below the minimum when a file is to be opened
    const char* pchError; // the one error line (prefix)
    size_t nFiles;        // files in the job folder before the operator's switch-on
};

void PrintTo(const DiskFullCase& testCase, std::ostream* pStream)
{
    *pStream << testCase.pchName;
}

class ConsoleArchiveHoldTest : public ::testing::TestWithParam<DiskFullCase>
{
protected:
    // Lines of the log files (without their time stamps) that begin with the console's prefix
    // and strPrefix.
    size_t Count(const std::string& strPrefix)
    {
        size_t nCount = 0;
        for (const fs::path& path : FilesIn(m_folder.Path() / "LOG"))
        {
            std::ifstream file(path);
            for (std::string strLine; std::getline(file, strLine);)
                nCount += strLine.size() > 18 && strLine.compare(18, 5 + strPrefix.size(),
                                                                 "GUI: " + strPrefix) == 0
                              ? 1
                              : 0;
        }
        return nCount;
    }

    TempFolder m_folder;
    FakeConsole m_services;
};

} // namespace

TEST_P(ConsoleArchiveHoldTest, OneErrorArchivingOffNoFileAfterReconnectsUntilTheOperator)
{
    const DiskFullCase& testCase = GetParam();
    HeadSimOptions options;
    options.strAddress = testCase.pchAddress;
    options.bAutostart = true;
    options.autoConfig.nLosPerScanLine = 40;
    options.autoConfig.nPointsPerLos = 2;
    options.dScanRateHz = 50.0;
    options.dPacketRateHz = 25.0;
    options.nHeartbeatMs = 0;
    options.nAckTimeoutMs = 2000;
    options.faults.bCloseMidPayload = true; // on every connection of both heads
    options.faults.nFaultAfter = 6;
    HeadSimulator simulator(options);
    std::string strError;
    ASSERT_TRUE(simulator.Start(strError)) << strError;

    fs::create_directories(m_folder.Path() / "Job");
    fs::create_directories(m_folder.Path() / "LOG");
    m_services.m_strDataFolder = m_folder.Str();
    m_services.m_strJobFolder = "Job";
    m_services.m_nFileTime = 0;

    std::atomic<bool> bFull{testCase.bWritesFail};
    std::atomic<uint64_t> nFreeBytes{testCase.bSpaceTooLow ? 1000000000ull : 100000000000ull};
    Console::Options consoleOptions;
    consoleOptions.commTiming = commtest::FastTiming();
    consoleOptions.strLogPathPrefix = (m_folder.Path() / "LOG" / "Nerio_LOG").string();
    consoleOptions.fnFreeSpace = [&nFreeBytes](const std::string&, uint64_t& nBytes)
    {
        nBytes = nFreeBytes.load();
        return true;
    };
    consoleOptions.fnOpenFile = [&bFull](const std::string& strPath, const std::string& strMode,
                                         int& nError) -> std::unique_ptr<ArchiveFile>
    {
        auto pFile = PosixArchiveFile::Open(strPath, strMode, nError);
        if (!pFile)
            return nullptr;
        return std::make_unique<FillingFile>(std::move(pFile), bFull);
    };
    Console console(m_services, consoleOptions);
    // The console model's two ways of switching archiving: the operator's or a loss of both
    // heads, and the connection manager's after a reconnect. A failure of the archive takes
    // neither: the console switches archiving off itself.
    m_services.m_onEnableArchiving = [&console](bool bEnable)
    { console.SetArchive(bEnable, true); };
    m_services.m_onRestoreArchiving = [&console] { console.RestoreArchive(true); };
    ASSERT_TRUE(console.Start(true, true));
    console.SetArchive(true, true);
    console.Connect(true, testCase.pchAddress, true, testCase.pchAddress);

    const auto count = [this](const std::string& strPrefix, int) { return Count(strPrefix); };
    ASSERT_TRUE(WaitFor([&] { return count(testCase.pchError, 5) >= 1; }));
    // Several reconnects of both heads after the failure.
    const std::string strEstablished1 = support::EstablishedLine(1, testCase.pchAddress);
    const std::string strEstablished2 = support::EstablishedLine(2, testCase.pchAddress);
    const size_t nEstablished1 = count(strEstablished1, 4);
    const size_t nEstablished2 = count(strEstablished2, 4);
    ASSERT_TRUE(WaitFor(
        [&]
        {
            return count(strEstablished1, 4) >= nEstablished1 + 3 &&
                   count(strEstablished2, 4) >= nEstablished2 + 3;
        }));
    EXPECT_GE(m_services.m_nRestoreCalls.load(), 1);
    EXPECT_EQ(count(testCase.pchError, 5), 1u);
    EXPECT_EQ(count("ERROR - ", 5), 1u);
    EXPECT_FALSE(console.IsArchiveEnabled());
    EXPECT_TRUE(console.GetArchiveWriter()->IsArchiveHeldOff());
    EXPECT_EQ(FilesIn(m_folder.Path() / "Job").size(), testCase.nFiles);
    // The console switched archiving off itself and told the console services once.
    EXPECT_EQ(m_services.m_nSwitchedOffCalls.load(), 1);

    // The operator switches archiving on again with room on the disk: the next file opens.
    bFull = false;
    nFreeBytes = 100000000000ull;
    console.SetArchive(true, true);
    EXPECT_FALSE(console.GetArchiveWriter()->IsArchiveHeldOff());
    EXPECT_TRUE(WaitFor([&] { return FilesIn(m_folder.Path() / "Job").size() > testCase.nFiles; }));

    console.BeginClose();
    console.Stop();
    simulator.Stop();
}

INSTANTIATE_TEST_SUITE_P(
    DiskFull, ConsoleArchiveHoldTest,
    ::testing::Values(DiskFullCase{"TooLittleSpace", "127.0.161.11", false, true,
                                   texts::NOT_ENOUGH_DISK_SPACE, 0},
                      DiskFullCase{"MediumFull", "127.0.161.12", true, false,
                                   "ERROR - Unable to write archive file, archiving stopped! --> ",
                                   1}),
    [](const ::testing::TestParamInfo<DiskFullCase>& item) { return item.param.pchName; });
