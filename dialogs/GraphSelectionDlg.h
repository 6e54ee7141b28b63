#pragma once
// "Graph Parameters": how the graphs are drawn. Opens with the current settings; "OK" corrects
// the entries and gives the corrected settings out (the caller stores the parameters first and
// the selection second).

#include "app/ConfigurationSettings.h"
#include "dialogs/ParameterDlg.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

class GraphSelectionDlg : public ParameterDlg
{
    Q_OBJECT

public:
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
    QRadioButton* m_pType[3] = {};      // range, intensity, profile
    QRadioButton* m_pColor[2] = {};     // gray, colour
    QRadioButton* m_pAlignment[2] = {}; // horizontal, vertical
    QLineEdit* m_pPointSize = nullptr;
    QLineEdit* m_pMinRange = nullptr;
    QLineEdit* m_pMaxRange = nullptr;
    QLineEdit* m_pMinIntensity = nullptr;
    QLineEdit* m_pMaxIntensity = nullptr;
    QLineEdit* m_pLeft1 = nullptr;
    QLineEdit* m_pRight1 = nullptr;
    QLineEdit* m_pLeft2 = nullptr;
    QLineEdit* m_pRight2 = nullptr;
    QCheckBox* m_pFilter = nullptr;
    QLineEdit* m_pFilterValue = nullptr;
    QComboBox* m_pProfilePoints = nullptr;
};
