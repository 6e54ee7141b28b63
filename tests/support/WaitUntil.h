#pragma once
// The one way tests wait for something another thread does: poll a condition until it holds or
// a time limit passes. A wait ends as soon as the condition holds, so a generous limit costs
// nothing when things work and keeps a loaded machine from failing a test.

#include <chrono>
#include <functional>
#include <thread>

namespace support
{

// Polls fnCondition every couple of milliseconds until it holds (true) or nLimit has passed
// (false, after one last look). fnBetweenPolls, when given, runs between two polls (a widget
// test lets its event loop run there).
inline bool WaitUntil(const std::function<bool()>& fnCondition, std::chrono::milliseconds nLimit,
                      const std::function<void()>& fnBetweenPolls = nullptr)
{
    const auto tEnd = std::chrono::steady_clock::now() + nLimit;
    while (!fnCondition())
    {
        if (std::chrono::steady_clock::now() >= tEnd)
            return fnCondition();
        if (fnBetweenPolls)
            fnBetweenPolls();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace support
