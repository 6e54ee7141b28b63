#pragma once
// Every operator setting that persists in the configuration file, as the control panel holds it.
// The member initialisers are the settings used when no valid configuration file exists.

#include "archive/ReplayPacer.h"
#include "display/GraphModes.h"
#include "services/OperationMode.h"

#include <cstdint>
#include <string>

// Full scale of an intensity in raw counts; the operator and the file see whole percent of it.
inline constexpr double INTENSITY_FULL_SCALE = 27000.0;

// Segment count used with the default settings (not the one computed from the default range).
inline constexpr uint16_t DEFAULT_SEGMENT_COUNT = 400;

struct ConfigurationSettings
{
    // Sensor settings.
    float fScanWidth = 39.0f; // degrees
    float fMinRange = 1.5f;   // metres
    float fMaxRange = 10.0f;  // metres
    uint16_t nLaserPower = 1;
    uint16_t nSegmentCount = DEFAULT_SEGMENT_COUNT; // 200 ps range segments, derived
    uint16_t nLosPerScanLine = 500;
    uint8_t nPointsPerLos = 1;

    // The file holds Live or Stopped: a replay is never running after a start.
    OperationMode eOperationMode = OperationMode::Live;

    // Graph settings.
    GraphType eGraphType = GraphType::Profile;
    GraphAlignment eGraphAlignment = GraphAlignment::Vertical;
    GraphColor eGraphColor = GraphColor::Color;
    uint8_t nProfilePointSize = 3;
    float fMinGraphRange = 1.5f;    // metres
    float fMaxGraphRange = 10.0f;   // metres
    uint16_t nMinIntensity = 0;     // raw counts
    uint16_t nMaxIntensity = 27000; // raw counts
    float fGraphLeft1 = -5.0f;      // metres
    float fGraphRight1 = 5.0f;
    float fGraphLeft2 = -5.0f;
    float fGraphRight2 = 5.0f;
    uint8_t bEnableIntensityFilter = 0;
    uint16_t nIntensityFilter = 0;
    uint8_t nProfilePointsPerLos = 1;

    // Start-up settings.
    std::string strEcIpAddress1 = "192.168.168.130";
    std::string strEcIpAddress2 = "192.168.168.131";
    uint8_t bConnectHead1 = 1;
    uint8_t bConnectHead2 = 1;

    // Archive and replay settings.
    std::string strDataFolder = "C:/Data";
    std::string strJobFolder = "JobName";
    std::string strFileTag;
    uint16_t nFileTime = 60; // seconds
    std::string strReplayFile;
    ReplaySpeed eReplaySpeed = DEFAULT_REPLAY_SPEED;

    // Option boxes of the panel.
    bool bPixelFill = false; // "Enable Pixel Fill": never persists
    bool bGraphXY = true;    // "Enable XY Graph"
    bool bAutoConnect = true;
    bool bAutoArchive = true;
    bool bDebugMessages = false; // "Enable Debug Msg"

    // Internal flags behind the record's two reserved bytes; loading always sets them.
    bool bInternalFlag1 = true;
    bool bInternalFlag2 = true;

    // The main window's rectangle as last saved; not part of the file, reset by loading.
    int32_t nWindowLeft = 0;
    int32_t nWindowTop = 0;
    int32_t nWindowWidth = 0;
    int32_t nWindowHeight = 0;
};
