#pragma once
// The data channel of one sensor head: its "Data Thread" keeps the data socket connected when
// the connection manager asks, reads one laser data packet per pass, acknowledges it and decodes
// its scan lines one by one into the channel's scan-line record, which it hands to the head's
// fan-out (clock, display, archive, counters). While a file is replayed, live packets are
// acknowledged but not decoded: the replay reader hands its own scan lines to the same fan-out.

#include "comm/ChannelLink.h"
#include "comm/CommTiming.h"
#include "comm/ScanLineFanOut.h"
#include "protocol/LaserPacketCheck.h"
#include "protocol/NRPacket.h"
#include "services/IntegrityCounters.h"
#include "transport/WorkerThread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class ArchiveSink;
class ConsoleServices;
class MessageLog;
class NRScanLineData;
class ScanLineIntake;
class Semaphore;
class TCPClient;

class DataComm final
{
public:
    // nPort: 2001 for head 1, 2002 for head 2 (any other port counts as head 2). pDisplay and
    // pDisplayLock: the head's display and its lock, for the head's fan-out (either may be null:
    // no hand-off, no lock).
    DataComm(MessageLog& log, ConsoleServices& services, uint32_t nPort, ScanLineIntake* pDisplay,
             Semaphore* pDisplayLock, CommTiming timing = {});
    // Stops and joins the data thread.
    ~DataComm();
    DataComm(const DataComm&) = delete;
    DataComm& operator=(const DataComm&) = delete;
    DataComm(DataComm&&) = delete;
    DataComm& operator=(DataComm&&) = delete;

    // First call: creates the client for the address and starts the data thread. A later call
    // keeps the running thread and its client; a different address is taken by the thread at
    // its next connect (it abandons a connect attempt to the old address that is under way).
    // False when the client cannot be created or the channel was stopped.
    bool Open(const std::string& strIpAddress);

    // Ends the data thread: a blocked receive or connect returns at once, the thread is joined
    // and the socket closed. The channel cannot be opened again afterwards.
    void Stop();

    // Asks the thread to connect; with bWait, waits until it is connected (or the channel
    // stops). Always true.
    bool RequestConnect(bool bWait);
    // Asks the thread to disconnect; with bWait, waits until it has (or the channel stops).
    bool RequestDisconnect(bool bWait);

    bool IsConnected() const { return m_link.IsConnected(); }
    // A requested connect has not completed yet. A connection that is neither pending nor
    // connected came up and failed again.
    bool IsConnectPending() const { return m_link.IsConnectPending(); }
    bool IsRunning() const { return m_thread.IsRunning(); }

    // The archive writer the decoded scan lines go to while it reports archiving enabled for
    // this head; null: no archiving.
    void SetArchiveSink(ArchiveSink* pSink) { m_fanOut.SetArchiveSink(pSink); }
    // Where the channel counts its packets and lines (null: not counted).
    void SetIntegrityCounters(IntegrityCounters* pCounters)
    {
        m_fanOut.SetIntegrityCounters(pCounters);
    }

    // The head's fan-out: where the decoded lines go, and where a replay hands its own lines
    // (its replay switch makes the channel hold its lines back; the channel's record is sized
    // only by its own thread, from each packet).
    ScanLineFanOut& GetScanLineFanOut() { return m_fanOut; }

    // Scan lines decoded since the count was last reset (16 bits, wrapping).
    uint16_t GetScanLineCount() const { return m_fanOut.GetScanLineCount(); }
    // The count, set to 0 in the same step (no line decoded in between is lost).
    uint16_t TakeScanLineCount() { return m_fanOut.TakeScanLineCount(); }

    // Replay on: live packets are still read and acknowledged but not decoded.
    bool IsReplayMode() const { return m_fanOut.IsReplayMode(); }

    uint32_t GetHead() const { return m_nHead; }
    uint32_t GetPort() const { return m_nPort; }
    std::string GetIpAddress() const;
    // The scan-line count of the last decoded packet.
    uint16_t GetLastScanLineCount() const { return m_fanOut.GetLastScanLineCount(); }
    // Bytes the payload buffer holds now.
    uint32_t GetPayloadCapacity() const { return m_nPayloadCapacity.load(); }

private:
    void ThreadBody();
    // Reads one packet; true when one arrived whole (and was acknowledged and decoded).
    bool ReceiveOnePacket();
    void DropConnection(const char* pchMessage);
    bool EnsurePayloadCapacity(uint32_t nSize);
    void DecodePacket(uint32_t nPayloadSize);
    bool IsRejectedPacket(const NRLaserPktParmInfo& parm, uint32_t nPayloadSize);
    void Count(IntegrityCount eCount, uint64_t nAmount = 1) { m_fanOut.Count(eCount, nAmount); }

    MessageLog& m_log;
    ConsoleServices& m_services;
    const CommTiming m_timing;
    const uint32_t m_nPort;
    const uint32_t m_nHead;
    ScanLineFanOut m_fanOut;

    WorkerThread m_thread{"Data Thread", 4};
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bStopped{false};

    // The data socket ("Data Comm").
    ChannelLink m_link;

    // Payload buffer: grown on demand to exactly the payload, and given back to the size of the
    // current payload after a packet far larger than the current ones.
    std::unique_ptr<uint8_t[]> m_pPayload;
    std::atomic<uint32_t> m_nPayloadCapacity{0};
    NRPacketHeader m_pktHdr;
    NRACKPacket m_ackPacket;
    std::unique_ptr<NRScanLineData> m_scanLineData; // about 410 kB: kept off the stack

    std::atomic<uint8_t> m_nLastPtsPerLos{0};
    std::atomic<uint16_t> m_nLastPtsPerScanLine{0};

    // The last rejected packet's configuration, so that a stream of packets the record cannot
    // hold gives one error line per change rather than one per packet.
    bool m_bRejectReported = false;
    LaserPacketCheck m_eLastReject = LaserPacketCheck::Representable;
    uint16_t m_nRejectPtsPerScanLine = 0;
    uint8_t m_nRejectPtsPerLos = 0;
    uint16_t m_nRejectScanLineCount = 0;
};
