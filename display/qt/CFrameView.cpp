/*
 * Paints frames in software. FrameReady compares serials and schedules a paint; paintEvent then
 * takes the newest frame from the exchange and draws it, so several announcements before one paint
 * cost a single drawing.
 */
#include "display/qt/CFrameView.h"

#include "display/FrameExchange.h"

#include <QImage>
#include <QPainter>

CFrameView::CFrameView(FrameExchange& exchange, QWidget* pParent)
    : QWidget(pParent), m_exchange(exchange)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CFrameView::PaintFrame(QPainter& painter, const QRect& rect, const DisplayFrame& frame)
{
    painter.fillRect(rect, Qt::black);
    if (!frame.IsEmpty())
    {
        // QImage wraps the frame's bytes without copying them, so the frame must stay unchanged
        // until drawImage returns; each row is width x 4 bytes.
        const QImage image(frame.GetBytes(), static_cast<int>(frame.GetWidth()),
                           static_cast<int>(frame.GetHeight()),
                           static_cast<qsizetype>(frame.GetWidth()) * 4, QImage::Format_RGBA8888);
        painter.drawImage(rect.topLeft(), image);
    }
}

void CFrameView::FrameReady()
{
    if (m_exchange.GetSerial() != m_nSerial)
        update();
}

void CFrameView::paintEvent(QPaintEvent* /*pEvent*/)
{
    ++m_nPresentCount;
    m_exchange.TakeFrame(m_frame, m_nSerial);
    QPainter painter(this);
    PaintFrame(painter, rect(), m_frame);
    if (m_nSerial != 0)
    {
        m_nShownSerial = m_nSerial;
        emit FrameShown(m_nSerial);
    }
}
