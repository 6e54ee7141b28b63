/*
 * Builds a modal question whose answer is the dialog result: the YES button accepts and the NO
 * button rejects.
 */
#include "dialogs/AreYouSureDlg.h"

#include "dialogs/DialogControls.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AreYouSureDlg::AreYouSureDlg(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QString::fromLatin1(TableOf(AreYouSureControl{}).pchWindowId));
    setWindowTitle(QStringLiteral("CONFIRM YOU WANT TO CLOSE APPLICATION"));
    setModal(true);

    m_pQuestion =
        new QLabel(QStringLiteral("ARE YOU SURE YOU WANT TO CLOSE THE APPLICATION?"), this);
    // Works on a copy of the label's font, since a change takes effect only through setFont.
    QFont bold = m_pQuestion->font();
    bold.setBold(true);
    m_pQuestion->setFont(bold);
    m_pQuestion->setAlignment(Qt::AlignCenter);

    m_pNo = static_cast<QPushButton*>(CreateControl(RowOf(AreYouSureControl::No), this));
    m_pYes = static_cast<QPushButton*>(CreateControl(RowOf(AreYouSureControl::Yes), this));
    // Escape ends in QDialog::reject as well, so it gives the same result as NO.
    connect(m_pNo, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_pYes, &QPushButton::clicked, this, &QDialog::accept);

    auto* pButtons = new QHBoxLayout;
    pButtons->addWidget(m_pNo);
    pButtons->addSpacing(24);
    pButtons->addWidget(m_pYes);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(24, 20, 24, 20);
    pLayout->setSpacing(18);
    pLayout->addWidget(m_pQuestion);
    pLayout->addLayout(pButtons);
    // With the focus here, the space bar also answers NO until the operator moves to the other
    // button.
    m_pNo->setFocus();
}
