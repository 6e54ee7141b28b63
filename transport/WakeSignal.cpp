/*
 * Uses an eventfd counter as a flag that stays raised until it is cleared.
 */
#include "transport/WakeSignal.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

WakeSignal::WakeSignal() : m_hEvent(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal()
{
    if (m_hEvent >= 0)
        ::close(m_hEvent);
}

void WakeSignal::Signal()
{
    if (m_hEvent < 0)
        return;
    const uint64_t nOne = 1;
    (void)!::write(m_hEvent, &nOne, sizeof(nOne));
}

void WakeSignal::Clear()
{
    if (m_hEvent < 0)
        return;
    // One read resets the whole count, so three signals need one Clear.
    uint64_t nCount = 0;
    (void)!::read(m_hEvent, &nCount, sizeof(nCount));
}
