// Writes the seed corpus of every fuzz target with the project's own writers: laser data
// packets composed as the head simulator composes them, status, calibration and text replies
// from the simulator's models, ".raa" files from the archive writer, configuration files from
// the configuration writer. The same output for every run.
//
//   nerio-fuzz-seeds CORPUS_FOLDER   writes CORPUS_FOLDER/<target>/<seed>
//   nerio-fuzz-seeds --limits        prints the malloc limit and each target's longest input

#include "app/ConfigRecord.h"
#include "app/Configuration.h"
#include "archive/ArchiveStore.h"
#include "archive/ArchiveWriter.h"
#include "common/NativePath.h"
#include "fuzz/ControlReplyFuzz.h"
#include "fuzz/FuzzSupport.h"
#include "protocol/NRPacket.h"
#include "protocol/NRRawScanLine.h"
#include "protocol/NRScanLineData.h"
#include "services/CalibrationStore.h"
#include "tools/headsim/HeadCalibration.h"
#include "tools/headsim/ScanLineGenerator.h"
#include "tools/headsim/SensorStatusModel.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

using Bytes = std::vector<uint8_t>;

void WriteSeed(const fs::path& folder, const std::string& strName, const Bytes& bytes)
{
    // Creates missing parent folders too, so callers need not prepare the corpus tree.
    fs::create_directories(folder);
    std::ofstream file(folder / strName, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in its fail state and write does not clear it, so this one
    // test also catches a file that could not be opened. std::exit still destroys static objects,
    // so the scratch folder is removed on this path as well.
    if (!file)
    {
        std::cerr << "cannot write " << (folder / strName) << "\n";
        std::exit(1);
    }
}

TimeStamp LineTime(uint64_t nLine)
{
    TimeStamp time;
    // 20 lines per second from 10:20:30 on a fixed day.
    const uint64_t nMs = nLine * 50;
    time.SetFromCalendar(2026, 3, 14, 10, 20, 30 + static_cast<int>(nMs / 1000),
                         static_cast<int>(nMs % 1000));
    return time;
}

// A laser data packet of nCount lines as the simulator builds one; nPoints and nLos may be
// beyond the record's capacity.
NRLaserDataPacket MakeLaserPacket(int nHead, uint32_t nLos, uint32_t nPoints, uint32_t nCount,
                                  uint64_t nFirstLine)
{
    // The seeds are constants that depend on nothing but the head number, which keeps the corpus
    // the same from run to run. The status model serves here only as the source of the environment
    // values copied into the parameter block.
    const ScanLineGenerator generator(7u + static_cast<uint32_t>(nHead), nHead, 20.0);
    SensorStatusModel statusModel(11u, nHead);
    const SensorStatusModel::Environment environment = statusModel.GetEnvironment();
    const ScanLineGenerator::ScannerGeometry& geometry = generator.GetGeometry();
    HeadSimScanConfig config;
    config.nLosPerScanLine = nLos;
    config.nPointsPerLos = nPoints;

    NRLaserPktParmInfo parm;
    // With zero points per LOS the product would be zero as well, so the LOS count stands in and
    // only the points field is zero. The casts need values that fit: 2500 LOS of 5 points make
    // 12500, well inside 16 bits, and the point count has to fit 8 bits.
    parm.nPtsPerScanLine = static_cast<uint16_t>(nPoints == 0 ? nLos : nLos * nPoints);
    parm.nScanLineCount = static_cast<uint16_t>(nCount);
    parm.nPtsPerLos = static_cast<uint8_t>(nPoints);
    parm.fEL_DEG = geometry.fEL_DEG;
    parm.fAZ_AI_V_NEG_VOLT_TO_DEG = geometry.fAZ_AI_V_NEG_VOLT_TO_DEG;
    parm.fAZ_AI_V_POS_VOLT_TO_DEG = geometry.fAZ_AI_V_POS_VOLT_TO_DEG;
    parm.dIndex = environment.fRefractiveIndex;
    parm.gain = environment.nGain;
    parm.digTemp_C = environment.fDigitizerTemp_C;
    parm.CTD_temperature_C = environment.fCtdTemp_C;
    parm.CTD_salinity_psu = environment.fCtdSalinity_psu;
    parm.CTD_pressure_dbar = environment.fCtdPressure_dbar;
    parm.startProcessing_m = config.fMinRange;
    parm.endProcessing_m = config.fMaxRange;
    NRLaserDataPacket packet;
    packet.SetParmInfo(parm);
    NRRawScanLine line(nLos, nPoints);
    for (uint32_t i = 0; i < nCount; ++i)
    {
        // One line number drives both the composed scan and its time stamp, so packets with
        // consecutive first lines continue one sequence. The refractive index comes from parm, so
        // the lines are composed with the value the packet announces. The line buffer is reused,
        // and its bytes are appended before the next pass overwrites it.
        generator.Compose(nFirstLine + i, config, parm.dIndex, LineTime(nFirstLine + i), line);
        packet.AppendScanLineData(line.GetData(), line.GetSize());
    }
    return packet;
}

// The payload as the data channel receives it: everything after the 10-byte header.
Bytes PayloadOf(const NRLaserDataPacket& packet)
{
    const uint8_t* pPacket = packet.GetPacketData();
    // GetPacketSize counts the header, so the end is measured from the packet's start and not from
    // the payload's.
    return Bytes(pPacket + NR_PACKET_HEADER_SIZE, pPacket + packet.GetPacketSize());
}

void WriteLaserSeeds(const fs::path& folder)
{
    struct Shape
    {
        const char* pchName;
        uint32_t nLos, nPoints, nCount;
    };
    // The first four shapes fit the record's capacity of 2500 LOS and 5 points, the fourth
    // exactly. The last three each break one limit: no points, one point too many, one LOS too
    // many.
    const Shape shapes[] = {
        {"simulator_500x3_2lines", 500, 3, 2},
        {"small_40x1_3lines", 40, 1, 3},
        {"small_12x5_4lines", 12, 5, 4},
        {"capacity_2500x5_1line", 2500, 5, 1},
        {"zero_points", 20, 0, 1},
        {"too_many_points", 20, 6, 1},
        {"too_many_los", 2501, 1, 1},
    };
    for (const Shape& shape : shapes)
        WriteSeed(folder, shape.pchName,
                  PayloadOf(MakeLaserPacket(1, shape.nLos, shape.nPoints, shape.nCount, 0)));

    // A payload cut short inside its second line, and one shorter than the parameter block.
    Bytes cut = PayloadOf(MakeLaserPacket(2, 30, 2, 2, 5));
    // A line of 30 LOS with 2 points takes 14 + 240 + 360 = 614 bytes, so dropping 40 leaves 574
    // bytes of the second line while the parameter block still announces two.
    cut.resize(cut.size() - 40);
    WriteSeed(folder, "cut_in_second_line", cut);
    // Shortens the already cut payload again, leaving just the first 30 bytes of the parameter
    // block.
    cut.resize(30);
    WriteSeed(folder, "shorter_than_parameters", cut);
}

void WriteControlSeeds(const fs::path& folder)
{
    using namespace ControlReplyInput;
    struct Case
    {
        const char* pchName;
        bool bScanning;
        uint8_t nFlags;
        uint16_t nFaultBits1;
        const char* pchText1;
        const char* pchText2;
    };
    // Flags 0x1F set bits 0 to 4: both heads selected and connected, previous system state on.
    // 0x17 lacks bit 3, so head 2 is selected but not connected. Bit 6 is clear in every case,
    // which matches the head 1 calibration stored below. The last text carries printf conversions
    // as ordinary characters.
    const Case cases[] = {
        {"both_ready", true, 0x1F, 0, "Scan started", "Scan started"},
        {"head1_faults", true, 0x1F, FAULT_OCB_TEMP | FAULT_DIG_TEMP | 0x0400,
         "WARNING: OCB temperature high", "Laser ready"},
        {"head2_dropped", false, 0x17, 0, "Data client gone", ""},
        {"idle_not_selected", false, 0x00, 0, "", "Head powered up %s %d %n"},
    };
    uint32_t nSeed = 1;
    for (const Case& c : cases)
    {
        Bytes input(SIZE, 0);
        for (int nHead = 1; nHead <= 2; ++nHead)
        {
            // The seed runs on across heads and cases, 1 and 2 for the first case up to 7 and 8
            // for the last, so inserting a case changes the status bytes of those after it.
            SensorStatusModel model(nSeed++, nHead);
            SensorStatusModel::HeadState state;
            state.bScanning = c.bScanning;
            state.bDataConnected = c.bScanning;
            state.fScanRate_Hz = c.bScanning ? 20.0f : 0.0f;
            NRSensorStatusACKPacket status;
            NRSensorStatus record = model.NextStatus(state);
            // Zero means "keep the model's own fault bits", not "clear them"; head 2 always keeps
            // the model's.
            if (nHead == 1 && c.nFaultBits1 != 0)
                record.nFaultBits = c.nFaultBits1;
            status.SetSensorStatus(record);
            std::memcpy(&input[nHead == 1 ? OFFSET_STATUS1 : OFFSET_STATUS2],
                        status.GetPayloadData(), NR_SENSOR_STATUS_SIZE);

            NRTextPacket text;
            text.SetText(nHead == 1 ? c.pchText1 : c.pchText2);
            std::memcpy(&input[nHead == 1 ? OFFSET_TEXT1 : OFFSET_TEXT2], text.GetPayloadData(),
                        NR_TEXT_PAYLOAD_SIZE);
        }
        input[OFFSET_FLAGS] = c.nFlags;
        // Head1 is the fifth entry of LEVELS, so the byte written is 4.
        input[OFFSET_LEVEL] = LevelByte(LogLevel::Head1);
        NRSensorCalACKPacket calibration;
        calibration.SetCalibration(MakeHeadCalibration(1));
        std::memcpy(&input[OFFSET_CALIBRATION], calibration.GetPayloadData(), NR_CALIBRATION_SIZE);
        WriteSeed(folder, c.pchName, input);
    }
}

Bytes ReadWholeFile(const std::string& strPath)
{
    // A file that cannot be opened yields an empty vector, not an error.
    std::ifstream file(strPath, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// An archive file of both heads' lines, written by the archive writer from decoded packets.
Bytes WriteArchiveFile(const fs::path& work, uint32_t nLos, uint32_t nPoints, uint32_t nLines)
{
    // Starts from an empty folder, so files of an earlier call cannot mix with this one's. The job
    // folder is made before the writer needs it.
    fs::remove_all(work);
    fs::create_directories(work / "Job");
    NullLog log;
    PlainConsole console;
    console.SetArchiveFolders(work.string(), "Job");
    CalibrationStore calibrations;
    calibrations.SetCalibration(MakeHeadCalibration(1).chData, 1);
    calibrations.SetCalibration(MakeHeadCalibration(2).chData, 2);
    ArchiveStore store(console);
    std::string strFile;
    {
        ArchiveWriter writer(log, console, store, calibrations,
                             [](const std::string&, uint64_t& nBytes)
                             {
                                 // Answers with a fixed figure and success for whatever path is
                                 // asked, so nothing measured on the machine enters the result.
                                 nBytes = 100000000000ull;
                                 return true;
                             });
        writer.SetArchiveMaster(1);
        writer.SetArchive(true);
        auto pRecord = std::make_unique<NRScanLineData>();
        for (uint32_t i = 0; i < nLines; ++i)
        {
            // Lines alternate between the heads, beginning with head 1: three lines go to heads 1,
            // 2, 1, and a single line leaves head 2 with none.
            const int nHead = 1 + static_cast<int>(i % 2);
            const NRLaserDataPacket packet = MakeLaserPacket(nHead, nLos, nPoints, 1, i);
            const Bytes payload = PayloadOf(packet);
            DecodeLaserPayload(payload.data(), static_cast<uint32_t>(payload.size()), *pRecord,
                               [&](uint16_t, const NRScanLineData& record, bool)
                               { writer.ArchiveScanLine(nHead, record); });
        }
        // The name is fetched while archiving is still on. The enclosing block then destroys the
        // writer before the file is read back below.
        strFile = NativePath(writer.GetArchiveFile(1));
        writer.SetArchive(false);
    }
    Bytes bytes = ReadWholeFile(strFile);
    fs::remove_all(work);
    return bytes;
}

void WriteReplaySeeds(const fs::path& folder, const fs::path& work)
{
    WriteSeed(folder, "both_heads_50x3_6lines", WriteArchiveFile(work, 50, 3, 6));
    WriteSeed(folder, "both_heads_8x5_4lines", WriteArchiveFile(work, 8, 5, 4));
    WriteSeed(folder, "capacity_2500x5_1line", WriteArchiveFile(work, 2500, 5, 1));
    Bytes cut = WriteArchiveFile(work, 20, 2, 3);
    cut.resize(cut.size() - 25); // the file ends inside its last record
    WriteSeed(folder, "cut_in_last_record", cut);
}

void WriteConfigSeeds(const fs::path& folder, const fs::path& work)
{
    // The replay seeds remove this folder when they finish, so it has to be made again.
    fs::create_directories(work);
    const std::string strFile = (work / "seed.cfg").string();
    ConfigurationSettings defaults = MakeDefaultSettings();
    ConfigurationSettings replay = defaults;
    replay.strEcIpAddress1 = "127.0.0.1";
    replay.strEcIpAddress2 = "127.0.0.2";
    replay.strDataFolder = "C:\\OV\\DATA";
    replay.strJobFolder = "Survey 7\\Pipe";
    replay.strFileTag = "north";
    replay.eOperationMode = OperationMode::Stopped;
    replay.nFileTime = 600;
    replay.bDebugMessages = true;
    const std::pair<const char*, const ConfigurationSettings*> cases[] = {
        {"defaults", &defaults}, {"replay_loopback", &replay}};
    for (const auto& [pchName, pSettings] : cases)
    {
        // Each settings object takes the full path of record, correction and written file, and the
        // seed is the file read back, so its bytes are those the configuration writer produced.
        ConfigRecord record = MakeConfigRecord(*pSettings);
        CorrectConfigRecord(record);
        if (WriteConfigFile(strFile, record) != ConfigWriteResult::Written)
        {
            std::cerr << "cannot write " << strFile << "\n";
            std::exit(1);
        }
        WriteSeed(folder, pchName, ReadWholeFile(strFile));
    }
    // The file was rewritten on each pass and now holds the last case, replay_loopback; the short
    // seed is its first 1000 of 1628 bytes.
    Bytes cut = ReadWholeFile(strFile);
    cut.resize(1000); // shorter than a record
    WriteSeed(folder, "short_file", cut);
    fs::remove_all(work);
}

} // namespace

int main(int argc, char** argv)
{
    // Handled before ScratchHome is called, so printing the limits makes no folder and leaves HOME
    // alone. The names printed after max_len equal the corpus subfolders written below; a change
    // to one needs the other.
    if (argc == 2 && std::strcmp(argv[1], "--limits") == 0)
    {
        std::printf("malloc_limit_mb %llu\n", static_cast<unsigned long long>(FuzzMallocLimitMb()));
        std::printf("max_len laser_payload %llu\n",
                    static_cast<unsigned long long>(LASER_PAYLOAD_MAX_LEN));
        std::printf("max_len control_reply %zu\n", ControlReplyInput::SIZE);
        std::printf("max_len replay_file %llu\n",
                    static_cast<unsigned long long>(REPLAY_FILE_MAX_LEN));
        std::printf("max_len config_load %llu\n",
                    static_cast<unsigned long long>(CONFIG_FILE_MAX_LEN));
        return 0;
    }
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER | --limits\n", argv[0]);
        return 2;
    }
    const fs::path corpus = argv[1];
    // The replay and configuration seeds use this folder one after the other and each deletes it,
    // so they must not run at the same time.
    const fs::path work = fs::path(ScratchHome()) / "seeds";
    WriteLaserSeeds(corpus / "laser_payload");
    WriteControlSeeds(corpus / "control_reply");
    WriteReplaySeeds(corpus / "replay_file", work);
    WriteConfigSeeds(corpus / "config_load", work);
    return 0;
}
