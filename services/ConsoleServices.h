#pragma once
// The calls that the communication, archive and replay threads make into the control panel and
// the main window. The Qt layer implements them; core tests use a plain implementation.
// Every method may be called from a worker thread: an implementation that changes what is on
// screen posts the change to the user-interface thread and never blocks on it.

#include <cstdint>
#include <string>

struct TimeStamp;

class ConsoleServices
{
public:
    virtual ~ConsoleServices() = default;

    // Control panel: whether "Enable Debug Msg" is ticked.
    virtual bool IsDebugMessages() const = 0;

    // Control panel: switch archiving on or off (refused with its own message when no data and
    // job folder are chosen). Takes the archive lock itself: never call it while holding it.
    virtual void EnableArchiving(bool bEnable) = 0;

    // Connection manager: archiving on again after a head's connection was established with
    // archiving off. Unlike the operator's EnableArchiving(true), it leaves archiving off while a
    // failure of the archive (a write failure, too little space) holds it off; an implementation
    // without such a hold switches archiving on. Takes the archive lock itself.
    virtual void RestoreArchiving() { EnableArchiving(true); }

    // Told after the console itself switched archiving off on a failure of the archive, so that
    // the archive lamp and the box follow; nothing is switched here.
    virtual void ArchiveSwitchedOff() {}

    // Control panel: the time of the latest scan line of a head (1 or 2), shown as
    // "%02d:%02d:%02d".
    virtual void ShowHeadTime(int nHead, const TimeStamp& time) = 0;

    // Control panel: build the archive folder and file path for a new file started at the given
    // time; nullptr empties the archive file path.
    virtual void MakeArchiveFileName(const TimeStamp* pTime) = 0;

    // Control panel: the archive file path, empty while the data or the job folder is empty.
    virtual std::string GetArchiveFilePath() const = 0;

    // Control panel: the archive file length in seconds.
    virtual uint16_t GetFileTime() const = 0;

    // Control panel: the archive folder (data folder + "\" + job folder + "\").
    virtual std::string GetArchiveFolderPath() const = 0;

    // Control panel: the data folder as chosen (composed form; NativePath() at the file system).
    virtual std::string GetDataFolder() const = 0;

    // Control panel: the configured scan width, degrees (the sensor configuration's fScanWidthCfg).
    virtual float GetScanWidth() const = 0;

    // Control panel: the end-of-replay "STOP" steps for the replay with the given serial number.
    // Queued to the user-interface thread; run only if that replay is still the current one.
    virtual void ReplayFinished(uint64_t nReplaySerial) = 0;
};
