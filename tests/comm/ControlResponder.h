#pragma once
// A scripted control socket of a head: answers each request with its reply and records what it
// was sent, in order. Faults are switched on by flags; a status reply can be held back so that a
// test knows the console's control thread is blocked in a poll.

#include "CommTestSupport.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace commtest
{

// A 180-byte status with values that print exactly: gain 2, initialised (1), control connection
// 1, data connection 2, packet 1234, electronics 30.5 C / 40.0 % / 5.0 V / 3.5 V, CTD 10.0 C,
// 35.0 psu, 100.0 dbar, index 1.34, OCB init 1, scan rate 20.0 Hz, laser heat sink 35.5 C,
// digitizer 45.0 C, azimuth fault 0, OCB gain 7, 25 C, 30 %, laser state 1.
inline std::vector<uint8_t> StatusFixture(uint8_t nInitState = 1)
{
    std::vector<uint8_t> status(180, 0);
    auto put = [&status](size_t nOffset, const std::vector<uint8_t>& bytes)
    { std::copy(bytes.begin(), bytes.end(), status.begin() + static_cast<long>(nOffset)); };
    put(0, HexBytes("02"));
    put(1, {nInitState});
    put(10, HexBytes("01 02"));
    put(18, HexBytes("D2 04 00 00"));
    put(22, HexBytes("00 00 F4 41  00 00 20 42  00 00 A0 40  00 00 60 40")); // 30.5 40.0 5.0 3.5
    put(38, HexBytes("00 00 20 41  00 00 0C 42  00 00 C8 42  1F 85 AB 3F")); // 10 35 100 1.34
    put(94, HexBytes("01"));
    put(101, HexBytes("00 00 A0 41"));       // 20.0 Hz
    put(121, HexBytes("00 00 0E 42"));       // 35.5 C
    put(129, HexBytes("00 00 34 42"));       // 45.0 C
    put(153, HexBytes("00 00 07 19 1E 01")); // az fault, el fault, OCB gain, OCB 25 C, 30 %, laser
    return status;
}

// A recognisable 450-byte calibration block: byte i holds (i * 7 + nSeed) & 0xFF.
inline std::vector<uint8_t> CalibrationFixture(uint8_t nSeed)
{
    std::vector<uint8_t> block(450);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>((i * 7 + nSeed) & 0xFF);
    return block;
}

class ControlResponder
{
public:
    // Faults.
    std::atomic<bool> m_bNoStatusReply{false}; // read status requests, never answer
    std::atomic<bool> m_bWrongStatusId{false}; // answer a status request with a calibration reply
    std::atomic<bool> m_bCutStatusPayload{
        false};                                // status header and 100 of 180 bytes, then silence
    std::atomic<bool> m_bWrongCalId{false};    // answer a calibration request with a bare GUI ack
    std::atomic<bool> m_bWrongCfgAck{false};   // answer a configuration with a status header
    std::atomic<bool> m_bCloseOnStatus{false}; // close the socket on a status request
    // Hold the next status reply until released: bHoldNextStatus set by the test, bHolding set
    // here while it waits, bRelease set by the test to let it go.
    std::atomic<bool> m_bHoldNextStatus{false};
    std::atomic<bool> m_bHolding{false};
    std::atomic<bool> m_bRelease{false};
    // The same for the next calibration reply.
    std::atomic<bool> m_bHoldNextCalibration{false};
    std::atomic<bool> m_bCalHolding{false};
    std::atomic<bool> m_bCalRelease{false};
    // Non-zero: the status reply is written one byte per nTrickleMs (bTrickling while it is,
    // nTrickledBytes of it written so far).
    std::atomic<int> m_nTrickleMs{0};
    std::atomic<bool> m_bTrickling{false};
    std::atomic<size_t> m_nTrickledBytes{0};

    std::vector<uint8_t> m_status = StatusFixture();
    uint32_t m_nStatusHeaderPayloadSize = 180;
    std::vector<uint8_t> m_calibration = CalibrationFixture(1);

    // Serves one connection until the console closes it or the server stops.
    void Serve(ScriptedPeer& peer)
    {
        for (;;)
        {
            NRPacketHeader header;
            if (!peer.ReadHeader(header, 50))
            {
                if (peer.IsClosed() || peer.IsStopping())
                    return;
                continue;
            }
            switch (header.nID)
            {
            case 0x0B0A:
                if (!AnswerStatus(peer))
                    return;
                break;
            case 0x0B0C:
                Record("CAL");
                if (m_bHoldNextCalibration.exchange(false))
                {
                    m_bCalHolding = true;
                    while (!m_bCalRelease.load() && !peer.IsStopping())
                        TakeConfigWhileBusy(peer);
                    m_bCalHolding = false;
                    m_bCalRelease = false;
                }
                if (m_bWrongCalId.load())
                    peer.Write(Header(0x0B07, 0));
                else
                    peer.Write(Concat({Header(0x0B0D, 450), m_calibration}));
                WriteOwedAcks(peer);
                break;
            case 0x0B06:
            {
                std::vector<uint8_t> config(36);
                if (!peer.Read(config.data(), config.size()))
                    return;
                RecordConfig(header, config);
                peer.Write(m_bWrongCfgAck.load() ? Header(0x0B0B, 0) : Header(0x0B07, 0));
                break;
            }
            default:
                Record("UNKNOWN");
                break;
            }
        }
    }

    // Everything but status requests, in order: "CAL", "START", "STOP", "ESTOP".
    std::vector<std::string> GetEvents() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_events;
    }
    // Whole configuration packets received (46 bytes each).
    std::vector<std::vector<uint8_t>> GetConfigs() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_configs;
    }
    int GetStatusRequests() const { return m_nStatusRequests.load(); }
    // Status requests seen before the first configuration arrived (-1: none arrived).
    int GetStatusRequestsBeforeFirstConfig() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_nStatusBeforeFirstConfig;
    }
    // Whether a configuration of this kind ("START", "STOP", "ESTOP") arrived, and when the
    // first one did.
    bool HasSeen(const std::string& strEvent) const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return std::find(m_events.begin(), m_events.end(), strEvent) != m_events.end();
    }
    Clock::time_point GetFirstTime(const std::string& strEvent) const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (size_t i = 0; i < m_events.size(); ++i)
            if (m_events[i] == strEvent)
                return m_times[i];
        return {};
    }

private:
    bool AnswerStatus(ScriptedPeer& peer)
    {
        m_nStatusRequests.fetch_add(1);
        if (m_bCloseOnStatus.load())
            return false;
        if (m_bHoldNextStatus.exchange(false))
        {
            m_bHolding = true;
            while (!m_bRelease.load() && !peer.IsStopping())
                TakeConfigWhileBusy(peer);
            m_bHolding = false;
            m_bRelease = false;
        }
        if (m_bNoStatusReply.load())
            return true;
        if (const int nStep = m_nTrickleMs.load(); nStep > 0)
        {
            // One byte per step; configurations that arrive meanwhile are read and answered
            // after the reply, in order.
            const std::vector<uint8_t> reply =
                Concat({Header(0x0B0B, m_nStatusHeaderPayloadSize), m_status});
            m_nTrickledBytes = 0;
            m_bTrickling = true;
            for (const uint8_t nByte : reply)
            {
                if (!peer.Write(&nByte, 1))
                {
                    m_bTrickling = false;
                    return false;
                }
                ++m_nTrickledBytes;
                const auto tNext = Clock::now() + std::chrono::milliseconds(nStep);
                while (Clock::now() < tNext && !peer.IsStopping())
                    TakeConfigWhileBusy(peer);
            }
            m_bTrickling = false;
            WriteOwedAcks(peer);
            return true;
        }
        if (m_bWrongStatusId.load())
            return peer.Write(Concat({Header(0x0B0D, 450), m_calibration}));
        if (m_bCutStatusPayload.load())
        {
            peer.Write(Header(0x0B0B, 180));
            peer.Write(m_status.data(), 100);
            peer.HoldUntilStopped();
            return false;
        }
        const bool bWritten =
            peer.Write(Concat({Header(0x0B0B, m_nStatusHeaderPayloadSize), m_status}));
        WriteOwedAcks(peer);
        return bWritten;
    }

    // While a reply is held back or trickled: reads a configuration the console sends meanwhile
    // (a head reads its socket while it works) and owes its acknowledgement.
    void TakeConfigWhileBusy(ScriptedPeer& peer)
    {
        NRPacketHeader header;
        if (!peer.ReadHeader(header, 1))
            return;
        if (header.nID != 0x0B06)
        {
            Record("UNKNOWN");
            return;
        }
        std::vector<uint8_t> config(36);
        if (!peer.Read(config.data(), config.size()))
            return;
        RecordConfig(header, config);
        ++m_nOwedAcks;
    }

    void WriteOwedAcks(ScriptedPeer& peer)
    {
        for (; m_nOwedAcks > 0; --m_nOwedAcks)
            peer.Write(Header(0x0B07, 0));
    }

    void RecordConfig(const NRPacketHeader& header, const std::vector<uint8_t>& config)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_configs.push_back(Concat({Header(header.nID, header.nPayloadSize), config}));
        if (m_nStatusBeforeFirstConfig < 0)
            m_nStatusBeforeFirstConfig = m_nStatusRequests.load();
        m_events.emplace_back(config[0] != 0 ? "ESTOP" : (config[1] == 1 ? "START" : "STOP"));
        m_times.push_back(Clock::now());
    }

    void Record(const char* pchEvent)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_events.emplace_back(pchEvent);
        m_times.push_back(Clock::now());
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::vector<Clock::time_point> m_times; // of each event, when it arrived
    std::vector<std::vector<uint8_t>> m_configs;
    std::atomic<int> m_nStatusRequests{0};
    int m_nStatusBeforeFirstConfig = -1; // under m_mutex
    int m_nOwedAcks = 0;                 // serving thread only
};

// The text socket of a head: sends the given packets, each followed by a wait for the console's
// acknowledgement (at most nAckWaitMs; a later one ends the serving), then stays silent until the
// console closes.
class TextResponder
{
public:
    std::vector<std::vector<uint8_t>> m_packets;
    int m_nAckWaitMs = WAIT_MS;

    void Serve(ScriptedPeer& peer)
    {
        for (const auto& packet : m_packets)
        {
            peer.Write(packet);
            std::vector<uint8_t> ack(10);
            if (!peer.Read(ack.data(), ack.size(), m_nAckWaitMs))
                return;
            std::lock_guard<std::mutex> guard(m_mutex);
            m_acks.push_back(ack);
        }
        // Silent until the console closes (then the next connection is accepted).
        while (!peer.IsStopping() && !peer.WaitForClose(50))
        {
        }
    }

    std::vector<std::vector<uint8_t>> GetAcks() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_acks;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::vector<uint8_t>> m_acks;
};

// A text packet: header (0x0B10, 257), the 2-byte info field, and the 255-byte text area filled
// from strText (without terminator when it has 255 characters).
inline std::vector<uint8_t> TextPacket(const std::string& strText, uint16_t nInfo = 0)
{
    std::vector<uint8_t> area(255, 0);
    std::copy(strText.begin(),
              strText.begin() + static_cast<long>(std::min<size_t>(strText.size(), 255)),
              area.begin());
    return Concat({Header(0x0B10, 257), U16(nInfo), area});
}

} // namespace commtest
