#pragma once
// Where a data channel or the replay reader hands each decoded scan line of a head: the head's
// display. Called with the head's display lock held; the record stays valid only for the call.

#include <cstdint>

class NRScanLineData;

class ScanLineIntake
{
public:
    virtual ~ScanLineIntake() = default;

    // nIndex: the line's index within its packet; pData: the record, or nullptr for a redraw
    // only; bLast: whether it is the packet's last scan line.
    virtual void DisplayScanLine(uint16_t nIndex, const NRScanLineData* pData, bool bLast) = 0;
};
