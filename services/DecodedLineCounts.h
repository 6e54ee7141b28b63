#pragma once
// The number of scan lines each head's data channel decoded, as the archive writer reads them
// when it closes a file with its counts. The communication subsystem implements it; the writer
// needs nothing else of it.

#include <cstdint>

class DecodedLineCounts
{
public:
    virtual ~DecodedLineCounts() = default;

    // The count of head nHead (1 or 2), set to 0 in the same step.
    virtual uint16_t TakeScanLineCount(int nHead) = 0;
};
