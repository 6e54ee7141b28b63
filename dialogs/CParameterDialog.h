#pragma once
// What the parameter dialogs and the start-up configuration dialog share: the one visible "OK"
// (1006) is the only way to store; the standard OK (1) and Cancel (2) exist hidden and no button
// is a default one, so Enter neither stores nor closes; Escape and the close box cancel. Sizes
// are given in dialog units of the dialog's font.

#include "dialogs/DialogUnits.h"

#include <QDialog>

class QPushButton;

class CParameterDialog : public QDialog
{
    Q_OBJECT

public:
    QPushButton* GetOkButton() const { return m_pOk; }

protected:
    // nTemplateWidth x nTemplateHeight: the dialog's size in dialog units, the least it gets.
    CParameterDialog(QWidget* pParent, const QString& strId, const QString& strTitle);

    // Called by "OK" (1006): checks, stores and closes with accept(), or stays open.
    virtual void OnOk() = 0;

    // Gives the dialog at least its template size (and more where its font needs it).
    void SetTemplateSize(int nWidthDlu, int nHeightDlu);

    void keyPressEvent(QKeyEvent* pEvent) override;

    const DialogUnits& Units() const { return m_units; }

private:
    DialogUnits m_units;
    QPushButton* m_pOk = nullptr;
};
