#include "app/qt/StatusDlg.h"

#include "app/qt/CColorListBox.h"

#include <QMouseEvent>
#include <QTimer>

#include <algorithm>

StatusDlg::StatusDlg(QWidget* pParent)
    : StatusDlg(std::make_unique<StatusLog>(), StatusDrain::DRAIN_INTERVAL_MS, pParent)
{
}

StatusDlg::StatusDlg(std::unique_ptr<StatusLog> pLog, int nDrainIntervalMs, QWidget* pParent)
    : QWidget(pParent), m_pLog(pLog ? std::move(pLog) : std::make_unique<StatusLog>()),
      m_drain(m_pLog.get())
{
    setObjectName(QStringLiteral("132"));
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
    m_pList->setGeometry(0, 0, std::max(nWidth - 14, 0), nHeight);
    m_pList->show();
    repaint();
}

void StatusDlg::mousePressEvent(QMouseEvent* pEvent)
{
    // Only the main window's layout places the status window.
    pEvent->accept();
}
