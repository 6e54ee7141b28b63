/*
 * Shows the fault texts of two heads in a small window that is made on first need and then reused.
 * ShowFaults() passes the texts on, creates the window if there is none and brings it up when
 * hidden; HideIfShown() takes it away again. The other methods accept that no window exists yet,
 * except PlaceOnTop(), whose callers make sure of it.
 */
#include "app/qt/SensorFault.h"

#include "app/qt/WindowControls.h"

#include <QDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

// Each fault line holds at most this many characters.
constexpr std::size_t FAULT_LINE_LIMIT = 255;

QString LineText(const std::string& strLine)
{
    // A list of 300 characters is cut to its first 255; a shorter one is taken whole.
    return QString::fromLatin1(strLine.data(),
                               static_cast<qsizetype>(std::min(strLine.size(), FAULT_LINE_LIMIT)));
}

} // namespace

SensorFault::SensorFault() = default;

// Defined here because the header only declares QDialog, and unique_ptr needs the full type to
// delete it.
SensorFault::~SensorFault() = default;

void SensorFault::CreateWindow()
{
    // The window has no parent, so m_pWindow alone owns it. The hints ask for a title but no close
    // button, which leaves OK to dismiss it.
    m_pWindow =
        std::make_unique<QDialog>(nullptr, Qt::Window | Qt::WindowStaysOnTopHint |
                                               Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    QDialog* pWindow = m_pWindow.get();
    pWindow->setObjectName(QString::fromLatin1(TableOf(SensorFaultControl{}).pchWindowId));
    pWindow->setWindowTitle(QStringLiteral("Sensor Fault"));
    pWindow->setModal(false);
    pWindow->setAttribute(Qt::WA_ShowWithoutActivating);

    QFont bold = pWindow->font();
    bold.setBold(true);
    auto* pWarning = new QLabel(QStringLiteral("Warning - Sensor is in Fault"), pWindow);
    pWarning->setFont(bold);
    pWarning->setAlignment(Qt::AlignCenter);
    auto* pAdvice = new QLabel(QStringLiteral("The following FAULT conditions have occured.  "
                                              "Please power down the sensor."),
                               pWindow);
    pAdvice->setWordWrap(true);
    m_pLine1 = static_cast<QLabel*>(CreateControl(RowOf(SensorFaultControl::FaultList1), pWindow));
    m_pLine2 = static_cast<QLabel*>(CreateControl(RowOf(SensorFaultControl::FaultList2), pWindow));
    for (QLabel* pLine : {m_pLine1, m_pLine2})
    {
        pLine->setFrameShape(QFrame::Panel);
        pLine->setFrameShadow(QFrame::Sunken);
        pLine->setMinimumHeight(22);
    }
    auto* pOk = static_cast<QPushButton*>(CreateControl(RowOf(SensorFaultControl::Ok), pWindow));
    // OK only hides the window, so the next ShowFaults() brings it back.
    QObject::connect(pOk, &QPushButton::clicked, pWindow, &QWidget::hide);

    auto* pLayout = new QVBoxLayout(pWindow);
    pLayout->addWidget(pWarning);
    pLayout->addWidget(pAdvice);
    pLayout->addWidget(m_pLine1);
    pLayout->addWidget(m_pLine2);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch(1);
    pButtons->addWidget(pOk);
    pButtons->addStretch(1);
    pLayout->addLayout(pButtons);
}

void SensorFault::PlaceOnTop()
{
    m_pWindow->setGeometry(WINDOW_X, WINDOW_Y, WINDOW_WIDTH, WINDOW_HEIGHT);
}

void SensorFault::ShowFaults(const std::string& strFaultList1, const std::string& strFaultList2)
{
    SetFaultLines(strFaultList1, strFaultList2);
    if (!m_pWindow)
        CreateWindow();
    // A visible window is neither moved nor raised again, so it stays where the user dragged it.
    if (!m_pWindow->isVisible())
    {
        PlaceOnTop();
        m_pWindow->show();
        m_pWindow->raise();
    }
}

void SensorFault::HideIfShown()
{
    if (m_pWindow && m_pWindow->isVisible())
    {
        m_pWindow->hide();
        // Undoes any move by the user while the window is hidden.
        PlaceOnTop();
    }
}

void SensorFault::SetFaultLines(const std::string& strFaultList1, const std::string& strFaultList2)
{
    if (!m_pWindow)
        return;
    m_pLine1->setText(LineText(strFaultList1));
    m_pLine2->setText(LineText(strFaultList2));
    // Paints the new text at once instead of waiting for the event loop.
    m_pWindow->repaint();
}

bool SensorFault::IsShown() const
{
    return m_pWindow && m_pWindow->isVisible();
}

QString SensorFault::GetFaultLine(int nHead) const
{
    if (!m_pWindow)
        return {};
    // Any number other than 1 gives the second line.
    return nHead == 1 ? m_pLine1->text() : m_pLine2->text();
}
