#pragma once
// One simulated sensor head: a listener and a thread per socket (data, control, text), its scan
// state, its health readings and its fault injection. Each socket serves one client at a time
// and accepts the next one after the previous client has gone, as a real head does when the
// console reconnects.

#include "protocol/NRGuiConfig.h"
#include "protocol/NRPacket.h"
#include "protocol/NRRawScanLine.h"
#include "tools/headsim/HeadSimOptions.h"
#include "tools/headsim/HeadSimRecord.h"
#include "tools/headsim/ListenSocket.h"
#include "tools/headsim/ScanLineGenerator.h"
#include "tools/headsim/ScanScheduler.h"
#include "tools/headsim/SensorStatusModel.h"
#include "tools/headsim/ServerConnection.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

class SimulatedHead
{
public:
    // An id no console knows, sent by the unknown-id fault.
    static constexpr uint16_t UNKNOWN_PACKET_ID = 0x0B99;
    // nPayloadSize announced by the oversize fault: far beyond the bytes that follow.
    static constexpr uint32_t OVERSIZE_PAYLOAD_SIZE = 2000000000u;

    SimulatedHead(int nHead, const HeadSimOptions& options, HeadSimRecord& record);
    ~SimulatedHead();
    SimulatedHead(const SimulatedHead&) = delete;
    SimulatedHead& operator=(const SimulatedHead&) = delete;
    SimulatedHead(SimulatedHead&&) = delete;
    SimulatedHead& operator=(SimulatedHead&&) = delete;

    // Opens the listeners (not the data port when it is to be refused). False with a reason
    // when a port cannot be bound; nothing stays open then.
    bool Open(std::string& strError);
    // Starts the socket threads (and an automatic scan when configured).
    void Start();
    // Stops and joins the threads, closes every socket. Safe to call more than once.
    void Stop();

    int GetHead() const { return m_nHead; }
    HeadSimCounters GetCounters() const;
    HeadSimPorts GetPorts() const;
    bool IsScanning() const { return m_bScanning.load(); }
    bool IsDataConnected() const { return m_bDataConnected.load(); }
    HeadSimScanConfig GetScanConfig() const;
    uint32_t GetLinesPerPacket() const { return m_nLinesPerPacket; }

private:
    using Clock = std::chrono::steady_clock;

    enum FaultKind
    {
        FAULT_CLOSE_MID_PAYLOAD,
        FAULT_UNKNOWN_ID,
        FAULT_ZERO_PAYLOAD,
        FAULT_STALL,
        FAULT_OVERSIZE,
        FAULT_DROP_DATA,
        FAULT_BAD_DIMS,
        FAULT_NO_STATUS,
        FAULT_WRONG_STATUS_ID,
        FAULT_STATUS_CONTENT,
        FAULT_KIND_COUNT
    };

    // Live counters; GetCounters copies them into a snapshot.
    struct Counters
    {
        std::atomic<uint64_t> nDataConnections{0}, nControlConnections{0}, nTextConnections{0},
            nPacketsSent{0}, nScanLinesSent{0}, nScanLinesDropped{0}, nAcksReceived{0},
            nAcksMissed{0}, nBadAcks{0}, nStatusRequests{0}, nStatusReplies{0},
            nCalibrationReplies{0}, nConfigsReceived{0}, nUnknownRequests{0}, nTextsSent{0},
            nTextAcksReceived{0}, nTextAcksMissed{0}, nFaultsInjected{0};
    };

    enum class PeerEvent
    {
        Nothing,
        Ack,
        Other,
        Closed,
        Stopped
    };

    void DataThread(std::stop_token stop);
    void ServeData(ServerConnection& connection, std::stop_token stop, uint64_t nConnection);
    // Builds the next laser data packet for lines in packet, with dimensions the console's
    // record cannot hold when eBadDims says so.
    void BuildPacket(const ScanScheduler::PacketLines& lines, const HeadSimScanConfig& config,
                     HeadSimBadDims eBadDims, NRLaserDataPacket& packet);
    // Sends packet, injecting the one-shot data fault due at this packet if any. False when the
    // connection is to end (peer gone, stopped, or closed on purpose); strEnd says why.
    bool SendLaserPacket(ServerConnection& connection, std::stop_token stop,
                         NRLaserDataPacket& packet, bool bFaultDue, uint64_t nConnection,
                         std::string& strEnd);
    // Reads one 10-byte header that has arrived on a data or text socket.
    PeerEvent ReadPeerHeader(ServerConnection& connection, std::stop_token stop,
                             uint16_t nExpectedId);

    void ControlThread(std::stop_token stop);
    void ServeControl(ServerConnection& connection, std::stop_token stop, uint64_t nConnection);
    void ApplyConfig(const NRGuiConfig& config);

    void TextThread(std::stop_token stop);
    void ServeText(ServerConnection& connection, std::stop_token stop, uint64_t nConnection);
    // Queues a text message for the text client (dropped while none is connected).
    void QueueText(const std::string& strText);

    // Whether fault eKind may fire on connection nConnection: the fault is meant for this head
    // and, with bFaultOnce, no other connection has had it.
    bool MayFault(FaultKind eKind, uint64_t nConnection);
    // Sleeps nMilliseconds unless stopped; false when stopped.
    bool SleepUnlessStopped(std::stop_token stop, uint32_t nMilliseconds) const;
    void Log(const std::string& strText);
    std::string Endpoint(uint16_t nPort) const;

    const int m_nHead;
    const HeadSimOptions m_options;
    HeadSimRecord& m_record;
    const uint32_t m_nLinesPerPacket;

    ListenSocket m_dataListener;
    ListenSocket m_controlListener;
    ListenSocket m_textListener;

    Counters m_counters;
    std::atomic<bool> m_bScanning{false};
    std::atomic<bool> m_bDataConnected{false};
    std::atomic<bool> m_bTextConnected{false};
    std::atomic<uint32_t> m_nScanGeneration{0}; // counts scan starts; the data thread follows it
    std::array<std::atomic<uint64_t>, FAULT_KIND_COUNT> m_nFaultConnection{}; // 0: not yet

    // Guards scanConfig, statusModel and textQueue.
    mutable std::mutex m_stateMutex;
    HeadSimScanConfig m_scanConfig;
    SensorStatusModel m_statusModel;
    std::deque<std::string> m_textQueue;

    const ScanLineGenerator m_generator;
    // Used by the data thread only.
    ScanScheduler m_scheduler;
    uint32_t m_nSchedulerGeneration = 0;
    std::unique_ptr<NRRawScanLine> m_pRawLine;

    std::jthread m_dataThread;
    std::jthread m_controlThread;
    std::jthread m_textThread;
};
