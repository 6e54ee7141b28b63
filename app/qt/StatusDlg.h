#pragma once
// The status window: the console's one status log and the list that shows its messages. A
// timer drains the log into the list every 250 ms on the user-interface thread; the main
// window's layout places the window.

#include "app/StatusDrain.h"
#include "app/StatusLog.h"

#include <QWidget>

#include <memory>

class CColorListBox;
class QTimer;

class StatusDlg : public QWidget
{
    Q_OBJECT

public:
    // Creates the log (day files under the log path constant) and starts the drain.
    explicit StatusDlg(QWidget* pParent = nullptr);
    // With a log of the caller's making (tests: their own folder and clock; null: the default
    // log) and drain interval.
    StatusDlg(std::unique_ptr<StatusLog> pLog, int nDrainIntervalMs, QWidget* pParent = nullptr);
    // Shows a log of the caller's (the console's), which must outlive this window.
    explicit StatusDlg(StatusLog& log, QWidget* pParent = nullptr,
                       int nDrainIntervalMs = StatusDrain::DRAIN_INTERVAL_MS);
    ~StatusDlg() override;

    // The one status log of the console; it lives at least as long as this window.
    StatusLog& GetLog() { return *m_pLog; }

    // Places and sizes the window, raises and shows it; the list fills it but for a 14-pixel
    // strip at the right.
    void SetPosition(int nX, int nY, int nWidth, int nHeight);

    CColorListBox& GetList() { return *m_pList; }

    // One drain now (what the timer does); the number of messages taken from the log.
    int DrainNow();
    int GetDrainInterval() const;

protected:
    void mousePressEvent(QMouseEvent* pEvent) override;

private:
    StatusDlg(std::unique_ptr<StatusLog> pOwnLog, StatusLog* pLog, int nDrainIntervalMs,
              QWidget* pParent);

    std::unique_ptr<StatusLog> m_pOwnLog; // null when the log is the caller's
    StatusLog* m_pLog;
    StatusDrain m_drain;
    CColorListBox* m_pList = nullptr;
    QTimer* m_pTimer = nullptr;
};
