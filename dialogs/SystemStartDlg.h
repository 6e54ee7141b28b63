#pragma once
// The start warning shown when a scan is requested while the system is not ready. Its OK and
// Cancel buttons exist but stay hidden: Enter, Escape and the close box dismiss it.

#include <QDialog>

class QKeyEvent;
class QLabel;
class QPushButton;

class SystemStartDlg : public QDialog
{
    Q_OBJECT

public:
    explicit SystemStartDlg(QWidget* pParent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    QLabel* m_pLine1 = nullptr;
    QLabel* m_pLine2 = nullptr;
    QPushButton* m_pOk = nullptr;
    QPushButton* m_pCancel = nullptr;
};
