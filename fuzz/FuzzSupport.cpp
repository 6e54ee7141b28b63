/*
 * Derives the allocation limit from the protocol's payload limit, keeps a console's archive paths
 * and replay serial, owns the process's scratch folder and decodes laser payloads. A replay thread
 * and its caller meet in PlainConsole: ReplayFinished raises the highest finished serial under
 * m_mutex, and WaitForReplayEnd sleeps until that serial is reached. Decoding checks the parameter
 * block first, then fills one record line by line and lends it to a callback. The first
 * ScratchHome call also changes HOME for the process.
 */
#include "fuzz/FuzzSupport.h"

#include "app/ArchiveNaming.h"
#include "processing/BeamGeometry.h"
#include "protocol/LaserPacketCheck.h"
#include "protocol/NRLaserPktParmInfo.h"
#include "protocol/NRScanLineData.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

uint64_t LargestLegalPacketBytes()
{
    return NR_PACKET_HEADER_SIZE + uint64_t{CommTiming{}.nMaxPayloadSize};
}

uint64_t FuzzMallocLimitMb()
{
    constexpr uint64_t MEGABYTE = 1u << 20;
    // Adding MEGABYTE - 1 before the division rounds up: 1048576 bytes give 1, 1048577 give 2.
    return (2 * LargestLegalPacketBytes() + MEGABYTE - 1) / MEGABYTE;
}

void PlainConsole::MakeArchiveFileName(const TimeStamp* pTime)
{
    // GetArchiveFolderPath must stay free of locking, because it is called here with the
    // non-recursive m_mutex already held. A null time clears the path.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_strArchiveFilePath =
        pTime != nullptr ? GetArchiveFolderPath() + MakeArchiveName(*pTime, "") : std::string();
}

std::string PlainConsole::GetArchiveFilePath() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_strDataFolder.empty() || m_strJobFolder.empty())
        return std::string();
    return m_strArchiveFilePath;
}

std::string PlainConsole::GetArchiveFolderPath() const
{
    return ComposeArchiveFolderPath(m_strDataFolder, m_strJobFolder);
}

void PlainConsole::SetArchiveFolders(const std::string& strDataFolder,
                                     const std::string& strJobFolder)
{
    m_strDataFolder = strDataFolder;
    m_strJobFolder = strJobFolder;
}

void PlainConsole::ReplayFinished(uint64_t nReplaySerial)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Only a higher serial counts: 2 reported after 3 leaves 3, so a late report cannot undo a
        // finished replay.
        if (nReplaySerial > m_nLastFinished)
            m_nLastFinished = nReplaySerial;
    }
    m_finished.notify_all();
}

void PlainConsole::WaitForReplayEnd(uint64_t nSerial)
{
    // No time limit here: a replay that never ends is a hang, which the fuzzer's own time-out
    // reports.
    std::unique_lock<std::mutex> guard(m_mutex);
    // The condition is tested before sleeping, so a replay that finished before this call returns
    // at once.
    m_finished.wait(guard, [&] { return m_nLastFinished >= nSerial; });
}

namespace
{

class ScratchFolder
{
public:
    ScratchFolder()
    {
        const char* pchTmp = std::getenv("TMPDIR");
        std::string strTemplate =
            std::string(pchTmp != nullptr && *pchTmp != '\0' ? pchTmp : "/tmp") +
            "/nerio-fuzz-XXXXXX";
        // mkdtemp overwrites the six X characters in place, so the string must be writable and is
        // copied to m_strPath only afterwards.
        if (::mkdtemp(strTemplate.data()) == nullptr)
            std::abort();
        m_strPath = strTemplate;
        ::setenv("HOME", m_strPath.c_str(), 1);
    }
    ~ScratchFolder()
    {
        // The error_code overload reports a failed removal without throwing, which a destructor
        // must not do.
        std::error_code error;
        std::filesystem::remove_all(m_strPath, error);
    }
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
};

} // namespace

const std::string& ScratchHome()
{
    static ScratchFolder folder;
    return folder.Path();
}

std::string
DecodeLaserPayload(const uint8_t* pPayload, uint32_t nPayloadSize, NRScanLineData& record,
                   const std::function<void(uint16_t, const NRScanLineData&, bool)>& fnLine)
{
    NRLaserPktParmInfo parm;
    ReadLaserPktParmInfo(pPayload, nPayloadSize, parm);
    const LaserPacketCheck eCheck = CheckLaserPacket(parm, nPayloadSize);
    if (eCheck != LaserPacketCheck::Representable)
        return DescribeLaserPacketCheck(eCheck, parm, nPayloadSize);

    const uint8_t nPoints = parm.nPtsPerLos;
    // The division has to stay behind the check above, as a point count of zero would divide by
    // zero. With 1500 points per line and 3 per LOS it gives 500 LOS.
    const auto nLos = static_cast<uint16_t>(parm.nPtsPerScanLine / nPoints);
    record.SetScanLineConfig(nLos, nPoints, parm.fEL_DEG, parm.fAZ_AI_V_NEG_VOLT_TO_DEG,
                             parm.fAZ_AI_V_POS_VOLT_TO_DEG, parm.dIndex);
    record.SetAncillaryData(parm.gain, parm.digTemp_C, parm.CTD_temperature_C,
                            parm.CTD_salinity_psu, parm.CTD_pressure_dbar, parm.startProcessing_m,
                            parm.endProcessing_m);
    const uint32_t nStride = record.GetScanLineDataSize();
    for (uint32_t i = 0; i < parm.nScanLineCount; ++i)
    {
        // Line i starts i strides after the parameter block; the 64-bit product cannot wrap. The
        // same record is overwritten each time, so fnLine must copy what it wants to keep.
        CopyScanLine(record, pPayload + NR_LASER_PARM_INFO_SIZE + uint64_t{i} * nStride, nStride);
        fnLine(static_cast<uint16_t>(i), record, i + 1 == parm.nScanLineCount);
    }
    return std::string();
}

GraphSettings FuzzRangeSettings()
{
    return {.eGraphType = GraphType::Range,
            .eGraphAlignment = GraphAlignment::Horizontal,
            .eGraphColor = GraphColor::Color,
            .nProfilePointSize = 2,
            .fMinGraphRange = 1.0f,
            .fMaxGraphRange = 12.0f,
            .nMinIntensity = 0,
            .nMaxIntensity = 27000,
            .fGraphLeft = -8.0f,
            .fGraphRight = 8.0f,
            .bEnableIntensityFilter = 0,
            .nIntensityFilter = 0,
            .nProfilePointsPerLos = 5};
}

GraphSettings FuzzProfileSettings()
{
    return {.eGraphType = GraphType::Profile,
            .eGraphAlignment = GraphAlignment::Horizontal,
            .eGraphColor = GraphColor::Color,
            .nProfilePointSize = 3,
            .fMinGraphRange = 0.5f,
            .fMaxGraphRange = 15.0f,
            .nMinIntensity = 0,
            .nMaxIntensity = 27000,
            .fGraphLeft = -10.0f,
            .fGraphRight = 10.0f,
            .bEnableIntensityFilter = 1,
            .nIntensityFilter = 50,
            .nProfilePointsPerLos = 3};
}
