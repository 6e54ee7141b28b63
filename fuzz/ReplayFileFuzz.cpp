// File bytes through the replay reader: the bytes are written to a file in the scratch folder,
// replayed from start to end by the reader's own thread into both heads' scan-line fan-outs (no
// channel behind them) and their displays, then positioned to the middle once by the same thread.
// The thread is stopped and joined before the input ends.

#include "archive/ArchiveStore.h"
#include "archive/ReplayReader.h"
#include "comm/ScanLineFanOut.h"
#include "display/DisplayCore.h"
#include "fuzz/FuzzSupport.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

namespace
{

struct Displays
{
    Displays()
    {
        display1.SetGraphSettings(FuzzRangeSettings());
        display2.SetGraphSettings(FuzzProfileSettings());
        display1.PositionGraph(0, 0, 66, 50, false);
        display2.PositionGraph(0, 0, 66, 50, false);
    }
    DisplayCore display1{1};
    DisplayCore display2{2};
};

Displays& GetDisplays()
{
    static Displays displays;
    return displays;
}

bool WriteInputFile(const std::string& strPath, const uint8_t* pData, size_t nSize)
{
    std::FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (pFile == nullptr)
        return false;
    const bool bWritten = nSize == 0 || std::fwrite(pData, 1, nSize, pFile) == nSize;
    return std::fclose(pFile) == 0 && bWritten;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > REPLAY_FILE_MAX_LEN)
        return -1;
    static const std::string strFile = ScratchHome() + "/replay.raa";
    if (!WriteInputFile(strFile, pData, nSize))
        __builtin_trap(); // the scratch folder must take the file

    Displays& displays = GetDisplays();
    NullLog log;
    PlainConsole console;
    console.SetDebugMessages(nSize > 0 && (pData[nSize - 1] & 1) != 0);
    ArchiveStore store(console);
    ScanLineFanOut fanOut1(console, 1, &displays.display1, nullptr);
    ScanLineFanOut fanOut2(console, 2, &displays.display2, nullptr);
    {
        // No pause of the thread and no pacing: every pass reads a record or ends the replay.
        ReplayReader reader(log, console, store, &fanOut1, &fanOut2, ReplayTiming{0, 0});
        reader.SetReplaySpeed(ReplaySpeed::Max);
        reader.SetReplayMode(OperationMode::Started, strFile);
        if (reader.GetReplayMode() == OperationMode::Started)
        {
            reader.Start();
            console.WaitForReplayEnd(reader.GetReplaySerial());
            // The thread positions the replay and shows the line it lands on.
            reader.SeekReplay(50);
            while (reader.GetCompletedSeeks() != reader.GetSeekRequests())
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            reader.Stop();
            reader.SetReplayMode(OperationMode::Live, strFile);
        }
    }
    return 0;
}
