#pragma once
// What a head simulator run leaves behind for its caller: the event lines (also handed to the
// options' output as they happen), every configuration received in order of arrival, and the
// per-head counters.

#include "protocol/NRGuiConfig.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// One configuration packet as a head received it.
struct HeadSimReceivedConfig
{
    int nHead = 0;
    NRGuiConfig config;
    std::chrono::system_clock::time_point tReceived;
};

// Counters of one head (a snapshot).
struct HeadSimCounters
{
    uint64_t nDataConnections = 0;
    uint64_t nControlConnections = 0;
    uint64_t nTextConnections = 0;
    uint64_t nPacketsSent = 0; // laser data packets sent completely (faulty ones included)
    uint64_t nScanLinesSent = 0;
    uint64_t nScanLinesDropped = 0; // scanned while no console took them in time
    uint64_t nAcksReceived = 0;     // PKT_ID_ACK on the data socket
    uint64_t nAcksMissed = 0;       // no acknowledgement within the time-out
    uint64_t nBadAcks = 0;          // something other than PKT_ID_ACK on the data socket
    uint64_t nStatusRequests = 0;
    uint64_t nStatusReplies = 0;
    uint64_t nCalibrationReplies = 0;
    uint64_t nConfigsReceived = 0;
    uint64_t nUnknownRequests = 0;
    uint64_t nTextsSent = 0;
    uint64_t nTextAcksReceived = 0;
    uint64_t nTextAcksMissed = 0;
    uint64_t nFaultsInjected = 0;
};

class HeadSimRecord
{
public:
    // Lines kept for GetLines; older ones are forgotten.
    static constexpr size_t MAX_LINES = 10000;

    explicit HeadSimRecord(std::function<void(std::string_view)> pfnOutput);
    HeadSimRecord(const HeadSimRecord&) = delete;
    HeadSimRecord& operator=(const HeadSimRecord&) = delete;

    // Thread-safe; lines reach the output one at a time, in the order they were added.
    void AddLine(std::string_view strLine);
    void AddConfig(const HeadSimReceivedConfig& config);

    std::vector<std::string> GetLines() const;
    std::vector<HeadSimReceivedConfig> GetConfigs() const;

private:
    mutable std::mutex m_mutex;
    std::function<void(std::string_view)> m_pfnOutput;
    std::deque<std::string> m_lines;
    std::vector<HeadSimReceivedConfig> m_configs;
};
