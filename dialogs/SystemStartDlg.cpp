/*
 * Shows a modal two-line warning and turns key presses into its result. Enter and Escape call the
 * same accept() and reject() slots that the two buttons are connected to, so either route closes
 * the dialog with the same result code.
 */
#include "dialogs/SystemStartDlg.h"

#include "dialogs/DialogControls.h"

#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SystemStartDlg::SystemStartDlg(QWidget* pParent) : QDialog(pParent)
{
    setWindowTitle(QStringLiteral("WARNING"));
    setModal(true);

    QFont font = this->font();
    font.setBold(true);
    font.setPixelSize(16);

    m_pLine1 = new QLabel(QStringLiteral("UNABLE TO START"), this);
    m_pLine1->setAlignment(Qt::AlignCenter);
    m_pLine1->setFont(font);
    m_pLine2 = new QLabel(QStringLiteral("SYSTEM NOT INITIALIZED"), this);
    m_pLine2->setAlignment(Qt::AlignCenter);
    m_pLine2->setFont(font);

    // Present as in the template, never shown.
    m_pOk = static_cast<QPushButton*>(CreateControl(RowOf(SystemStartControl::Ok), this));
    m_pCancel = static_cast<QPushButton*>(CreateControl(RowOf(SystemStartControl::Cancel), this));
    connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Only the labels join the layout, so the buttons take no space; as children of the dialog
    // they are still destroyed with it.
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(24, 20, 24, 20);
    pLayout->setSpacing(12);
    pLayout->addWidget(m_pLine1);
    pLayout->addWidget(m_pLine2);
    setMinimumSize(300, 110);
}

// QDialog's own Enter handling clicks a visible default button, which hidden buttons cannot
// provide, so Enter is handled here.
void SystemStartDlg::keyPressEvent(QKeyEvent* pEvent)
{
    switch (pEvent->key())
    {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        accept();
        return;
    case Qt::Key_Escape:
        reject();
        return;
    default:
        QDialog::keyPressEvent(pEvent);
    }
}
