#pragma once
// "EC Status Parameters": every interpreted field of both heads' latest sensor status, side by
// side in five groups, refreshed from the main window's copies once a second. A modeless
// top-level window; closing it destroys it.

#include "protocol/SensorStatus.h"

#include <QDialog>

#include <functional>
#include <map>

class QLineEdit;
class QTimer;

class EcStatusDlg : public QDialog
{
    Q_OBJECT

public:
    static constexpr int REFRESH_INTERVAL_MS = 1000;
    static constexpr int WINDOW_WIDTH = 830;
    static constexpr int WINDOW_HEIGHT = 650;

    // Copies both heads' status blocks (the main window takes its status lock meanwhile).
    using StatusSource =
        std::function<void(structSensorStatus& status1, structSensorStatus& status2)>;

    // Refreshes at once and then every nRefreshMs. A null source shows zeros.
    explicit EcStatusDlg(StatusSource fnSource, int nRefreshMs = REFRESH_INTERVAL_MS,
                         QWidget* pParent = nullptr);
    ~EcStatusDlg() override;

    // Copies the blocks and writes every field.
    void Refresh();

    int GetRefreshInterval() const;

    // The text field of a control id, or nullptr.
    QLineEdit* GetField(int nControlId) const;

signals:
    // The window is closing (close box, Escape or Cancel); it is deleted afterwards.
    void closed();

protected:
    void closeEvent(QCloseEvent* pEvent) override;
    void done(int nResult) override;

private:
    void Build();
    void NoteClosing();

    StatusSource m_fnSource;
    structSensorStatus m_status1;
    structSensorStatus m_status2;
    std::map<int, QLineEdit*> m_fields;
    QTimer* m_pTimer = nullptr;
    bool m_bClosedSent = false;
};
