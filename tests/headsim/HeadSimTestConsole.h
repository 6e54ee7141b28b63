#pragma once
// A small console for the simulator tests, made of the project's own TCPClient and protocol
// classes: it polls the status, fetches the calibration, sends configurations, reads and
// acknowledges laser data packets and text messages, as the console's channels do.

#include "common/Constants.h"
#include "protocol/NRPacket.h"
#include "protocol/NRPacketHeader.h"
#include "tests/support/WaitUntil.h"
#include "tools/headsim/HeadSimOptions.h"
#include "tools/headsim/HeadSimulator.h"
#include "transport/TCPClient.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace headsimtest
{

// Loopback addresses of this folder's tests, one per test so that parallel runs never collide.
inline constexpr const char* ADDRESS_END_TO_END = "127.0.2.1";
inline constexpr const char* ADDRESS_TWO_HEADS = "127.0.2.2";
inline constexpr const char* ADDRESS_REACCEPT = "127.0.2.3";
inline constexpr const char* ADDRESS_TEXT = "127.0.2.4";
inline constexpr const char* ADDRESS_EMERGENCY = "127.0.2.5";
inline constexpr const char* ADDRESS_AUTOSTART = "127.0.2.6";
inline constexpr const char* ADDRESS_STATUS = "127.0.2.7";
inline constexpr const char* ADDRESS_CONFIG_LIMITS = "127.0.2.8";
inline constexpr const char* ADDRESS_PORT_IN_USE = "127.0.2.9";
inline constexpr const char* ADDRESS_EXECUTABLE = "127.0.2.10";
inline constexpr const char* ADDRESS_EXECUTABLE_SIGNAL = "127.0.2.11";
inline constexpr const char* ADDRESS_ONE_HEAD = "127.0.2.12";
inline constexpr const char* ADDRESS_UNKNOWN_REQUEST = "127.0.2.13";
inline constexpr const char* ADDRESS_SLOW_CONSOLE = "127.0.2.14";
inline constexpr const char* ADDRESS_FAULT_CLOSE_MID = "127.0.2.30";
inline constexpr const char* ADDRESS_FAULT_UNKNOWN_ID = "127.0.2.31";
inline constexpr const char* ADDRESS_FAULT_ZERO_PAYLOAD = "127.0.2.32";
inline constexpr const char* ADDRESS_FAULT_STALL = "127.0.2.33";
inline constexpr const char* ADDRESS_FAULT_NO_STATUS = "127.0.2.34";
inline constexpr const char* ADDRESS_FAULT_WRONG_STATUS = "127.0.2.35";
inline constexpr const char* ADDRESS_FAULT_REFUSE_DATA = "127.0.2.36";
inline constexpr const char* ADDRESS_FAULT_DROP_DATA = "127.0.2.37";
inline constexpr const char* ADDRESS_FAULT_OVERSIZE = "127.0.2.38";
inline constexpr const char* ADDRESS_FAULT_BAD_DIMS = "127.0.2.39";
inline constexpr const char* ADDRESS_FAULT_BITS = "127.0.2.40";
inline constexpr const char* ADDRESS_FAULT_NOT_INIT = "127.0.2.41";
inline constexpr const char* ADDRESS_FAULT_ONCE = "127.0.2.42";
inline constexpr const char* ADDRESS_FAULT_HEAD = "127.0.2.43";

// Generous limit for waiting on an event on a loaded machine, milliseconds.
inline constexpr uint32_t EVENT_WAIT_MS = 10000;
// Largest laser payload the test console accepts, as the console bounds it.
inline constexpr uint32_t MAX_TEST_PAYLOAD = 64u * 1024u * 1024u;

// Options for a fast in-process simulator on one address: ports chosen by the system, high
// scan rate, short time-outs.
inline HeadSimOptions FastOptions(const char* pchAddress)
{
    HeadSimOptions options;
    options.strAddress = pchAddress;
    options.ports = {HeadSimPorts{0, 0, 0}, HeadSimPorts{0, 0, 0}};
    options.bHeadEnabled = {true, false};
    options.dScanRateHz = 100.0;
    options.nHeartbeatMs = 0;
    options.nAckTimeoutMs = 2000;
    options.nPollSliceMs = 5;
    options.autoConfig.nLosPerScanLine = 64;
    options.autoConfig.nPointsPerLos = 3;
    return options;
}

// Polls fnCondition every few milliseconds until it holds or nLimitMs passed.
inline bool WaitFor(const std::function<bool()>& fnCondition, uint32_t nLimitMs = EVENT_WAIT_MS)
{
    return support::WaitUntil(fnCondition, std::chrono::milliseconds(nLimitMs));
}

// Connects within nLimitMs (a refused port is retried until then); false when it did not.
inline bool ConnectWithin(TCPClient& client, uint32_t nReceiveTimeoutMs, uint32_t nLimitMs)
{
    std::stop_source stopSource;
    std::jthread timer(
        [&stopSource, nLimitMs](std::stop_token stop)
        {
            std::mutex mutex;
            std::condition_variable_any wake;
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait_for(lock, stop, std::chrono::milliseconds(nLimitMs), [] { return false; });
            stopSource.request_stop();
        });
    return client.Connect(nReceiveTimeoutMs, stopSource.get_token());
}

// One laser data packet as received.
struct LaserPacket
{
    NRPacketHeader header;
    std::vector<uint8_t> payload;
    uint16_t nErrorCode = 0;
    bool bComplete = false; // header and the whole announced payload arrived
};

class TestConsole
{
public:
    TestConsole(const std::string& strAddress, const HeadSimPorts& ports,
                uint32_t nReceiveTimeoutMs = 3000)
        : m_nTimeoutMs(nReceiveTimeoutMs),
          m_control(strAddress, ports.nControlPort, nullptr, "CFG Comm Control", Timing()),
          m_text(strAddress, ports.nTextPort, nullptr, "Text Comm Control", Timing()),
          m_data(strAddress, ports.nDataPort, nullptr, "Data Comm", Timing())
    {
    }

    bool ConnectControl() { return ConnectWithin(m_control, m_nTimeoutMs, EVENT_WAIT_MS); }
    // A text message is an event: the text socket waits up to EVENT_WAIT_MS for one, whatever
    // the time-out of the other two.
    bool ConnectText() { return ConnectWithin(m_text, EVENT_WAIT_MS, EVENT_WAIT_MS); }
    // Connects the text socket and reads the head's greeting: the head queues the messages of
    // its events only from the moment it serves the text connection, which can be well after
    // the console's connect returned.
    bool ConnectTextAndReadGreeting() { return ConnectText() && WaitForText(" ready, "); }
    bool ConnectData(uint32_t nLimitMs = EVENT_WAIT_MS)
    {
        return ConnectWithin(m_data, m_nTimeoutMs, nLimitMs);
    }

    // Sends a status request and reads the reply header; the 180-byte payload is read only when
    // the id is the status reply's. False when anything failed.
    bool PollStatus(NRSensorStatus& status, uint16_t& nReplyId, uint16_t& nErrorCode)
    {
        nReplyId = 0;
        nErrorCode = 0;
        if (!m_control.SendPacket(m_statusRequest))
            return false;
        NRPacketHeader header;
        if (!m_control.ReceiveExact(&header, TCPClient::HEADER_SIZE, nErrorCode) || nErrorCode != 0)
            return false;
        nReplyId = header.nID;
        if (header.nID != PKT_ID_SENSOR_STATUS_ACK)
            return false;
        if (!m_control.ReceiveExact(m_statusReply.GetPayloadData(), NR_SENSOR_STATUS_SIZE,
                                    nErrorCode) ||
            nErrorCode != 0)
            return false;
        status = m_statusReply.GetSensorStatus();
        return true;
    }

    bool FetchCalibration(NRSensorCalibration& calibration)
    {
        uint16_t nErrorCode = 0;
        if (!m_control.SendPacket(m_calibrationRequest))
            return false;
        NRPacketHeader header;
        if (!m_control.ReceiveExact(&header, TCPClient::HEADER_SIZE, nErrorCode) ||
            nErrorCode != 0 || header.nID != PKT_ID_SENSOR_CAL_ACK)
            return false;
        if (!m_control.ReceiveExact(m_calibrationReply.GetPayloadData(), NR_CALIBRATION_SIZE,
                                    nErrorCode) ||
            nErrorCode != 0)
            return false;
        calibration = m_calibrationReply.GetCalibration();
        return true;
    }

    // Sends a configuration and waits for its header-only acknowledgement.
    bool SendConfig(const NRGuiConfig& config)
    {
        m_configPacket.SetGuiConfig(config);
        if (!m_control.SendPacket(m_configPacket))
            return false;
        NRPacketHeader header;
        uint16_t nErrorCode = 0;
        return m_control.ReceiveExact(&header, TCPClient::HEADER_SIZE, nErrorCode) &&
               nErrorCode == 0 && header.nID == PKT_ID_GUI_CFG_ACK;
    }

    // Reads one packet from the data socket: the header, then (for a laser data id and a size
    // within bounds) the announced payload. Acknowledges a complete laser packet when bAck.
    LaserPacket ReceiveLaserPacket(bool bAck = true)
    {
        LaserPacket packet;
        if (!m_data.ReceiveExact(&packet.header, TCPClient::HEADER_SIZE, packet.nErrorCode) ||
            packet.nErrorCode != 0)
            return packet;
        const uint16_t nId = packet.header.nID;
        if (nId != PKT_ID_LASER_DATA && nId != PKT_ID_LASER_DATA_ALT)
            return packet;
        if (packet.header.nPayloadSize > MAX_TEST_PAYLOAD)
            return packet;
        packet.payload.resize(packet.header.nPayloadSize);
        if (packet.header.nPayloadSize == 0)
        {
            // A zero-length read reports the peer's close, as the console's channel does.
            packet.nErrorCode = SOCK_ERR_CLOSED;
            return packet;
        }
        m_data.ReceiveExact(packet.payload.data(), packet.payload.size(), packet.nErrorCode);
        packet.bComplete = packet.nErrorCode == 0;
        if (packet.bComplete && bAck)
            m_data.SendPacket(m_ack);
        return packet;
    }

    // Reads one text message and acknowledges it when bAck; false when none could be read.
    bool ReceiveText(std::string& strText, bool bAck = true)
    {
        NRPacketHeader header;
        uint16_t nErrorCode = 0;
        if (!m_text.ReceiveExact(&header, TCPClient::HEADER_SIZE, nErrorCode) || nErrorCode != 0 ||
            header.nID != PKT_ID_TEXT)
            return false;
        if (!m_text.ReceiveExact(m_textPacket.GetPayloadData(), NR_TEXT_PAYLOAD_SIZE, nErrorCode) ||
            nErrorCode != 0)
            return false;
        strText = m_textPacket.GetText();
        if (bAck)
            m_text.SendPacket(m_textAck);
        return true;
    }

    // Reads text messages until one contains strPart (acknowledging each); false on failure.
    bool WaitForText(const std::string& strPart, std::string* pstrText = nullptr)
    {
        std::string strText;
        for (int i = 0; i < 64; ++i)
        {
            if (!ReceiveText(strText))
                return false;
            if (strText.find(strPart) != std::string::npos)
            {
                if (pstrText)
                    *pstrText = strText;
                return true;
            }
        }
        return false;
    }

    TCPClient& Control() { return m_control; }
    TCPClient& Text() { return m_text; }
    TCPClient& Data() { return m_data; }

    static TCPClientTiming Timing()
    {
        TCPClientTiming timing;
        timing.nConnectRetryMs = 10;
        timing.nDisconnectPauseMs = 1;
        return timing;
    }

private:
    uint32_t m_nTimeoutMs;
    TCPClient m_control;
    TCPClient m_text;
    TCPClient m_data;
    NRSensorStatusREQPacket m_statusRequest;
    NRSensorStatusACKPacket m_statusReply;
    NRSensorCalREQPacket m_calibrationRequest;
    NRSensorCalACKPacket m_calibrationReply;
    NRGuiCFGPacket m_configPacket;
    NRTextPacket m_textPacket;
    NRTextACKPacket m_textAck;
    NRACKPacket m_ack;
};

// A START configuration as the console's panel composes it.
inline NRGuiConfig StartConfig(uint32_t nLos, uint32_t nPoints, float fScanWidth, float fMinRange,
                               float fMaxRange)
{
    NRGuiConfig config;
    config.nScanStart = 1;
    config.nLaserPowerCode = 1;
    config.nLosPerScanLine = nLos;
    config.nPointsPerLos = nPoints;
    config.fScanWidth = fScanWidth;
    config.fMinRange = fMinRange;
    config.fMaxRange = fMaxRange;
    return config;
}

inline NRGuiConfig StopConfig(const NRGuiConfig& start)
{
    NRGuiConfig config = start;
    config.nScanStart = 0;
    return config;
}

// An in-process simulator that is started by the constructor (check IsRunning) and stopped by
// the destructor.
class RunningSimulator
{
public:
    explicit RunningSimulator(const HeadSimOptions& options) : m_simulator(options)
    {
        m_bStarted = m_simulator.Start(m_strError);
    }
    ~RunningSimulator() { m_simulator.Stop(); }
    RunningSimulator(const RunningSimulator&) = delete;
    RunningSimulator& operator=(const RunningSimulator&) = delete;

    bool IsRunning() const { return m_bStarted; }
    const std::string& GetError() const { return m_strError; }
    HeadSimulator& operator*() { return m_simulator; }
    HeadSimulator* operator->() { return &m_simulator; }

private:
    HeadSimulator m_simulator;
    std::string m_strError;
    bool m_bStarted = false;
};

} // namespace headsimtest
