#pragma once
// ReplaySession: the operation mode of the console and the replay state machine. "Live" and
// "Replay" switch between the live survey and replay; in replay "START" plays the chosen file
// from its start, "STOP" stops it, "RESUME" continues it, the slider positions it, and the end
// of the file stops it. Every change is handed to the main window (its SetOperationMode) and
// shown through the listener. User-interface thread.

#include "app/ConsoleLinks.h"
#include "comm/OperationMode.h"

#include <cstdint>
#include <string>

class ConsoleModel;
class ConsoleSettings;

// Which of the replay buttons are offered (shown and usable) in the current mode.
struct ReplayButtons
{
    bool bStart = false;
    bool bStop = false;
    bool bResume = false;
    bool bRewindSlider = false; // a started replay puts the slider back to 0
};

class ReplaySession
{
public:
    ReplaySession(ConsoleModel& model, ConsoleSettings& settings, const ConsoleLinks& links);
    ReplaySession(const ReplaySession&) = delete;
    ReplaySession& operator=(const ReplaySession&) = delete;

    // "Live": logged and handed on every time; connects when the system is not ready.
    void Live();
    // "Replay": archiving off; the mode change steps only when coming from another mode.
    void Replay();
    // A replay file was chosen (its composed path): stored and START offered; the mode stays.
    void ChooseReplayFile(const std::string& strReplayFile);
    // "START": refused with a message while no file is chosen.
    void Start();
    // "STOP", and the end of the current file.
    void Stop();
    // "RESUME".
    void Resume();
    // The slider was released at nPercent of the file (ignored in Live mode).
    void Reposition(int nPercent);
    // The end of the replay with that serial number: the STOP steps, only if it is still the
    // current replay and the mode is still started or resumed.
    void FinishReplay(uint64_t nReplaySerial);
    // Percent of the replay file read so far, 0..100 (0 while the file size is unknown).
    int GetProgressPercent() const;
    ReplayButtons GetReplayButtons() const;

private:
    void EnterMode(OperationMode mode);
    void Log(const std::string& strMessage, int nLevel) const;
    void LogIfDebug(const std::string& strMessage) const;
    void ShowModeControls() const;

    ConsoleModel& m_model;
    ConsoleSettings& m_settings;
    const ConsoleLinks& m_links;
};
