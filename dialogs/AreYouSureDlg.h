#pragma once
// The close confirmation: the console closes only when the operator answers YES. NO is the
// default button, so Enter and Escape both keep the console running.

#include <QDialog>

class QLabel;
class QPushButton;

class AreYouSureDlg : public QDialog
{
    Q_OBJECT

public:
    explicit AreYouSureDlg(QWidget* pParent = nullptr);

    // "YES, CLOSE THE APPLICATION" (accepts) and "NO, DO NOT CLOSE THE APPLICATION" (rejects).
    QPushButton* GetYesButton() const { return m_pYes; }
    QPushButton* GetNoButton() const { return m_pNo; }

private:
    QLabel* m_pQuestion = nullptr;
    QPushButton* m_pYes = nullptr;
    QPushButton* m_pNo = nullptr;
};
