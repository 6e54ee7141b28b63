#pragma once
// What the console model reports to its view, the control panel. Calls marked "any thread" may
// come from a worker thread: the view posts what they change to the user-interface thread and
// never blocks on it. All others come on the user-interface thread.

#include "display/GraphModes.h"
#include "services/OperationMode.h"

#include <cstdint>
#include <string>

// The pictures of "Start Scan" and "Laser State".
enum class ScanFace
{
    Idle,       // start scan, laser off
    Blink,      // running, laser warning
    Steady,     // green face, laser sign
    StopPending // a stop has not yet reached every head: the laser may still be on
};

class ConsoleListener
{
public:
    virtual ~ConsoleListener() = default;

    // --- Scanning ---
    virtual void ShowScanFace(ScanFace face) = 0;
    // The "system not ready" warning; returns when the operator has dismissed it.
    virtual void ShowSystemStartWarning() = 0;
    // The audible alarm of a scan start.
    virtual void SoundScanStart() = 0;

    // --- Mode and replay ---
    // The mode lamps of a change to Live or from Live to a replay state.
    virtual void ShowModeEntered(OperationMode mode) = 0;
    // The controls of the current mode (archive or replay group, replay buttons).
    virtual void ShowModeControls() = 0;
    // A replay file was chosen: its path, START offered, the Replay button checked.
    virtual void ShowReplayFileChosen(const std::string& strReplayFile) = 0;
    virtual void ShowReplayProgress(int nPercent) = 0;

    // --- Settings ---
    // Every setting just loaded (labels, option boxes, radio buttons, lamps).
    virtual void ShowLoadedSettings() = 0;
    // The sensor, graph value and archive labels as the end of their dialogs shows them.
    virtual void ShowSensorLabels() = 0;
    virtual void ShowGraphValueLabels() = 0;
    // After the graph dialog: the filter label and the profile points label, each if asked.
    virtual void ShowGraphDialogLabels(bool bFilterLabel, bool bProfilePointsLabel) = 0;
    virtual void ShowArchiveLabels() = 0;
    // The colour bar legend: its two texts, and which bar shows (colour or gray).
    virtual void ShowLegendTexts(const std::string& strMin, const std::string& strMax) = 0;
    virtual void ShowLegendBar(GraphColor eGraphColor) = 0;
    virtual void ShowProfileLabels() = 0;

    // --- The two displays ---
    virtual void SetDisplaysDebugMessages(bool bEnable) = 0;
    virtual void SetDisplaysPixelFill(bool bEnable) = 0;
    virtual void SetDisplaysGraphXY(bool bEnable) = 0;
    virtual void EnableDisplaysTimerRedraw() = 0;
    // Hands each display its graph settings (the model's GetDisplayGraphSettings); called with
    // both display locks held.
    virtual void ApplyDisplayGraphSettings() = 0;

    // --- Any thread ---
    // "%02d:%02d:%02d" of head 1 or 2, once per second; an empty text clears the clock.
    virtual void ShowHeadTime(int nHead, const std::string& strTime) = 0;
    // The archive switch changed in Live mode; the view shows the model's IsArchiveLampOn()
    // once on the user-interface thread.
    virtual void ShowArchiveSwitched() = 0;
    // The end of a replay file; the view calls the model's FinishReplay(nReplaySerial) on the
    // user-interface thread.
    virtual void ReplayFinished(uint64_t nReplaySerial) = 0;
};
