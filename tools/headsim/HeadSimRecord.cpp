/*
 * Guards the event lines and received configurations with one mutex, so several threads can add
 * while others read; the getters return copies that later additions do not change.
 */
#include "tools/headsim/HeadSimRecord.h"

HeadSimRecord::HeadSimRecord(std::function<void(std::string_view)> pfnOutput)
    : m_pfnOutput(std::move(pfnOutput))
{
}

void HeadSimRecord::AddLine(std::string_view strLine)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_lines.size() >= MAX_LINES)
        m_lines.pop_front();
    m_lines.emplace_back(strLine);
    // Called with the mutex held to keep the order, so the output function must not call back into
    // this record.
    if (m_pfnOutput)
        m_pfnOutput(strLine);
}

void HeadSimRecord::AddConfig(const HeadSimReceivedConfig& config)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_configs.push_back(config);
}

std::vector<std::string> HeadSimRecord::GetLines() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return {m_lines.begin(), m_lines.end()};
}

std::vector<HeadSimReceivedConfig> HeadSimRecord::GetConfigs() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_configs;
}
