#pragma once
// What the parameter dialogs and the start-up configuration dialog share: the one visible "OK"
// is the only way to store; the standard OK and Cancel exist hidden and no button
// is a default one, so Enter neither stores nor closes; Escape and the close box cancel. Sizes
// are given in dialog units of the dialog's font.

#include "dialogs/DialogUnits.h"

#include <QDialog>

class QPushButton;

class ParameterDlg : public QDialog
{
    Q_OBJECT

public:
    QPushButton* GetOkButton() const { return m_pOk; }

protected:
    // pchWindowId: the dialog's id (its table's).
    ParameterDlg(QWidget* pParent, const char* pchWindowId, const QString& strTitle);

    // Called by "OK": checks, stores and closes with accept(), or stays open.
    virtual void OnOk() = 0;

    // Gives the dialog at least its template size (and more where its font needs it).
    void SetTemplateSize(int nWidthDlu, int nHeightDlu);

    void keyPressEvent(QKeyEvent* pEvent) override;

    const DialogUnits& Units() const { return m_units; }

private:
    DialogUnits m_units;
    QPushButton* m_pOk = nullptr;
};
