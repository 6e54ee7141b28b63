/*
 * Builds the modal question asked before the application closes and reports the answer as the
 * dialog result. Both buttons are wired straight to QDialog's accept and reject, so the caller
 * reads Accepted for yes and Rejected for no, and Escape ends in reject as well.
 */
#include "dialogs/AreYouSureDlg.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AreYouSureDlg::AreYouSureDlg(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QStringLiteral("178"));
    setWindowTitle(QStringLiteral("CONFIRM YOU WANT TO CLOSE APPLICATION"));
    setModal(true);

    m_pQuestion =
        new QLabel(QStringLiteral("ARE YOU SURE YOU WANT TO CLOSE THE APPLICATION?"), this);
    QFont bold = m_pQuestion->font();
    bold.setBold(true);
    m_pQuestion->setFont(bold);
    m_pQuestion->setAlignment(Qt::AlignCenter);

    m_pNo = new QPushButton(QStringLiteral("NO, DO NOT CLOSE THE APPLICATION"), this);
    m_pNo->setObjectName(QStringLiteral("2"));
    m_pNo->setDefault(true);
    m_pYes = new QPushButton(QStringLiteral("YES, CLOSE THE APPLICATION"), this);
    m_pYes->setObjectName(QStringLiteral("1"));
    // Auto-default is off so that this button does not become the default on gaining focus; Enter
    // still answers no after tabbing here.
    m_pYes->setAutoDefault(false);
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
    m_pNo->setFocus();
}
