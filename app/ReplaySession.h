#pragma once
// ReplaySession: the operation mode of the console and the replay state machine. "Live" and
// "Replay" switch between the live survey and replay; in replay "START" plays the chosen file
// from its start, "STOP" stops it, "RESUME" continues it, the slider positions it, and the end
// of the file stops it; while stopped, "STEP" plays one scan line of each head. The speed of
// playback is the operator's choice, kept with the settings. Every change is handed to the main
// window (its SetOperationMode) and shown through the listener. User-interface thread.

#include "app/ConsoleLinks.h"
#include "archive/ReplayPacer.h"
#include "services/OperationMode.h"
#include "transport/LogLevel.h"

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
    bool bStep = false;         // with RESUME: the replay is stopped inside its file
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
    // "STEP": one scan line of each head, only while STEP is offered; false when nothing was
    // asked of the replay reader.
    bool Step();
    // The slider was released at nPercent of the file (ignored in Live mode). The displays are
    // cleared before the seek, so that they show the line it lands on.
    void Reposition(int nPercent);
    // The end of the replay with that serial number, if it is still the current replay: the
    // STOP steps while the mode is started or resumed; while stopped (a step or a seek reached
    // the end) the replay buttons are shown again.
    void FinishReplay(uint64_t nReplaySerial);
    // The playback speed: stored with the settings and handed to the replay reader.
    void SetReplaySpeed(ReplaySpeed eSpeed);
    ReplaySpeed GetReplaySpeed() const;
    // Where "Replay File..." opens (native): the job folder the archive writer writes into, or
    // the data folder while the job folder does not exist; empty when neither exists.
    std::string GetReplayFileFolder() const;
    // Percent of the replay file read so far, 0..100 (0 while the file size is unknown).
    int GetProgressPercent() const;
    ReplayButtons GetReplayButtons() const;

private:
    void EnterMode(OperationMode mode);
    // The mode given to the replay reader alone (a seek); the mode in force afterwards is kept.
    void DriveMode(OperationMode mode);
    void Log(const std::string& strMessage, LogLevel level) const;
    void LogIfDebug(const std::string& strMessage) const;
    void ShowModeControls() const;

    ConsoleModel& m_model;
    ConsoleSettings& m_settings;
    const ConsoleLinks& m_links;
};
