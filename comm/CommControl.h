#pragma once
// The control channel of one sensor head: the control socket (status polled twice a second, the
// calibration fetched before a scan start, the scan configuration sent) run by the "Comm
// Control Thread", and the text socket (the head's text messages, logged) run by the "Read Text
// Thread". The latest status and the configuration waiting to be sent are kept behind one lock
// for the user-interface side.
//
// Configurations: a later one replaces one that the control thread has not yet taken, except
// an emergency stop, which is never replaced: a configuration handed over after it is sent after
// it. A stop (a configuration without the start flag) and an emergency stop are sent at once,
// without the calibration exchange a start gets: the control thread waits on its socket and on
// a wake-up together, and sends a stop handed over while it waits for a reply between two reads
// (the replies then come in order). A stop handed over while a start waits for its calibration
// supersedes the start, which never goes out. Every send has a deadline, a short one when it is
// a stop or holds one up; a send that does not finish in time loses the socket.
// A stop or emergency stop is kept until the head has acknowledged it: pending while the socket
// is down (or sent and not acknowledged when it went down), it is sent first after the reconnect.
// A start handed over while the socket is down is dropped.

#include "comm/ChannelLink.h"
#include "comm/CommTiming.h"
#include "protocol/NRPacket.h"
#include "transport/PerfTimer.h"
#include "transport/Semaphore.h"
#include "transport/WakeSignal.h"
#include "transport/WorkerThread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

class CalibrationStore;
class MessageLog;
class TCPClient;

class CommControl
{
public:
    // nPort: control port (2003 or 2004), nTextPort: text port (2005 or 2006), nHead: 1 or 2.
    CommControl(MessageLog& log, CalibrationStore& calibrations, uint32_t nPort, uint32_t nTextPort,
                uint32_t nHead, CommTiming timing = {});
    // Stops and joins both threads.
    ~CommControl();
    CommControl(const CommControl&) = delete;
    CommControl& operator=(const CommControl&) = delete;
    CommControl(CommControl&&) = delete;
    CommControl& operator=(CommControl&&) = delete;

    // First call: creates both clients for the address and starts the control thread, then the
    // text thread. A later call keeps the running threads and their clients; a different
    // address is taken by each thread at its next connect. False when a client cannot be
    // created or the channel was stopped.
    bool Open(const std::string& strIpAddress);

    // Ends both threads (blocked receives and connects return at once), joins them and closes
    // both sockets. The channel cannot be opened again afterwards.
    void Stop();

    // Asks both threads to connect; with bWait, waits until the text socket and then the control
    // socket are connected (or the channel stops). Always true.
    bool RequestConnect(bool bWait);
    // Asks both threads to disconnect, unless a connect of either socket is still pending (then
    // nothing happens); with bWait, waits until both have. Always true.
    bool RequestDisconnect(bool bWait);

    // Both sockets usable.
    bool IsConnected() const { return m_controlLink.IsConnected() && m_textLink.IsConnected(); }
    bool IsControlConnected() const { return m_controlLink.IsConnected(); }
    bool IsTextConnected() const { return m_textLink.IsConnected(); }
    // A requested connect of either socket has not completed. Neither pending nor connected:
    // a socket came up and failed again.
    bool IsConnectPending() const
    {
        return m_controlLink.IsConnectPending() || m_textLink.IsConnectPending();
    }
    bool IsRunning() const { return m_controlThread.IsRunning() || m_textThread.IsRunning(); }

    // Hands over a configuration to send (36 bytes). A start is dropped if the control socket is
    // down when the control thread looks at it; a stop is kept until it went out (see above).
    void SetGuiCfg(const NRGuiConfig& config);
    bool IsGuiCfgPending() const { return m_bGuiCfgPending.load(); }
    // A stop or emergency stop waits to be sent, or was sent and not yet acknowledged.
    bool IsStopPending();
    // A configuration that stops the scan: an emergency stop, or one without the start flag.
    static bool IsStopConfiguration(const NRGuiConfig& config);

    // The latest status received (all zero until the first reply).
    void GetStatus(NRSensorStatus& status);

    uint32_t GetHead() const { return m_nHead; }
    uint32_t GetPort() const { return m_nPort; }
    uint32_t GetTextPort() const { return m_nTextPort; }
    std::string GetIpAddress() const;

private:
    void ControlThreadBody();
    void TextThreadBody();
    // Control socket: sends one packet within the send deadline, or within the stop's deadline
    // when it is a stop (bStop) or a stop waits behind it. False when it failed or time ran out.
    template <class TPacket> bool SendToHead(TPacket& packet, bool bStop = false)
    {
        return SendToHead(packet.GetPacketData(), static_cast<size_t>(packet.GetPacketSize()),
                          bStop);
    }
    bool SendToHead(const void* pData, size_t nSize, bool bStop);
    // A stop or emergency stop waits in its slot.
    bool IsStopWaiting();
    // Control socket: receives one block of a reply before tDeadline; a stop handed over
    // meanwhile is sent between two reads. False when the socket failed or time ran out.
    bool ReceiveReply(void* pBuffer, size_t nCount,
                      std::chrono::steady_clock::time_point tDeadline);
    std::chrono::steady_clock::time_point ReplyDeadline() const;
    void SendWaitingStops();
    void CountStopTakenLocked(const NRGuiConfig& config);
    // Sends one configuration packet; on success its acknowledgement is owed.
    bool SendConfigPacket(const NRGuiConfig& config);
    // Reads the owed configuration acknowledgements, in order.
    bool ReceiveOwedAcks();
    // The control socket failed: unacknowledged stops wait for the reconnect.
    void ControlLinkFailed();
    void KeepStopLocked(const NRGuiConfig& config); // under statusLock
    void DropWaitingStart();
    // Stop or a disconnect request has shut the control socket down.
    bool IsControlStopping() const;
    void SendPendingConfigurations();
    void SendConfiguration(const NRGuiConfig& config);
    void FetchCalibration();
    void PollStatus();
    void WriteStatusLogLines();
    // Reads one text and acknowledges it; false when none arrived or the link was lost.
    bool ReadTextMessage();

    MessageLog& m_log;
    CalibrationStore& m_calibrations;
    const CommTiming m_timing;
    const uint32_t m_nPort;
    const uint32_t m_nTextPort;
    const uint32_t m_nHead;

    WorkerThread m_controlThread{"Comm Control Thread", 1};
    WorkerThread m_textThread{"Read Text Thread", 1};
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bStopped{false};

    // The control socket ("CFG Comm Control") and the text socket ("Text Comm Control").
    ChannelLink m_controlLink;
    ChannelLink m_textLink;

    // Under statusLock: the latest status and the configurations waiting to be sent.
    Semaphore m_statusLock;
    NRSensorStatus m_sensorStatus;
    NRGuiConfig m_guiCfg;                      // the configuration to send
    NRGuiConfig m_emergencyCfg;                // an emergency stop that goes before guiCfg
    bool m_bCfgPending = false;                // guiCfg waits
    bool m_bEmergencyPending = false;          // emergencyCfg waits
    uint32_t m_nStopCount = 0;                 // stops and emergency stops handed over so far
    bool m_bStopKeptOverLoss = false;          // a waiting stop was kept while the socket was down
    std::atomic<int> m_nStopsAwaitingAck{0};   // stops taken for sending, not yet acknowledged
    WakeSignal m_wake;                         // signalled for every stop handed over
    std::atomic<bool> m_bGuiCfgPending{false}; // either waits (read without the lock)

    // Control thread only.
    NRGuiCFGPacket m_guiConfigPacket;
    NRSensorStatusREQPacket m_statusReqPacket;
    NRSensorStatusACKPacket m_statusAckPacket;
    NRSensorCalREQPacket m_calReqPacket;
    NRSensorCalACKPacket m_calAckPacket;
    NRPacketHeader m_replyHeader;
    std::deque<NRGuiConfig> m_awaitingAck; // sent configurations, acknowledgement owed
    PerfTimer m_pollTimer;
    PerfTimer m_statusLogTimer;

    // Text thread only.
    NRTextPacket m_textPacket;
    NRTextACKPacket m_textAckPacket;
    NRPacketHeader m_textHeader;
};
