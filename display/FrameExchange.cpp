/*
 * Passes the newest frame between threads through one mutex-guarded slot, overwriting a frame
 * nobody took.
 */
#include "display/FrameExchange.h"

#include <utility>

FrameExchange::FrameExchange(std::function<void()> fnNotify) : m_fnNotify(std::move(fnNotify)) {}

void FrameExchange::SetNotifier(std::function<void()> fnNotify)
{
    m_fnNotify = std::move(fnNotify);
}

void FrameExchange::PresentFrame(const DisplayFrame& frame)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frame.CopyFrom(frame);
        ++m_nSerial;
    }
    // The mutex is already free here, so a notifier may call TakeFrame without deadlock.
    if (m_fnNotify)
        m_fnNotify();
}

bool FrameExchange::TakeFrame(DisplayFrame& frame, uint64_t& nSerial)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_nSerial == nSerial)
        return false;
    // The slot keeps the taker's old picture, whose storage the next CopyFrom can reuse; the
    // serial check stops it being taken as new.
    std::swap(frame, m_frame);
    nSerial = m_nSerial;
    return true;
}

uint64_t FrameExchange::GetSerial() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nSerial;
}
