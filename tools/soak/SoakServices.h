#pragma once
// The console's services for the soak: fixed folders and file length, no debug messages, and
// archiving switched through the console as the main window does. Nothing is shown.

#include "app/ArchiveNaming.h"
#include "app/Console.h"
#include "services/ConsoleServices.h"

#include <atomic>
#include <mutex>
#include <string>

class SoakServices final : public ConsoleServices
{
public:
    SoakServices(std::string strDataFolder, std::string strJobFolder, uint16_t nFileTime)
        : m_strDataFolder(std::move(strDataFolder)), m_strJobFolder(std::move(strJobFolder)),
          m_nFileTime(nFileTime)
    {
    }

    // The console whose archive switch EnableArchiving works; set before it starts.
    void SetConsole(Console* pConsole) { m_pConsole.store(pConsole); }

    bool IsDebugMessages() const override { return false; }
    void EnableArchiving(bool bEnable) override
    {
        if (Console* pConsole = m_pConsole.load())
            pConsole->SetArchive(bEnable, true);
    }
    void ShowHeadTime(int, const TimeStamp&) override {}
    void MakeArchiveFileName(const TimeStamp* pTime) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strArchiveFile =
            pTime != nullptr ? GetArchiveFolderPath() + MakeArchiveName(*pTime, "") : std::string();
    }
    std::string GetArchiveFilePath() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_strArchiveFile;
    }
    uint16_t GetFileTime() const override { return m_nFileTime; }
    std::string GetArchiveFolderPath() const override
    {
        return ComposeArchiveFolderPath(m_strDataFolder, m_strJobFolder);
    }
    std::string GetDataFolder() const override { return m_strDataFolder; }
    float GetScanWidth() const override { return 39.0f; }
    void ReplayFinished(uint64_t) override {}

private:
    const std::string m_strDataFolder;
    const std::string m_strJobFolder;
    const uint16_t m_nFileTime;
    std::atomic<Console*> m_pConsole{nullptr};
    mutable std::mutex m_mutex;
    std::string m_strArchiveFile;
};
