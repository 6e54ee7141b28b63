#pragma once
// The head simulator: one or two simulated sensor heads on one loopback address, for tests that
// run it in-process and for the nerio-headsim executable.
//
//     HeadSimOptions options;
//     options.strAddress = "127.0.2.1";
//     options.bAutostart = true;
//     HeadSimulator simulator(options);
//     std::string strError;
//     if (!simulator.Start(strError)) ...
//     ... connect to simulator.GetPorts(1) ...
//     simulator.Stop();

#include "tools/headsim/HeadSimOptions.h"
#include "tools/headsim/HeadSimRecord.h"

#include <memory>
#include <string>
#include <vector>

class SimulatedHead;

class HeadSimulator
{
public:
    explicit HeadSimulator(HeadSimOptions options);
    ~HeadSimulator(); // stops
    HeadSimulator(const HeadSimulator&) = delete;
    HeadSimulator& operator=(const HeadSimulator&) = delete;
    HeadSimulator(HeadSimulator&&) = delete;
    HeadSimulator& operator=(HeadSimulator&&) = delete;

    // Checks the options, opens every port of every enabled head and starts serving. False with
    // a reason when the options are refused or a port cannot be bound; nothing runs then.
    bool Start(std::string& strError);
    // Stops serving: every thread joined, every socket closed. Safe to call more than once.
    void Stop();
    bool IsRunning() const { return m_bRunning; }

    bool IsHeadEnabled(int nHead) const;
    // The ports head nHead serves (the bound ones when the options asked for port 0).
    HeadSimPorts GetPorts(int nHead) const;
    // Counters of head nHead (1 or 2; zero for a head not served), and of both heads together.
    HeadSimCounters GetCounters(int nHead) const;
    HeadSimCounters GetTotals() const;
    bool IsScanning(int nHead) const;
    HeadSimScanConfig GetScanConfig(int nHead) const;
    uint32_t GetLinesPerPacket() const;

    // Every configuration received by either head, in order of arrival.
    std::vector<HeadSimReceivedConfig> GetReceivedConfigs() const;
    // The event lines so far (connections, configurations, faults).
    std::vector<std::string> GetEventLines() const;

    // "Summary: ..." lines, one per head and one for both.
    std::vector<std::string> FormatSummary() const;

    const HeadSimOptions& GetOptions() const { return m_options; }

private:
    const SimulatedHead* Head(int nHead) const;

    HeadSimOptions m_options;
    HeadSimRecord m_record;
    std::unique_ptr<SimulatedHead> m_pHeads[2];
    bool m_bRunning = false;
};
