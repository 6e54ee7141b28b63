#include "app/StatusDrain.h"

#include "app/StatusLog.h"

#include <algorithm>

StatusDrain::StatusDrain(StatusLog* pLog, int nMaxLines, int nMessagesPerDrain)
    : m_pLog(pLog), m_nMaxLines(std::max(nMaxLines, 1)),
      m_nMessagesPerDrain(std::max(nMessagesPerDrain, 1))
{
}

int StatusDrain::Drain(StatusListTarget& list)
{
    if (m_pLog == nullptr)
        return 0;
    m_pLog->ReportSuppressed();
    int nTaken = 0;
    std::string nextMessage;
    LogLevel nextLevel = LogLevel::Info; // its colour comes from the log's table
    // Each call takes the log's lock by itself: the lock is never held across list operations.
    while (nTaken < m_nMessagesPerDrain && m_pLog->IsMessagePending())
    {
        if (!m_pLog->GetNextMessage(nextMessage, nextLevel))
            break;
        ++nTaken;
        const int nCount = list.GetLineCount();
        if (nCount >= m_nMaxLines)
            list.DeleteFirstLine();
        if (nextLevel != LogLevel::FileOnly &&
            list.AddLine(nextMessage, StatusLog::GetLevelColor(nextLevel)) < 0)
            list.DeleteFirstLine(); // the refused message is not retried
        list.SetTopLine(std::max(nCount - VISIBLE_TAIL, 0));
        list.SetHorizontalExtent(HORIZONTAL_EXTENT_PX);
    }
    return nTaken;
}
