// Archiving switched off or suspended while a data thread is on its way with a scan line: the
// line that arrives behind the switch must not open a new file.

#include "WriterFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The data channel looks at the head's switch before it hands a line over; the operator may
// switch archiving off between that look and the writer taking the archive lock.
TEST_F(WriterTest, LineInFlightWhenArchivingIsSwitchedOffOpensNoNewFile)
{
    Archive(1, MakeTime(2026, 7, 1, 12, 0, 0));
    ASSERT_TRUE(SlotHoldsArchiveFile());

    auto pLine = MakeRandomScanLine(3, 2, MakeTime(2026, 7, 1, 12, 0, 1), 77);
    ASSERT_TRUE(m_pWriter->IsArchiveEnabled(1)); // the data channel's look
    m_pWriter->SetArchive(false);                // the operator's switch-off meanwhile
    m_pWriter->ArchiveScanLine(1, *pLine);       // the line that was on its way

    EXPECT_FALSE(SlotHoldsArchiveFile());
    EXPECT_FALSE(m_pWriter->IsArchiveEnabled(1));
    EXPECT_EQ(FilesIn(JobFolder()).size(), 1u);
    EXPECT_EQ(m_log.CountPrefix("Archiving data to file --> ", LogLevel::Info), 1);
}

// The master's data thread archives without pause while scanning is stopped and started again
// and again: once a suspension has returned, no file may be open behind it.
TEST_F(WriterTest, NoFileIsOpenOnceASuspensionHasReturned)
{
    m_console.m_nFileTime = 0; // no rotation: every file is opened by a resumption
    std::atomic<bool> bRun{true};
    std::thread dataThread(
        [this, &bRun]
        {
            auto pLine = MakeRandomScanLine(3, 2, MakeTime(2026, 7, 1, 0, 0, 0), 5);
            uint32_t nSecond = 0;
            while (bRun.load())
            {
                // A new second per line, so that every file gets a name of its own.
                ++nSecond;
                pLine->SetScanLineTimeStamp(
                    MakeTime(2026, 7, 1, (nSecond / 3600) % 24, (nSecond / 60) % 60, nSecond % 60));
                if (m_pWriter->IsArchiveEnabled(1))
                    m_pWriter->ArchiveScanLine(1, *pLine);
            }
        });

    int nOpenAfterSuspension = 0;
    for (int i = 0; i < 300; ++i)
    {
        m_pWriter->SuspendArchive(false);
        if (!WaitFor([this] { return SlotHoldsArchiveFile(); }))
            break;
        m_pWriter->SuspendArchive(true);
        nOpenAfterSuspension += SlotHoldsArchiveFile() ? 1 : 0;
        m_pWriter->SuspendArchive(true); // closes what the race opened, for the next pass
    }
    bRun = false;
    dataThread.join();
    EXPECT_EQ(nOpenAfterSuspension, 0);
}
