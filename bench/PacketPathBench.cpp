// The copies of a laser data packet on its way from the socket to the archive file, each on its
// own, per packet of four scan lines at the record's capacity (2500 LOS x 5 points, 95014 bytes
// a line): the kernel's copy from a loopback socket into the payload buffer, the copy of each
// raw line from the payload into the scan-line record, the encoding of each record into the
// archive's write buffer, and the kernel's copy of those records into the page cache of a file.
// What each costs is what removing it could save.
//
//   bench_PacketPathBench

#include "ArchiveBenchSupport.h"
#include "archive/ArchiveScanLineRecord.h"
#include "archive/PosixArchiveFile.h"
#include "processing/BeamGeometry.h"
#include "protocol/NRLaserPktParmInfo.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

constexpr uint32_t LINES_PER_PACKET = 4;

size_t LineSize()
{
    static const auto pLine = MakeFullScanLine();
    return pLine->GetScanLineDataSize();
}

size_t PayloadSize()
{
    return NR_LASER_PARM_INFO_SIZE + LINES_PER_PACKET * LineSize();
}

void SetPacketCounter(benchmark::State& state, size_t nBytesPerPacket)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(nBytesPerPacket));
    state.counters["packets"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// A loopback TCP connection whose far end sends payloads back to back.
class LoopbackSender
{
public:
    explicit LoopbackSender(size_t nPayload) : m_payload(nPayload, 0x5A)
    {
        const int hListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t nLength = sizeof(address);
        if (hListen < 0 || ::bind(hListen, reinterpret_cast<sockaddr*>(&address), nLength) != 0 ||
            ::listen(hListen, 1) != 0 ||
            ::getsockname(hListen, reinterpret_cast<sockaddr*>(&address), &nLength) != 0)
        {
            if (hListen >= 0)
                ::close(hListen);
            return;
        }
        m_hReceiver = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(m_hReceiver, reinterpret_cast<sockaddr*>(&address), nLength) != 0)
        {
            ::close(hListen);
            return;
        }
        const int hSender = ::accept(hListen, nullptr, nullptr);
        ::close(hListen);
        m_thread = std::thread(
            [this, hSender]
            {
                while (!m_bStop.load())
                {
                    size_t nSent = 0;
                    while (nSent < m_payload.size())
                    {
                        const ssize_t n = ::send(hSender, m_payload.data() + nSent,
                                                 m_payload.size() - nSent, MSG_NOSIGNAL);
                        if (n <= 0)
                        {
                            ::close(hSender);
                            return;
                        }
                        nSent += static_cast<size_t>(n);
                    }
                }
                ::close(hSender);
            });
    }
    ~LoopbackSender()
    {
        m_bStop.store(true);
        if (m_hReceiver >= 0)
            ::shutdown(m_hReceiver, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        if (m_hReceiver >= 0)
            ::close(m_hReceiver);
    }
    LoopbackSender(const LoopbackSender&) = delete;
    LoopbackSender& operator=(const LoopbackSender&) = delete;

    // Receives one whole payload into pBuffer; false when the connection failed.
    bool ReceiveOne(uint8_t* pBuffer)
    {
        size_t nGot = 0;
        while (nGot < m_payload.size())
        {
            const ssize_t n = ::recv(m_hReceiver, pBuffer + nGot, m_payload.size() - nGot, 0);
            if (n <= 0)
                return false;
            nGot += static_cast<size_t>(n);
        }
        return true;
    }
    bool IsConnected() const { return m_hReceiver >= 0 && m_thread.joinable(); }

private:
    std::vector<uint8_t> m_payload;
    int m_hReceiver = -1;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// Socket to payload buffer: the receive of one packet's payload (the kernel's copy and the
// calls).
void BM_SocketToPayload(benchmark::State& state)
{
    LoopbackSender sender(PayloadSize());
    if (!sender.IsConnected())
    {
        state.SkipWithError("no loopback connection");
        return;
    }
    std::vector<uint8_t> payload(PayloadSize());
    for (auto _ : state)
    {
        if (!sender.ReceiveOne(payload.data()))
        {
            state.SkipWithError("the connection failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    SetPacketCounter(state, PayloadSize());
}
BENCHMARK(BM_SocketToPayload)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Payload to record: each raw line copied into the scan-line record, the geometry left out.
void BM_PayloadToRecord(benchmark::State& state)
{
    const auto pLine = MakeFullScanLine();
    std::vector<uint8_t> payload(PayloadSize());
    for (uint32_t i = 0; i < LINES_PER_PACKET; ++i)
        std::memcpy(payload.data() + NR_LASER_PARM_INFO_SIZE + i * LineSize(),
                    pLine->GetRawLineData(), LineSize());
    auto pRecord = std::make_unique<NRScanLineData>();
    // One geometry parameter -999: no geometry.
    pRecord->SetScanLineConfig(MAX_LOS_PER_SCAN_LINE, MAX_POINTS_PER_LOS, -999.0f, 2.0f, 2.0f,
                               1.34);
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < LINES_PER_PACKET; ++i)
            CopyScanLine(*pRecord, payload.data() + NR_LASER_PARM_INFO_SIZE + i * LineSize(),
                         static_cast<uint32_t>(LineSize()));
        benchmark::ClobberMemory();
    }
    SetPacketCounter(state, LINES_PER_PACKET * LineSize());
}
BENCHMARK(BM_PayloadToRecord)->Unit(benchmark::kMicrosecond);

const size_t RECORD_SIZE =
    ArchiveScanLineRecord::RecordSize(MAX_LOS_PER_SCAN_LINE, MAX_POINTS_PER_LOS);

// Record to archive buffer: the LOS blocks of each line encoded where the writer puts them.
void BM_RecordToArchiveBuffer(benchmark::State& state)
{
    const auto pLine = MakeFullScanLine();
    std::vector<uint8_t> buffer(PosixArchiveFile::WRITE_BUFFER_SIZE);
    const size_t nRecords = buffer.size() / RECORD_SIZE;
    size_t nRecord = 0;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < LINES_PER_PACKET; ++i)
        {
            ArchiveLosBlocks::Encode(*pLine, buffer.data() + nRecord * RECORD_SIZE +
                                                 ArchiveScanLineRecord::FIXED_SIZE);
            nRecord = nRecord + 1 == nRecords ? 0 : nRecord + 1;
        }
        benchmark::ClobberMemory();
    }
    SetPacketCounter(state, LINES_PER_PACKET * RECORD_SIZE);
}
BENCHMARK(BM_RecordToArchiveBuffer)->Unit(benchmark::kMicrosecond);

// Archive buffer to file: the records of one packet written to a file in the page cache, a new
// file every so often.
void BM_ArchiveBufferToFile(benchmark::State& state)
{
    BenchFolder folder;
    std::vector<uint8_t> records(LINES_PER_PACKET * RECORD_SIZE, 0x5A);
    constexpr int PACKETS_PER_FILE = 500;
    int nFile = 0;
    int nInFile = 0;
    int hFile = -1;
    const auto open = [&]
    {
        const std::string strPath = (folder.m_path / ("path_" + std::to_string(nFile++))).string();
        hFile = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    };
    open();
    for (auto _ : state)
    {
        if (hFile < 0 ||
            ::write(hFile, records.data(), records.size()) != static_cast<ssize_t>(records.size()))
        {
            state.SkipWithError("the write failed");
            break;
        }
        if (++nInFile == PACKETS_PER_FILE)
        {
            state.PauseTiming();
            ::close(hFile);
            std::filesystem::remove_all(folder.m_path);
            std::filesystem::create_directories(folder.m_path);
            open();
            nInFile = 0;
            state.ResumeTiming();
        }
    }
    if (hFile >= 0)
        ::close(hFile);
    SetPacketCounter(state, records.size());
}
BENCHMARK(BM_ArchiveBufferToFile)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
