#pragma once
// "Sensor Parameters": the scan settings the heads receive with the next scan start. Opens with
// the current settings; "OK" corrects the entries and gives the corrected settings out.

#include "app/ConfigurationSettings.h"
#include "app/ParameterRules.h"
#include "dialogs/ParameterDlg.h"

class MessageLog;
class QComboBox;
class QLineEdit;

class SensorParametersDlg : public ParameterDlg
{
    Q_OBJECT

public:
    static constexpr int TEMPLATE_WIDTH_DLU = 280;
    static constexpr int TEMPLATE_HEIGHT_DLU = 75;

    // pLog receives the invalid laser power error; it may be null.
    SensorParametersDlg(const ConfigurationSettings& settings, MessageLog* pLog,
                        QWidget* pParent = nullptr);

    // The index the swath limit depends on (the heads' latest, or 1.34).
    void SetWaterRefractiveIndex(double dIndex) { m_dWaterIndex = dIndex; }
    double GetWaterRefractiveIndex() const { return m_dWaterIndex; }

    // The settings as given, or as corrected and stored by "OK".
    const ConfigurationSettings& GetSettings() const { return m_settings; }

    // Runs the dialog modally; on OK settings takes the corrected values and true is returned.
    static bool Run(QWidget* pParent, ConfigurationSettings& settings, MessageLog& log,
                    double dWaterIndex = DEFAULT_WATER_INDEX);

protected:
    void OnOk() override;

private:
    ConfigurationSettings m_settings;
    MessageLog* m_pLog;
    double m_dWaterIndex = DEFAULT_WATER_INDEX;
    QLineEdit* m_pScanWidth = nullptr;
    QLineEdit* m_pMinRange = nullptr;
    QLineEdit* m_pMaxRange = nullptr;
    QComboBox* m_pLaserPower = nullptr;
    QLineEdit* m_pLosPerScanLine = nullptr;
    QComboBox* m_pPointsPerLos = nullptr;
};
