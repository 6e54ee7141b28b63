#pragma once
// "EC Status Parameters": every interpreted field of both heads' latest sensor status, side by
// side in five groups, and the integrity counters of both heads' scan lines (received, shown,
// archived, each drop with its reason, reconnects), refreshed once a second. A modeless
// top-level window; closing it destroys it. On a screen too small for all of it the window is
// made smaller and scrolls its fields.

#include "app/EcStatusFields.h"
#include "protocol/NRSensorStatus.h"
#include "services/IntegrityCounters.h"

#include <QDialog>

#include <array>
#include <functional>
#include <vector>

class QLineEdit;
class QTimer;

class EcStatusDlg : public QDialog
{
    Q_OBJECT

public:
    static constexpr int REFRESH_INTERVAL_MS = 1000;
    // The size that shows every field at once.
    static constexpr int WINDOW_WIDTH = 1240;
    static constexpr int WINDOW_HEIGHT = 650;

    // Where the window opens beside the main window (see DiagnosticsPlacement): its geometry
    // without the frame, taking its frame to be as wide as the main window's.
    static QRect PlaceBeside(const QWidget& mainWindow, const QRect& panel, const QRect& keepFree,
                             const QRect& workArea);

    // Copies both heads' status blocks (the main window takes its status lock meanwhile).
    using StatusSource = std::function<void(NRSensorStatus& status1, NRSensorStatus& status2)>;

    // The integrity counters of a head (1 or 2) since the session began.
    using CounterSource = std::function<HeadIntegrityCounters(int nHead)>;

    // Refreshes at once and then every nRefreshMs. A null source shows zeros.
    explicit EcStatusDlg(StatusSource fnSource, int nRefreshMs = REFRESH_INTERVAL_MS,
                         QWidget* pParent = nullptr);
    ~EcStatusDlg() override;

    // Where the counters come from (null: zeros); refreshes at once.
    void SetCounterSource(CounterSource fnCounters);

    // Copies the blocks and the counters and writes every field.
    void Refresh();

    int GetRefreshInterval() const;

    // The text field of a value in head 1's or head 2's column, or nullptr.
    QLineEdit* GetField(EcStatusValue eValue, int nHead) const;
    // The field of a counter of head 1 or 2, or nullptr.
    QLineEdit* GetCounterField(IntegrityCount eCount, int nHead) const;

signals:
    // The window is closing (close box, Escape or Cancel); it is deleted afterwards.
    void closed();

protected:
    void closeEvent(QCloseEvent* pEvent) override;
    void done(int nResult) override;

private:
    void Build();
    QWidget* BuildCounters(QWidget* pPage);
    void NoteClosing();

    StatusSource m_fnSource;
    NRSensorStatus m_status1;
    NRSensorStatus m_status2;
    // Head 1's and head 2's field of each value, by the value's number.
    std::array<std::vector<QLineEdit*>, 2> m_fields;
    CounterSource m_fnCounters;
    // Head 1 and head 2 fields of each counter.
    std::array<std::array<QLineEdit*, 2>, INTEGRITY_COUNT_KINDS> m_counterFields{};
    QTimer* m_pTimer = nullptr;
    bool m_bClosedSent = false;
};
