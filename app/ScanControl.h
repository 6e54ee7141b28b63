#pragma once
// ScanControl: the operator's scanning state of the console. "Start Scan" starts and stops both
// heads (the two 36-byte scan requests), the emergency stop stops them at once, and the blink
// tick alternates the scanning pictures. Only the operator ends a scan: a head's loss does not
// (the connection manager brings a reconnected head back to the scan). Every stop (STOP, ESTOP)
// hands its requests to the heads first and then suspends archiving until the next start.
// User-interface thread.

#include "app/ConsoleLinks.h"
#include "app/ConsoleListener.h"
#include "protocol/NRGuiConfig.h"

#include <array>
#include <atomic>
#include <cstdint>

class ConsoleSettings;

class ScanControl
{
public:
    // What "Start Scan" tells the operator in a replay mode.
    static constexpr const char* REPLAY_START_MESSAGE =
        "Scanning is not available in replay mode - switch to Live to start a scan.";

    ScanControl(const ConsoleSettings& settings, const ConsoleLinks& links);
    ScanControl(const ScanControl&) = delete;
    ScanControl& operator=(const ScanControl&) = delete;

    // "Start Scan": a start needs Live mode (in replay the operator is told to switch to Live,
    // nothing sent) and a ready system (otherwise the warning, nothing sent); a scan that runs
    // can always be stopped. Pressed while it reads STOP PENDING, it says which head has not yet
    // confirmed the stop and sends the stop again.
    void StartScan();
    // "ESTOP": both requests with the emergency stop sent once, then the state reset (the stop
    // requests sent, archiving suspended).
    void EmergencyStop();
    // One tick of the blink timer: the pictures alternate while scanning; while idle the
    // stopped face follows whether a stop is still pending.
    void BlinkTick();

    bool IsScanning() const { return m_bScanning; }
    bool GetBlinkPhase() const { return m_bBlinkPhase; }
    // Idle, and a stop has not yet gone out to every selected head.
    bool IsStopPendingShown() const { return m_bStopPendingShown; }
    // The 36 bytes of the scan request of head 1 or 2 as they were last sent.
    std::array<uint8_t, NR_GUI_CONFIG_SIZE> GetGuiConfigBytes(int nHead) const;

private:
    void ResetScanState();
    // The press on STOP PENDING: the stop once more, and which head it waits for.
    void RepeatPendingStop();
    void FillGuiConfigs();
    void SendGuiConfigs();
    void ShowFace(ScanFace face);
    // The idle face, or the stop-pending face while a stop has not reached every head.
    void ShowStoppedFace();
    void ReportArchiveSuspension();

    const ConsoleSettings& m_settings;
    const ConsoleLinks& m_links;
    bool m_bScanning = false;
    bool m_bBlinkPhase = false;
    bool m_bStopPendingShown = false;
    NRGuiConfig m_guiConfig1{};
    NRGuiConfig m_guiConfig2{};
};
