#include "dialogs/CParameterDialog.h"

#include <QKeyEvent>
#include <QPushButton>

CParameterDialog::CParameterDialog(QWidget* pParent, const QString& strId, const QString& strTitle)
    : QDialog(pParent), m_units(font())
{
    setObjectName(strId);
    setWindowTitle(strTitle);
    setModal(true);
    setSizeGripEnabled(false);

    m_pOk = new QPushButton(QStringLiteral("OK"), this);
    m_pOk->setObjectName(QStringLiteral("1006"));
    m_pOk->setAutoDefault(false);
    connect(m_pOk, &QPushButton::clicked, this, [this] { OnOk(); });

    // The standard buttons exist but are never shown nor pressed by a key.
    for (const auto& [pchId, pchText] : {std::pair{"1", "OK"}, std::pair{"2", "Cancel"}})
    {
        auto* pHidden = new QPushButton(QString::fromLatin1(pchText), this);
        pHidden->setObjectName(QString::fromLatin1(pchId));
        pHidden->setAutoDefault(false);
        pHidden->setDefault(false);
        pHidden->hide();
    }
}

void CParameterDialog::SetTemplateSize(int nWidthDlu, int nHeightDlu)
{
    const QSize templateSize = m_units.Size(nWidthDlu, nHeightDlu);
    const QSize size = templateSize.expandedTo(sizeHint());
    setMinimumSize(size);
    resize(size);
}

void CParameterDialog::keyPressEvent(QKeyEvent* pEvent)
{
    // An accidental Enter must not store half-typed values: only a press of "OK" does.
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter)
    {
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}
