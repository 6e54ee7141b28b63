#pragma once
// The hand-over of finished frames from the drawing thread to the window that shows them: a
// double buffer behind a short lock of its own. The drawing side copies its frame in; the
// showing side swaps the newest frame out, so neither ever waits for the other's drawing or
// painting, only for one copy or swap.

#include "display/DisplayFrame.h"
#include "display/FramePresenter.h"

#include <cstdint>
#include <functional>
#include <mutex>

class FrameExchange : public FramePresenter
{
public:
    // fnNotify runs on the drawing thread after each new frame, outside the lock; it must only
    // post (for example schedule a repaint), never block.
    explicit FrameExchange(std::function<void()> fnNotify = {});
    FrameExchange(const FrameExchange&) = delete;
    FrameExchange& operator=(const FrameExchange&) = delete;

    // Set before any frame is presented.
    void SetNotifier(std::function<void()> fnNotify);

    void PresentFrame(const DisplayFrame& frame) override;

    // If a frame newer than nSerial is waiting, swaps it into frame, sets nSerial to its serial
    // and returns true; otherwise leaves both alone and returns false.
    bool TakeFrame(DisplayFrame& frame, uint64_t& nSerial);

    // Serial of the newest frame presented so far; 0 before the first.
    uint64_t GetSerial() const;

private:
    mutable std::mutex m_mutex;
    DisplayFrame m_frame;
    uint64_t m_nSerial = 0;
    std::function<void()> m_fnNotify;
};
