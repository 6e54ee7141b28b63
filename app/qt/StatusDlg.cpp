/*
 * Shows a status log in a list that a timer keeps filled. Every public constructor ends in the
 * private one, which settles whose log is used and starts the timer; each tick then calls
 * DrainNow, which moves messages from the log to the list.
 */
#include "app/qt/StatusDlg.h"

#include "app/qt/CColorListBox.h"
#include "app/qt/WindowControls.h"

#include <QMouseEvent>
#include <QTimer>

#include <algorithm>

StatusDlg::StatusDlg(QWidget* pParent)
    : StatusDlg(std::make_unique<StatusLog>(), StatusDrain::DRAIN_INTERVAL_MS, pParent)
{
}

StatusDlg::StatusDlg(std::unique_ptr<StatusLog> pLog, int nDrainIntervalMs, QWidget* pParent)
    : StatusDlg(pLog ? std::move(pLog) : std::make_unique<StatusLog>(), nullptr, nDrainIntervalMs,
                pParent)
{
}

StatusDlg::StatusDlg(StatusLog& log, QWidget* pParent, int nDrainIntervalMs)
    : StatusDlg(nullptr, &log, nDrainIntervalMs, pParent)
{
}

// A log passed in pLog wins; otherwise the window's own is used. m_pOwnLog must stay declared
// before m_pLog and m_drain, which are initialised from it in turn.
StatusDlg::StatusDlg(std::unique_ptr<StatusLog> pOwnLog, StatusLog* pLog, int nDrainIntervalMs,
                     QWidget* pParent)
    : QWidget(pParent), m_pOwnLog(std::move(pOwnLog)),
      m_pLog(pLog != nullptr ? pLog : m_pOwnLog.get()), m_drain(m_pLog)
{
    setObjectName(QString::fromLatin1(STATUS_WINDOW_ID));
    m_pList = new CColorListBox(this);
    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, [this] { DrainNow(); });
    m_pTimer->start(nDrainIntervalMs);
}

StatusDlg::~StatusDlg() = default;

int StatusDlg::DrainNow()
{
    return m_drain.Drain(*m_pList);
}

int StatusDlg::GetDrainInterval() const
{
    return m_pTimer->interval();
}

void StatusDlg::SetPosition(int nX, int nY, int nWidth, int nHeight)
{
    setGeometry(nX, nY, nWidth, nHeight);
    raise();
    show();
    // A width below 14 gives 0, not a negative width.
    m_pList->setGeometry(0, 0, std::max(nWidth - 14, 0), nHeight);
    m_pList->show();
    repaint();
}

// Accepting the press keeps Qt from passing it to the parent widget.
void StatusDlg::mousePressEvent(QMouseEvent* pEvent)
{
    // Only the main window's layout places the status window.
    pEvent->accept();
}
