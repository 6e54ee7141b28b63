// Demonstration of the sensor protocol and the beam geometry without a head: builds a laser
// data packet holding one generated scan line, parses it from its wire bytes into a scan-line
// record as the data channel does, and prints the parameter block and every LOS's in-water
// angles, corrected ranges and coordinates.

#include "common/Constants.h"
#include "processing/BeamGeometry.h"
#include "protocol/LaserPacketCheck.h"
#include "protocol/NRLaserPktParmInfo.h"
#include "protocol/NRPacket.h"
#include "protocol/NRRawScanLine.h"
#include "protocol/NRScanLineData.h"
#include "tools/ToolCommandLine.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

namespace
{

// With 9 LOS the 16 V sweep moves in steps of 16 / 8 = 2 V, which puts LOS 4 at 0 V. The count
// must stay above 1, because the sweep divides by DEMO_LOS - 1.
constexpr uint16_t DEMO_LOS = 9;
constexpr uint8_t DEMO_POINTS = 2;

// One sweep from -8 V to +8 V over a sloping sea floor with a weaker second return.
NRRawScanLine MakeScanLine()
{
    NRRawScanLine line(DEMO_LOS, DEMO_POINTS);
    TimeStamp now;
    line.SetTimeStamp(now);
    for (uint32_t l = 0; l < DEMO_LOS; ++l)
    {
        // Dividing by the number of gaps rather than of LOS lets the sweep reach both ends: l = 0
        // gives -8 V, l = 4 gives 0 V and l = 8 gives +8 V.
        const float fVolts = -8.0f + 16.0f * static_cast<float>(l) / (DEMO_LOS - 1);
        line.SetRawAzimuth(l, fVolts);
        // The first return recedes from 12 m at LOS 0 to 14 m at LOS 8; the second stays 2.5 m
        // behind it, from 14.5 m to 16.5 m.
        line.SetRawRange(l, 0, 12.0f + 0.25f * static_cast<float>(l));
        // Unsigned arithmetic: it falls from 20000 to 12000 here, but would wrap from l = 21 on if
        // DEMO_LOS were raised that far.
        line.SetIntensity(l, 0, static_cast<uint16_t>(20000 - 1000 * l));
        line.SetRawRange(l, 1, 14.5f + 0.25f * static_cast<float>(l));
        line.SetIntensity(l, 1, static_cast<uint16_t>(3000 + 100 * l));
        line.SetTimeOffset(l, 4.0e-5f * static_cast<float>(l));
    }
    return line;
}

NRLaserDataPacket MakePacket(const NRRawScanLine& line)
{
    NRLaserPktParmInfo parm;
    // Counts returns, not LOS: 9 LOS with 2 points each make 18.
    parm.nPtsPerScanLine = DEMO_LOS * DEMO_POINTS;
    parm.nScanLineCount = 1;
    parm.nPtsPerLos = DEMO_POINTS;
    parm.fEL_DEG = 2.5f;
    parm.fAZ_AI_V_NEG_VOLT_TO_DEG = 2.0f;
    parm.fAZ_AI_V_POS_VOLT_TO_DEG = 2.1f;
    parm.dIndex = 1.34;
    parm.gain = 3;
    parm.digTemp_C = 31.5f;
    parm.CTD_temperature_C = 11.2f;
    parm.CTD_salinity_psu = 35.1f;
    parm.CTD_pressure_dbar = 42.0f;
    parm.startProcessing_m = 1.0f;
    parm.endProcessing_m = 30.0f;
    NRLaserDataPacket packet;
    packet.SetParmInfo(parm);
    // The line travels as its raw bytes. Their number has to match the size the parsing side
    // derives from parm, or CopyScanLine turns the line down.
    packet.SetScanLineData(line.GetData(), line.GetSize());
    return packet;
}

// Shows the values read back from the wire bytes, not the ones MakePacket set, so a field lost on
// the way would be visible here.
void PrintParm(const NRPacketHeader& header, const NRLaserPktParmInfo& parm)
{
    std::printf("Laser data packet: id 0x%04X, %u payload bytes\n", header.nID,
                static_cast<unsigned>(header.nPayloadSize));
    std::printf("  points per scan line %u, scan lines %u, points per LOS %u (L = %u)\n",
                parm.nPtsPerScanLine, parm.nScanLineCount, parm.nPtsPerLos,
                parm.GetLosPerScanLine());
    std::printf("  scan-line data %u bytes\n", static_cast<unsigned>(parm.nPacketDataSize));
    std::printf("  elevation %.2f deg, azimuth scale %.3f / %.3f deg/V, water index %.4f\n",
                parm.fEL_DEG, parm.fAZ_AI_V_NEG_VOLT_TO_DEG, parm.fAZ_AI_V_POS_VOLT_TO_DEG,
                parm.dIndex);
    std::printf("  gain %u, digitizer %.1f C, CTD %.2f C %.2f psu %.1f dbar, window %.1f..%.1f m\n",
                parm.gain, parm.digTemp_C, parm.CTD_temperature_C, parm.CTD_salinity_psu,
                parm.CTD_pressure_dbar, parm.startProcessing_m, parm.endProcessing_m);
}

} // namespace

// Returns the parser's exit code when the command line ends the run, 1 when the packet fails a
// parsing step, and 0 otherwise.
int main(int argc, char** argv)
{
    CLI::App app{"Builds a laser data packet holding one generated scan line, parses it as the "
                 "data channel does and prints every LOS's angles, ranges and coordinates."};
    SetUpToolCommandLine(app, "nerio-protodemo");
    if (const std::optional<int> nExit =
            ParseToolCommandLine(app, std::vector<std::string>(argv + 1, argv + argc),
                                 "nerio-protodemo", std::cout, std::cerr))
        return *nExit;

    const NRRawScanLine line = MakeScanLine();
    const NRLaserDataPacket packet = MakePacket(line);

    // What arrives on the data socket: the header, then nPayloadSize payload bytes.
    const std::vector<uint8_t> vecWire(packet.GetPacketData(),
                                       packet.GetPacketData() + packet.GetPacketSize());
    // From here to the record, sizes and dimensions come from the wire bytes alone; line is used
    // again only to print the raw columns beside the results.
    const NRPacketHeader header = NRPacketHeader::FromBytes(vecWire.data());
    const uint8_t* pPayload = vecWire.data() + NR_PACKET_HEADER_SIZE;
    const uint32_t nPayloadSize = header.nPayloadSize;

    NRLaserPktParmInfo parm;
    if (!ReadLaserPktParmInfo(pPayload, nPayloadSize, parm))
    {
        std::printf("ERROR - payload too short for its parameter block\n");
        return 1;
    }
    PrintParm(header, parm);
    // Must pass before the record is configured: the counts come from the packet, and the record
    // has room for a limited number of LOS and points.
    const LaserPacketCheck eCheck = CheckLaserPacket(parm, nPayloadSize);
    if (eCheck != LaserPacketCheck::Representable)
    {
        std::printf("%s\n", DescribeLaserPacketCheck(eCheck, parm, nPayloadSize).c_str());
        return 1;
    }

    auto pRecord = std::make_unique<NRScanLineData>();
    pRecord->SetScanLineConfig(static_cast<uint16_t>(parm.GetLosPerScanLine()), parm.nPtsPerLos,
                               parm.fEL_DEG, parm.fAZ_AI_V_NEG_VOLT_TO_DEG,
                               parm.fAZ_AI_V_POS_VOLT_TO_DEG, parm.dIndex);
    pRecord->SetAncillaryData(parm.gain, parm.digTemp_C, parm.CTD_temperature_C,
                              parm.CTD_salinity_psu, parm.CTD_pressure_dbar, parm.startProcessing_m,
                              parm.endProcessing_m);
    // Asked for after the dimensions are set, since it is both the size expected of a scan line
    // and the stride between lines in the payload.
    const uint32_t nSize = pRecord->GetScanLineDataSize();
    // Scan line i starts i * nSize bytes after the parameter block. The lines all go into the same
    // record, which suits this packet of one line.
    for (uint32_t i = 0; i < parm.nScanLineCount; ++i)
    {
        if (!CopyScanLine(*pRecord, pPayload + NR_LASER_PARM_INFO_SIZE + i * nSize, nSize))
        {
            std::printf("ERROR - scan line %u has the wrong size\n", i);
            return 1;
        }
    }
    TimeStamp timeStamp;
    pRecord->GetScanLineTimeStamp(timeStamp);
    std::printf("Scan line of %04d-%02d-%02d %02d:%02d:%02d, S = %u bytes\n",
                timeStamp.GetFullYear(), timeStamp.GetMonth(), timeStamp.GetDay(),
                timeStamp.GetHour(), timeStamp.GetMinute(), timeStamp.GetSecond(), nSize);

    // The archive and replay path: the same LOS stored back with their offsets gives X, Y, Z
    // measured from the undeflected exit point.
    auto pReplayed = std::make_unique<NRScanLineData>();
    // The angles and ranges stored below are already corrected, so this record gets its dimensions
    // but no elevation, voltage scales or water index to correct them with again.
    pReplayed->SetScanLineConfig(pRecord->nLosPerScanLine, pRecord->nPointsPerLos,
                                 NO_GEOMETRY_VALUE_F, NO_GEOMETRY_VALUE_F, NO_GEOMETRY_VALUE_F,
                                 NO_GEOMETRY_VALUE_D);

    std::printf("\n LOS  raw V   az deg   el deg  az off mm  el off mm  pt  raw m   range m  "
                "intens    X m      Y m      Z m\n");
    uint32_t nLos = 0, nPoints = 0;
    pRecord->GetScanLineDims(nLos, nPoints);
    for (uint32_t l = 0; l < nLos; ++l)
    {
        float fAz, fEl, fTimeOffset, fAzOffset, fElOffset;
        // Sized for the largest LOS a record can hold, so the buffers suit whatever point count
        // passed the check above.
        float fRanges[MAX_POINTS_PER_LOS];
        uint16_t nIntensities[MAX_POINTS_PER_LOS];
        pRecord->GetLosRecord(l, fAz, fEl, fRanges, nIntensities, fTimeOffset, &fAzOffset,
                              &fElOffset);
        pReplayed->PutLosRecord(l, fAz, fEl, fRanges, nIntensities, fTimeOffset, &fAzOffset,
                                &fElOffset);
    }
    // Runs once over the whole record, so it has to follow the loop that stores the LOS; the
    // coordinates printed below come from it.
    ComputeXYZ(*pReplayed);
    for (uint32_t l = 0; l < nLos; ++l)
    {
        for (uint32_t p = 0; p < nPoints; ++p)
        {
            float fAngle, fRange, fX, fY, fZ;
            uint16_t nIntensity;
            // The order matters: this call supplies range and intensity but also fills fX and fY,
            // which the next call replaces with the replayed record's coordinates. Swapped, the
            // table would mix X and Y of one record with Z of the other.
            pRecord->GetLosPoint(l, p, fAngle, fRange, nIntensity, fX, fY);
            pReplayed->GetLosPointXYZ(l, p, fX, fY, fZ);
            if (p == 0)
            {
                // Angles and offsets belong to the LOS, so they are printed beside its first point
                // only. The offsets are held in metres and shown in millimetres.
                std::printf("%4u %6.2f %8.3f %8.3f %10.3f %10.3f", l, line.GetRawAzimuth(l),
                            pRecord->fCrossTrackAz[l], pRecord->fForwardTrackEl[l],
                            pRecord->fCrossTrackAzOffset[l] * 1000.0f,
                            pRecord->fForwardTrackElOffset[l] * 1000.0f);
            }
            else
            {
                // Blanks of the same widths as the columns above keep the second point's values
                // aligned under the first's.
                std::printf("%4s %6s %8s %8s %10s %10s", "", "", "", "", "", "");
            }
            std::printf("  %2u %7.3f %8.4f %7u %8.4f %8.4f %8.4f\n", p, line.GetRawRange(l, p),
                        fRange, nIntensity, fX, fY, fZ);
        }
    }

    // A packet the record cannot hold is refused with its reason, never copied.
    NRLaserPktParmInfo wide = parm;
    // Both counts change together, so the LOS count stays 54 / 6 = 9 and the points per LOS are
    // what differs. The payload size is still that of the 2-point packet.
    wide.nPtsPerLos = 6;
    wide.nPtsPerScanLine = 6 * DEMO_LOS;
    std::printf(
        "\nA packet with 6 points per LOS: %s\n",
        DescribeLaserPacketCheck(CheckLaserPacket(wide, nPayloadSize), wide, nPayloadSize).c_str());
    return 0;
}
