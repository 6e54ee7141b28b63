#pragma once
// The display's surface where the window system offers no OpenGL (a headless platform, a remote
// display without it): shows the newest frame of the frame exchange with the raster painter,
// one frame pixel per window pixel from the top-left corner, black elsewhere.

#include "display/DisplayFrame.h"

#include <QWidget>

#include <cstdint>

class FrameExchange;
class QPainter;
class QRect;

class CFrameView : public QWidget
{
    Q_OBJECT

public:
    explicit CFrameView(FrameExchange& exchange, QWidget* pParent = nullptr);

    // Serial of the frame last painted (0: none yet).
    uint64_t GetShownSerial() const { return m_nShownSerial; }
    // Paints of this view so far.
    uint64_t GetPresentCount() const { return m_nPresentCount; }

    // Paints frame with painter into rect: one frame pixel per pixel from the top-left corner,
    // black elsewhere.
    static void PaintFrame(QPainter& painter, const QRect& rect, const DisplayFrame& frame);

    // A new frame may be waiting in the exchange: schedules a paint if its serial is not the one
    // shown.
    void FrameReady();

signals:
    void FrameShown(quint64 nSerial);

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    FrameExchange& m_exchange;
    DisplayFrame m_frame;
    uint64_t m_nSerial = 0;
    uint64_t m_nShownSerial = 0;
    uint64_t m_nPresentCount = 0;
};
