#pragma once
// The scan requests as the console model sends them: "Start Scan", STOP and ESTOP go from the
// scan control to the console core and on to the heads' control channels, past no window.

#include <cstdint>

class ScanRequests
{
public:
    virtual ~ScanRequests() = default;

    // The two 36-byte GUI configuration payloads (head 1, head 2); null: nothing for that head.
    virtual void SendGuiConfig(const uint8_t* pConfig1, const uint8_t* pConfig2) = 0;
};
