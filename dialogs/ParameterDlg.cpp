#include "dialogs/ParameterDlg.h"

#include "dialogs/DialogControls.h"

#include <QKeyEvent>
#include <QPushButton>

ParameterDlg::ParameterDlg(QWidget* pParent, const char* pchWindowId, const QString& strTitle)
    : QDialog(pParent), m_units(font())
{
    setObjectName(QString::fromLatin1(pchWindowId));
    setWindowTitle(strTitle);
    setModal(true);
    setSizeGripEnabled(false);

    // The standard buttons exist but are never shown nor pressed by a key.
    for (const ControlRow<ParameterDialogControl>& row : TableOf(ParameterDialogControl{}).controls)
    {
        QWidget* pButton = CreateControl(row, this);
        if (row.eName == ParameterDialogControl::Ok)
            m_pOk = static_cast<QPushButton*>(pButton);
    }
    connect(m_pOk, &QPushButton::clicked, this, [this] { OnOk(); });
}

void ParameterDlg::SetTemplateSize(int nWidthDlu, int nHeightDlu)
{
    const QSize templateSize = m_units.Size(nWidthDlu, nHeightDlu);
    const QSize size = templateSize.expandedTo(sizeHint());
    setMinimumSize(size);
    resize(size);
}

void ParameterDlg::keyPressEvent(QKeyEvent* pEvent)
{
    // An accidental Enter must not store half-typed values: only a press of "OK" does.
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter)
    {
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}
