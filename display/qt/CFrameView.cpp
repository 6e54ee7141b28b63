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
    painter.fillRect(rect(), Qt::black);
    if (!m_frame.IsEmpty())
    {
        const QImage image(m_frame.GetBytes(), static_cast<int>(m_frame.GetWidth()),
                           static_cast<int>(m_frame.GetHeight()),
                           static_cast<qsizetype>(m_frame.GetWidth()) * 4, QImage::Format_RGBA8888);
        painter.drawImage(0, 0, image);
    }
    if (m_nSerial != 0)
    {
        m_nShownSerial = m_nSerial;
        emit FrameShown(m_nSerial);
    }
}
