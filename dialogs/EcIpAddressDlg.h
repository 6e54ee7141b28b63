#pragma once
// "Startup Configuration": which heads the console connects to and at which addresses. Nothing
// is connected or saved here: the next connect uses the new values. "OK" stores only addresses
// the console can connect to: the TCP client takes dotted IPv4 addresses, so a host name is
// refused here with that reason, as is anything else that is no address. An empty field stands
// for the local machine; white space around an address is dropped.

#include "app/ConfigurationSettings.h"
#include "dialogs/ParameterDlg.h"

#include <functional>
#include <string>

class QCheckBox;
class QLineEdit;

class EcIpAddressDlg : public ParameterDlg
{
    Q_OBJECT

public:
    static constexpr int TEMPLATE_WIDTH_DLU = 159;
    static constexpr int TEMPLATE_HEIGHT_DLU = 107;

    // What an address field takes.
    static constexpr const char* ADDRESS_FORM =
        "a dotted IPv4 address: four numbers 0 to 255 separated by dots, e.g. 127.0.0.1";

    // Asks a Yes/No question; true for Yes.
    using Question = std::function<bool(const QString& strText)>;
    // Tells the operator why an entry was refused.
    using Notice = std::function<void(const QString& strText)>;

    explicit EcIpAddressDlg(const ConfigurationSettings& settings, QWidget* pParent = nullptr);

    // Replaces the message box (tests).
    void SetQuestion(Question fnQuestion) { m_fnQuestion = std::move(fnQuestion); }
    void SetNotice(Notice fnNotice) { m_fnNotice = std::move(fnNotice); }

    // Why strAddress (as it would be stored) cannot be head nHead's address; empty when it can.
    static QString AddressError(int nHead, const std::string& strAddress);

    // The settings as given, or with the flags and addresses "OK" stored.
    const ConfigurationSettings& GetSettings() const { return m_settings; }

    static bool Run(QWidget* pParent, ConfigurationSettings& settings);

protected:
    void OnOk() override;
    void showEvent(QShowEvent* pEvent) override;

private:
    ConfigurationSettings m_settings;
    Question m_fnQuestion;
    Notice m_fnNotice;
    QCheckBox* m_pConnect1 = nullptr;
    QLineEdit* m_pAddress1 = nullptr;
    QCheckBox* m_pConnect2 = nullptr;
    QLineEdit* m_pAddress2 = nullptr;
};
