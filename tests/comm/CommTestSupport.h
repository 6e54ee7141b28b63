#pragma once
// Test support for the communication tests: a scripted loopback server that plays one side of a
// head socket byte by byte, recording fakes of the interfaces the channels call out through
// (status log, console services, display intake, archive writer), hex fixtures and polling.

#include "comm/CommTiming.h"
#include "display/ScanLineIntake.h"
#include "protocol/NRPacketHeader.h"
#include "protocol/NRScanLineData.h"
#include "protocol/TimeStamp.h"
#include "services/ArchiveSink.h"
#include "services/ConsoleServices.h"
#include "tests/support/HexBytes.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/WaitUntil.h"
#include "transport/MessageLog.h"
#include "transport/Semaphore.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace commtest
{

using Clock = std::chrono::steady_clock;

// Generous limit for anything a test waits for (a loaded 2-core machine under a sanitizer).
inline constexpr int WAIT_MS = 10000;

// Polls bCondition every 2 ms until it holds or nTimeoutMs have passed.
inline bool WaitUntil(const std::function<bool()>& bCondition, int nTimeoutMs = WAIT_MS)
{
    return support::WaitUntil(bCondition, std::chrono::milliseconds(nTimeoutMs));
}

// Short pauses and intervals so that a reconnect takes milliseconds. The receive time-out stays
// long enough that a loaded machine never misses a reply; tests of the time-out pass their own.
inline CommTiming FastTiming()
{
    CommTiming timing;
    timing.nReceiveTimeoutMs = 3000;
    timing.nConnectRetryMs = 10;
    timing.nManagerPassMs = 10;
    timing.nControlPassMs = 5;
    timing.dStatusPollSeconds = 0.03;
    timing.nDataPassMs = 2;
    timing.nDataRequestStepMs = 5;
    timing.clientTiming.nConnectRetryMs = 10;
    timing.clientTiming.nDisconnectPauseMs = 2;
    return timing;
}

inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Little-endian images of single fields, for the variations of the hex fixtures.
inline std::vector<uint8_t> U16(uint16_t nValue)
{
    return {static_cast<uint8_t>(nValue & 0xFF), static_cast<uint8_t>(nValue >> 8)};
}
inline std::vector<uint8_t> U32(uint32_t nValue)
{
    return {static_cast<uint8_t>(nValue & 0xFF), static_cast<uint8_t>((nValue >> 8) & 0xFF),
            static_cast<uint8_t>((nValue >> 16) & 0xFF), static_cast<uint8_t>(nValue >> 24)};
}

// A header: id, version 1, header size 10, payload size.
inline std::vector<uint8_t> Header(uint16_t nId, uint32_t nPayloadSize)
{
    return Concat({U16(nId), HexBytes("01 00 0A 00"), U32(nPayloadSize)});
}

// One side of one accepted connection, driven by a test's session function.
class ScriptedPeer
{
public:
    ScriptedPeer(int hSocket, const std::atomic<bool>& bStop) : m_hSocket(hSocket), m_bStop(bStop)
    {
    }
    ~ScriptedPeer() { Close(); }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    // Reads exactly nCount bytes; false on a close, an error, a server stop or when nothing
    // arrived within nTimeoutMs. Once the first byte is there the rest is waited for up to
    // WAIT_MS, so that a short time-out (a responder looking at its flags) never splits a block.
    bool Read(void* pBuffer, size_t nCount, int nTimeoutMs = WAIT_MS)
    {
        auto* pch = static_cast<uint8_t*>(pBuffer);
        size_t nTotal = 0;
        auto tEnd = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
        while (nTotal < nCount)
        {
            if (m_bStop.load() || m_hSocket < 0 || Clock::now() >= tEnd)
                return false;
            pollfd pfd{m_hSocket, POLLIN, 0};
            const int nReady = ::poll(&pfd, 1, 10);
            if (nReady <= 0)
                continue;
            const ssize_t nGot = ::recv(m_hSocket, pch + nTotal, nCount - nTotal, 0);
            if (nGot <= 0)
            {
                m_bClosed = true;
                return false;
            }
            if (nTotal == 0)
                tEnd = Clock::now() + std::chrono::milliseconds(WAIT_MS);
            nTotal += static_cast<size_t>(nGot);
        }
        return true;
    }

    // The console closed its side (a read met the end of the stream).
    bool IsClosed() const { return m_bClosed; }

    // Reads one 10-byte header.
    bool ReadHeader(NRPacketHeader& header, int nTimeoutMs = WAIT_MS)
    {
        uint8_t bytes[10];
        if (!Read(bytes, sizeof(bytes), nTimeoutMs))
            return false;
        header = NRPacketHeader::FromBytes(bytes);
        return true;
    }

    bool Write(const void* pData, size_t nSize)
    {
        const auto* pch = static_cast<const uint8_t*>(pData);
        size_t nSent = 0;
        while (nSent < nSize)
        {
            const ssize_t nDone = ::send(m_hSocket, pch + nSent, nSize - nSent, MSG_NOSIGNAL);
            if (nDone <= 0)
                return false;
            nSent += static_cast<size_t>(nDone);
        }
        return true;
    }
    bool Write(const std::vector<uint8_t>& bytes) { return Write(bytes.data(), bytes.size()); }

    // True when the console closed its side (end of stream) within nTimeoutMs.
    bool WaitForClose(int nTimeoutMs = WAIT_MS)
    {
        const auto tEnd = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
        while (Clock::now() < tEnd && !m_bStop.load())
        {
            pollfd pfd{m_hSocket, POLLIN, 0};
            if (::poll(&pfd, 1, 10) > 0)
            {
                uint8_t byte;
                const ssize_t nGot = ::recv(m_hSocket, &byte, 1, 0);
                if (nGot <= 0)
                {
                    m_bClosed = true;
                    return true;
                }
            }
        }
        return false;
    }

    // Waits nMs or until the server stops.
    void Pause(int nMs)
    {
        const auto tEnd = Clock::now() + std::chrono::milliseconds(nMs);
        while (Clock::now() < tEnd && !m_bStop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Holds the connection open, silent, until the server stops.
    void HoldUntilStopped()
    {
        while (!m_bStop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    bool IsStopping() const { return m_bStop.load(); }

    // A head that has stopped reading and goes on sending: writes the bytes again and again,
    // whenever the socket takes some, and reads nothing, until the console's side fails or the
    // server stops. False when the console failed the connection.
    bool FeedWithoutReading(const std::vector<uint8_t>& bytes)
    {
        size_t nOffset = 0;
        while (!m_bStop.load())
        {
            pollfd pfd{m_hSocket, POLLOUT, 0};
            if (::poll(&pfd, 1, 10) <= 0)
                continue;
            const ssize_t nDone = ::send(m_hSocket, bytes.data() + nOffset, bytes.size() - nOffset,
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
            if (nDone < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return false;
            if (nDone > 0)
                nOffset = (nOffset + static_cast<size_t>(nDone)) % bytes.size();
        }
        return true;
    }

    // The descriptor of this, the head's, end of the connection.
    int GetHandle() const { return m_hSocket; }

    void Close()
    {
        if (m_hSocket >= 0)
        {
            ::close(m_hSocket);
            m_hSocket = -1;
        }
    }

private:
    int m_hSocket;
    const std::atomic<bool>& m_bStop;
    bool m_bClosed = false;
};

// A loopback listener that serves one connection at a time with the session function: the
// first accepted connection has index 0, a reconnect index 1 and so on. nReceiveBufferBytes
// (0: the system's) sizes the receive buffer of every accepted connection: a small one makes a
// head that stops reading hold little.
class ScriptedServer
{
public:
    using Session = std::function<void(ScriptedPeer&, int)>;

    ScriptedServer(const std::string& strAddress, uint16_t nPort, Session session,
                   int nReceiveBufferBytes = 0)
        : m_session(std::move(session))
    {
        m_hListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_hListen < 0)
            return;
        const int nOn = 1;
        ::setsockopt(m_hListen, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof(nOn));
        // Before the listen: the window the connections announce is sized from it.
        if (nReceiveBufferBytes > 0)
            ::setsockopt(m_hListen, SOL_SOCKET, SO_RCVBUF, &nReceiveBufferBytes,
                         sizeof(nReceiveBufferBytes));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(nPort);
        if (inet_pton(AF_INET, strAddress.c_str(), &address.sin_addr) != 1 ||
            ::bind(m_hListen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(m_hListen, 4) != 0)
        {
            ::close(m_hListen);
            m_hListen = -1;
            return;
        }
        m_thread = std::thread([this] { AcceptLoop(); });
    }
    ~ScriptedServer() { Stop(); }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    bool IsListening() const { return m_hListen >= 0; }
    int GetConnectionCount() const { return m_nConnections.load(); }
    // True while a session runs.
    bool IsServing() const { return m_bServing.load(); }

    void Stop()
    {
        m_bStop.store(true);
        if (m_thread.joinable())
            m_thread.join();
        if (m_hListen >= 0)
        {
            ::close(m_hListen);
            m_hListen = -1;
        }
    }

private:
    void AcceptLoop()
    {
        while (!m_bStop.load())
        {
            pollfd pfd{m_hListen, POLLIN, 0};
            if (::poll(&pfd, 1, 10) <= 0)
                continue;
            const int hPeer = ::accept4(m_hListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (hPeer < 0)
                continue;
            const int nIndex = m_nConnections.fetch_add(1);
            m_bServing.store(true);
            {
                ScriptedPeer peer(hPeer, m_bStop);
                m_session(peer, nIndex);
            }
            m_bServing.store(false);
        }
    }

    Session m_session;
    int m_hListen = -1;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nConnections{0};
    std::atomic<bool> m_bServing{false};
    std::thread m_thread;
};

// The console's end of the connection whose head end is hPeer (both ends live in this process),
// found among the process's descriptors by its address; -1 when there is none.
inline int FindConsoleSocket(int hPeer)
{
    sockaddr_in console{};
    sockaddr_in head{};
    socklen_t nLength = sizeof(console);
    if (::getpeername(hPeer, reinterpret_cast<sockaddr*>(&console), &nLength) != 0)
        return -1;
    nLength = sizeof(head);
    if (::getsockname(hPeer, reinterpret_cast<sockaddr*>(&head), &nLength) != 0)
        return -1;
    auto same = [](const sockaddr_in& a, const sockaddr_in& b)
    { return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port; };
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error))
    {
        const int hFd = std::atoi(entry.path().filename().c_str());
        sockaddr_in local{};
        sockaddr_in remote{};
        socklen_t nLocal = sizeof(local);
        socklen_t nRemote = sizeof(remote);
        if (hFd != hPeer && ::getsockname(hFd, reinterpret_cast<sockaddr*>(&local), &nLocal) == 0 &&
            ::getpeername(hFd, reinterpret_cast<sockaddr*>(&remote), &nRemote) == 0 &&
            local.sin_family == AF_INET && same(local, console) && same(remote, head))
            return hFd;
    }
    return -1;
}

// Makes the send buffer of the console's socket as small as the system allows, so that a head
// that stops reading fills it after a few hundred small messages instead of megabytes.
inline bool ShrinkSendBuffer(int hSocket)
{
    const int nBytes = 1;
    return hSocket >= 0 &&
           ::setsockopt(hSocket, SOL_SOCKET, SO_SNDBUF, &nBytes, sizeof(nBytes)) == 0;
}

// The console's socket takes no more bytes, at least half its send buffer is data the head has
// not taken, and that has not changed for nQuietMs: the thread that sends on it back to back is
// held in a send for good. (Before that, the head's kernel takes a few more bytes now and then
// as it packs the many small requests it holds.)
inline bool IsHeldInASend(int hSocket, int nQuietMs = 100)
{
    int nBufferBytes = 0;
    socklen_t nLength = sizeof(nBufferBytes);
    if (::getsockopt(hSocket, SOL_SOCKET, SO_SNDBUF, &nBufferBytes, &nLength) != 0)
        return false;
    int nQueued = -1;
    const auto tEnd = Clock::now() + std::chrono::milliseconds(nQuietMs);
    do
    {
        pollfd pfd{hSocket, POLLOUT, 0};
        int nNow = 0;
        if (::poll(&pfd, 1, 0) != 0 || ::ioctl(hSocket, TIOCOUTQ, &nNow) != 0 ||
            nNow < nBufferBytes / 2 || (nQueued >= 0 && nNow != nQueued))
            return false;
        nQueued = nNow;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (Clock::now() < tEnd);
    return true;
}

// Receive buffer of a head that stops reading: the smallest the system gives.
inline constexpr int SMALL_RECEIVE_BUFFER = 1;

using RecordingLog = support::RecordingLog;

// The panel and main-window calls, recorded.
class FakeConsoleServices : public ConsoleServices
{
public:
    std::atomic<bool> m_bDebug{false};
    // When set, the archive switch goes on to this writer, as the panel's switch reaches the
    // archive writer through the main window and the communication subsystem.
    std::atomic<ArchiveSink*> m_pArchiveForward{nullptr};

    bool IsDebugMessages() const override { return m_bDebug.load(); }
    void EnableArchiving(bool bEnable) override
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_archiveCalls.push_back(bEnable);
        }
        if (ArchiveSink* pSink = m_pArchiveForward.load())
            pSink->SetArchive(bEnable);
    }
    void ShowHeadTime(int nHead, const TimeStamp& time) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_times.push_back({nHead, time});
    }
    void MakeArchiveFileName(const TimeStamp*) override {}
    std::string GetArchiveFilePath() const override { return {}; }
    uint16_t GetFileTime() const override { return 60; }
    std::string GetArchiveFolderPath() const override { return {}; }
    std::string GetDataFolder() const override { return {}; }
    float GetScanWidth() const override { return 39.0f; }
    void ReplayFinished(uint64_t) override {}

    std::vector<bool> GetArchiveCalls() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_archiveCalls;
    }
    int CountArchiveCalls(bool bEnable) const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return static_cast<int>(std::count(m_archiveCalls.begin(), m_archiveCalls.end(), bEnable));
    }
    // Seconds of the time stamps reported for nHead, in order.
    std::vector<int> GetSeconds(int nHead) const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        std::vector<int> seconds;
        for (const auto& entry : m_times)
            if (entry.nHead == nHead)
                seconds.push_back(entry.time.nSecond);
        return seconds;
    }
    size_t GetTimeCount() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_times.size();
    }

private:
    struct HeadTime
    {
        int nHead;
        TimeStamp time;
    };
    mutable std::mutex m_mutex;
    std::vector<bool> m_archiveCalls;
    std::vector<HeadTime> m_times;
};

// The display intake of one head: what arrived, in order, and whether the lock was held.
class RecordingDisplay : public ScanLineIntake
{
public:
    struct Line
    {
        uint16_t nIndex;
        bool bLast;
        bool bLockHeld;
        uint32_t nLos;
        uint32_t nPoints;
        int nSecond;
        uint16_t nIntensity00; // intensity of LOS 0, point 0
    };

    explicit RecordingDisplay(Semaphore* pLock) : m_pLock(pLock) {}

    void DisplayScanLine(uint16_t nIndex, const NRScanLineData* pData, bool bLast) override
    {
        Line line{nIndex, bLast, false, 0, 0, -1, 0};
        if (m_pLock != nullptr)
        {
            // Taking a free count-one semaphore succeeds at once; a held one does not.
            const bool bFree = m_pLock->Wait(0);
            if (bFree)
                m_pLock->Release();
            line.bLockHeld = !bFree;
        }
        if (pData != nullptr)
        {
            pData->GetScanLineDims(line.nLos, line.nPoints);
            TimeStamp timeStamp;
            pData->GetScanLineTimeStamp(timeStamp);
            line.nSecond = timeStamp.nSecond;
            float fAngle, fRange, fX, fY;
            pData->GetLosPoint(0, 0, fAngle, fRange, line.nIntensity00, fX, fY);
        }
        std::lock_guard<std::mutex> guard(m_mutex);
        m_lines.push_back(line);
    }

    std::vector<Line> GetLines() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_lines;
    }
    size_t GetCount() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_lines.size();
    }

private:
    Semaphore* m_pLock;
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
};

// The archive writer as the channels see it: per-head switches and the lines it was given.
class FakeArchiveSink : public ArchiveSink
{
public:
    std::atomic<bool> m_bEnabled1{false};
    std::atomic<bool> m_bEnabled2{false};

    void ArchiveScanLine(int nHead, const NRScanLineData& scanLine) override
    {
        TimeStamp timeStamp;
        scanLine.GetScanLineTimeStamp(timeStamp);
        std::lock_guard<std::mutex> guard(m_mutex);
        m_lines.push_back({nHead, timeStamp.nSecond});
    }
    bool IsArchiveEnabled(int nHead) const override
    {
        return nHead == 1 ? m_bEnabled1.load() : m_bEnabled2.load();
    }
    void SetArchive(bool bEnable) override
    {
        m_bEnabled1.store(bEnable);
        m_bEnabled2.store(bEnable);
        std::lock_guard<std::mutex> guard(m_mutex);
        m_calls.push_back(bEnable ? "SetArchive 1" : "SetArchive 0");
    }
    void SuspendArchive(bool bSuspend) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_calls.push_back(bSuspend ? "SuspendArchive 1" : "SuspendArchive 0");
    }
    void SetArchiveMaster(int nHead) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_calls.push_back("SetArchiveMaster " + std::to_string(nHead));
    }
    void SuspendHeadArchive(int nHead, bool bOtherHeadUp) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_calls.push_back("SuspendHeadArchive " + std::to_string(nHead) +
                          (bOtherHeadUp ? " other up" : " alone"));
    }
    void ResumeHeadArchive(int nHead) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_calls.push_back("ResumeHeadArchive " + std::to_string(nHead));
    }

    // (head, second) of every archived line, in order.
    std::vector<std::pair<int, int>> GetLines() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_lines;
    }
    std::vector<std::string> GetCalls() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<int, int>> m_lines;
    std::vector<std::string> m_calls;
};

} // namespace commtest
