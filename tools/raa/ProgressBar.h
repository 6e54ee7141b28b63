#pragma once
// A one-line progress bar on stderr, drawn only when stderr is a terminal, redrawn at most a
// few times a second and cleared when done.

#include <chrono>
#include <cstdint>
#include <string>

class ProgressBar
{
public:
    ProgressBar(std::string strLabel, uint64_t nTotal);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void Update(uint64_t nDone);
    void Done();

private:
    std::string m_strLabel;
    uint64_t m_nTotal;
    bool m_bShown;
    bool m_bDrawn = false;
    std::chrono::steady_clock::time_point m_lastDraw;
};
