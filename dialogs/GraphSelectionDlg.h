#pragma once
// "Graph Parameters": how the graphs are drawn. Opens with the current settings; "OK" corrects
// the entries and gives the corrected settings out (the caller stores the parameters first and
// the selection second).

#include "app/ConfigurationSettings.h"
#include "dialogs/CParameterDialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

class GraphSelectionDlg : public CParameterDialog
{
    Q_OBJECT

public:
    static constexpr int TEMPLATE_ID = 160;
    static constexpr int TEMPLATE_WIDTH_DLU = 504;
    static constexpr int TEMPLATE_HEIGHT_DLU = 98;

    explicit GraphSelectionDlg(const ConfigurationSettings& settings, QWidget* pParent = nullptr);

    // The settings as given, or as corrected by "OK". The profile points per LOS are capped by
    // the settings' nPointsPerLos (the heads' points per LOS).
    const ConfigurationSettings& GetSettings() const { return m_settings; }

    static bool Run(QWidget* pParent, ConfigurationSettings& settings);

protected:
    void OnOk() override;

private:
    ConfigurationSettings m_settings;
    QRadioButton* m_pType[3] = {};         // 1007, 1008, 1009
    QRadioButton* m_pColor[2] = {};        // 1081, 1082
    QRadioButton* m_pAlignment[2] = {};    // 1020, 1021
    QLineEdit* m_pPointSize = nullptr;     // 1027
    QLineEdit* m_pMinRange = nullptr;      // 1022
    QLineEdit* m_pMaxRange = nullptr;      // 1025
    QLineEdit* m_pMinIntensity = nullptr;  // 1024
    QLineEdit* m_pMaxIntensity = nullptr;  // 1026
    QLineEdit* m_pLeft1 = nullptr;         // 1131
    QLineEdit* m_pRight1 = nullptr;        // 1132
    QLineEdit* m_pLeft2 = nullptr;         // 1133
    QLineEdit* m_pRight2 = nullptr;        // 1134
    QCheckBox* m_pFilter = nullptr;        // 1117
    QLineEdit* m_pFilterValue = nullptr;   // 1118
    QComboBox* m_pProfilePoints = nullptr; // 1136
};
