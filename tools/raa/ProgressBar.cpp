/*
 * Keeps one terminal line current by returning to its start and printing over it. Update draws and
 * notes that it did; Done blanks the line only after such a draw, so the destructor may call it
 * again after an explicit call.
 */
#include "tools/raa/ProgressBar.h"

#include <cstdio>
#include <unistd.h>

namespace
{

constexpr int BAR_WIDTH = 40;
constexpr std::chrono::milliseconds REDRAW_INTERVAL{200};

} // namespace

ProgressBar::ProgressBar(std::string strLabel, uint64_t nTotal)
    : m_strLabel(std::move(strLabel)), m_nTotal(nTotal), m_bShown(::isatty(STDERR_FILENO) == 1)
{
}

ProgressBar::~ProgressBar()
{
    Done();
}

void ProgressBar::Update(uint64_t nDone)
{
    if (!m_bShown)
    {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // The first call draws at once; m_lastDraw has no meaning until m_bDrawn is set.
    if (m_bDrawn && now - m_lastDraw < REDRAW_INTERVAL)
    {
        return;
    }
    m_lastDraw = now;
    m_bDrawn = true;
    const double dShare =
        m_nTotal == 0 ? 1.0 : static_cast<double>(nDone > m_nTotal ? m_nTotal : nDone) / m_nTotal;
    // A share of 0.25 gives 10 marks and 30 blanks.
    const int nFilled = static_cast<int>(dShare * BAR_WIDTH);
    std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", m_strLabel.c_str(), nFilled,
                 "########################################", BAR_WIDTH - nFilled, "",
                 static_cast<int>(dShare * 100.0));
    std::fflush(stderr);
}

void ProgressBar::Done()
{
    if (m_bDrawn)
    {
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(m_strLabel.size()) + BAR_WIDTH + 8, "");
        std::fflush(stderr);
        m_bDrawn = false;
    }
}
