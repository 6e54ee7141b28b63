#pragma once
// "Startup Configuration": which heads the console connects to and at which addresses. Nothing
// is connected or saved here: the next connect uses the new values.

#include "app/ConfigurationSettings.h"
#include "dialogs/CParameterDialog.h"

#include <functional>

class QCheckBox;
class QLineEdit;

class EcIpAddressDlg : public CParameterDialog
{
    Q_OBJECT

public:
    static constexpr int TEMPLATE_ID = 149;
    static constexpr int TEMPLATE_WIDTH_DLU = 159;
    static constexpr int TEMPLATE_HEIGHT_DLU = 107;

    // Asks a Yes/No question; true for Yes.
    using Question = std::function<bool(const QString& strText)>;

    explicit EcIpAddressDlg(const ConfigurationSettings& settings, QWidget* pParent = nullptr);

    // Replaces the message box (tests).
    void SetQuestion(Question fnQuestion) { m_fnQuestion = std::move(fnQuestion); }

    // The settings as given, or with the flags and addresses "OK" stored.
    const ConfigurationSettings& GetSettings() const { return m_settings; }

    static bool Run(QWidget* pParent, ConfigurationSettings& settings);

protected:
    void OnOk() override;
    void showEvent(QShowEvent* pEvent) override;

private:
    ConfigurationSettings m_settings;
    Question m_fnQuestion;
    QCheckBox* m_pConnect1 = nullptr; // 1245
    QLineEdit* m_pAddress1 = nullptr; // 1090
    QCheckBox* m_pConnect2 = nullptr; // 1246
    QLineEdit* m_pAddress2 = nullptr; // 1091
};
