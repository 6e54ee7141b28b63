#pragma once
// The status window's list without the window: an in-memory list of coloured lines that the
// drain fills as it fills the window's list widget.

#include "app/StatusDrain.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace support
{

class StatusLines : public StatusListTarget
{
public:
    struct Line
    {
        std::string strText;
        uint32_t nColor = 0;
    };

    // nRefuseAbove: lines beyond this count are refused (as a full list widget would); negative:
    // never refused.
    explicit StatusLines(int nRefuseAbove = -1) : m_nRefuseAbove(nRefuseAbove) {}

    int GetLineCount() const override { return static_cast<int>(m_lines.size()); }
    void DeleteFirstLine() override
    {
        if (!m_lines.empty())
            m_lines.pop_front();
    }
    int AddLine(std::string_view strText, uint32_t nColor) override
    {
        if (m_nRefuseAbove >= 0 && static_cast<int>(m_lines.size()) >= m_nRefuseAbove)
            return -1;
        m_lines.push_back(Line{std::string(strText), nColor});
        return static_cast<int>(m_lines.size()) - 1;
    }
    void SetTopLine(int nLine) override { m_nTopLine = nLine; }
    void SetHorizontalExtent(int nPixels) override { m_nHorizontalExtent = nPixels; }

    const std::deque<Line>& GetLines() const { return m_lines; }
    int GetTopLine() const { return m_nTopLine; }
    int GetHorizontalExtent() const { return m_nHorizontalExtent; }

private:
    std::deque<Line> m_lines;
    int m_nTopLine = 0;
    int m_nHorizontalExtent = 0;
    int m_nRefuseAbove;
};

} // namespace support
