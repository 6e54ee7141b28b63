#pragma once
// "Sensor Fault": the window that names the fault flags the heads report. The object exists
// from start-up; its window is made at the first fault report and afterwards only shown and
// hidden. The window stays on top of the other windows and is shown without taking the focus.

#include <QString>

#include <memory>
#include <string>

class QDialog;
class QLabel;

class SensorFault
{
public:
    static constexpr int WINDOW_X = 200;
    static constexpr int WINDOW_Y = 200;
    static constexpr int WINDOW_WIDTH = 470;
    static constexpr int WINDOW_HEIGHT = 220;

    SensorFault();
    ~SensorFault();
    SensorFault(const SensorFault&) = delete;
    SensorFault& operator=(const SensorFault&) = delete;

    // The one-second update found faults in a ready system: the lists go to an existing window
    // (a new window first shows its template text "Fault List"), the window is made if needed
    // and shown on top at its place if it is hidden.
    void ShowFaults(const std::string& strFaultList1, const std::string& strFaultList2);

    // The system is no longer ready: a shown window is hidden (and kept on top at its place).
    void HideIfShown();

    // Writes both lines (each cut to 255 characters) when the window exists.
    void SetFaultLines(const std::string& strFaultList1, const std::string& strFaultList2);

    bool HasWindow() const { return m_pWindow != nullptr; }
    bool IsShown() const;
    QDialog* GetWindow() const { return m_pWindow.get(); }
    QString GetFaultLine(int nHead) const;

private:
    void CreateWindow();
    void PlaceOnTop();

    std::unique_ptr<QDialog> m_pWindow;
    QLabel* m_pLine1 = nullptr;
    QLabel* m_pLine2 = nullptr;
};
