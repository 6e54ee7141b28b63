#pragma once
// What every fuzz target shares: a log that keeps nothing, a plain console, a scratch home
// folder that lives as long as the process, the decode of one laser data payload as the data
// channel does it, and the limits the fuzz runs are held to.

#include "comm/CommTiming.h"
#include "common/Constants.h"
#include "display/GraphSettings.h"
#include "protocol/NRPacketHeader.h"
#include "protocol/TimeStamp.h"
#include "services/ConsoleServices.h"
#include "transport/MessageLog.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class NRScanLineData;

// One scan line at the record's capacity: 14 + 8 L + 6 L P bytes with L 2500 and P 5.
inline constexpr uint64_t LARGEST_SCAN_LINE_BYTES =
    NR_TIME_STAMP_SIZE + 8ull * MAX_LOS_PER_SCAN_LINE +
    6ull * MAX_LOS_PER_SCAN_LINE * MAX_POINTS_PER_LOS;
static_assert(LARGEST_SCAN_LINE_BYTES == 95014);

// The largest laser data packet the console takes in: its header and the data channel's payload
// limit (about 706 scan lines at the record's capacity). Every other packet is far smaller.
uint64_t LargestLegalPacketBytes();

// A single allocation above twice the largest legal packet is a finding (megabytes, rounded up).
uint64_t FuzzMallocLimitMb();

// Longest input of each target (bytes): the laser payload holds two scan lines at capacity,
// the replay file its header and a record of 2500 LOS of 5 points, the configuration file its
// 1628-byte record and as many bytes again (which the loader never reads).
inline constexpr uint64_t LASER_PAYLOAD_MAX_LEN = 54 + 2 * LARGEST_SCAN_LINE_BYTES;
inline constexpr uint64_t REPLAY_FILE_MAX_LEN = 131072;
inline constexpr uint64_t CONFIG_FILE_MAX_LEN = 3256;

class NullLog final : public MessageLog
{
public:
    void LogMessage(std::string_view, LogLevel) override {}
    void LogHeadMessage(std::string_view, int) override {}
    void LogToFile(std::string_view) override {}
};

// A console without a panel: no debug messages, no archive folder, and the end of a replay
// counted so that a caller can wait for it.
class PlainConsole final : public ConsoleServices
{
public:
    bool IsDebugMessages() const override { return m_bDebug; }
    void EnableArchiving(bool) override {}
    void ShowHeadTime(int, const TimeStamp&) override {}
    void MakeArchiveFileName(const TimeStamp* pTime) override;
    std::string GetArchiveFilePath() const override;
    uint16_t GetFileTime() const override { return 0; }
    std::string GetArchiveFolderPath() const override;
    std::string GetDataFolder() const override { return m_strDataFolder; }
    float GetScanWidth() const override { return 30.0f; }
    void ReplayFinished(uint64_t nReplaySerial) override;

    // Debug messages on make the channels and the replay log their extra lines.
    void SetDebugMessages(bool bDebug) { m_bDebug = bDebug; }
    // An archive folder for the writer (the seed maker): data folder and job folder.
    void SetArchiveFolders(const std::string& strDataFolder, const std::string& strJobFolder);

    // Waits until a replay with a serial of at least nSerial has been reported finished.
    void WaitForReplayEnd(uint64_t nSerial);

private:
    bool m_bDebug = false;
    std::string m_strDataFolder;
    std::string m_strJobFolder;
    std::string m_strArchiveFilePath;
    mutable std::mutex m_mutex;
    std::condition_variable m_finished;
    uint64_t m_nLastFinished = 0;
};

// A folder below $TMPDIR (or /tmp) made at first use, set as $HOME, and removed with
// everything in it when the process ends.
// The graph settings of the fuzzed displays: a colour range waterfall of -8 .. 8 m, and a colour
// XY profile of -10 .. 10 m with its intensity filter on.
GraphSettings FuzzRangeSettings();
GraphSettings FuzzProfileSettings();

const std::string& ScratchHome();

// Decodes one received laser data payload as the data channel does: the parameter block, the
// representability check, then every scan line copied into record and handed to fnLine with
// its index and whether it is the packet's last. Returns the check's result text (empty for a
// representable packet).
std::string
DecodeLaserPayload(const uint8_t* pPayload, uint32_t nPayloadSize, NRScanLineData& record,
                   const std::function<void(uint16_t, const NRScanLineData&, bool)>& fnLine);
