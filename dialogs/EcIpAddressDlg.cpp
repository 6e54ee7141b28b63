/*
 * Lets the operator choose which of two heads to connect and at which addresses, working on a
 * private copy of the settings. Run() shows the dialog modally; the constructor fills the controls
 * from the copy, and OnOk() writes them back only after every check has passed. Run() then hands
 * the copy to the caller, and only when the dialog was accepted. Refusals and the one question go
 * through two callbacks that have to be in place before OnOk() runs, so the constructor installs
 * message boxes for both.
 */
#include "dialogs/EcIpAddressDlg.h"

#include "app/ParameterRules.h"
#include "common/ConsoleTexts.h"
#include "dialogs/DialogControls.h"

#include <QCheckBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <vector>

EcIpAddressDlg::EcIpAddressDlg(const ConfigurationSettings& settings, QWidget* pParent)
    : ParameterDlg(pParent, TableOf(StartupControl{}).pchWindowId,
                   QStringLiteral("Startup Configuration")),
      m_settings(settings)
{
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // No is the default button, so a stray Enter in the box declines and leaves the start-up
    // dialog open.
    m_fnQuestion = [this](const QString& strText)
    {
        return QMessageBox::question(this, windowTitle(), strText,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    m_fnNotice = [this](const QString& strText)
    {
        // Plain text: the operator's entry is quoted in it as typed.
        QMessageBox box(QMessageBox::Warning, windowTitle(), strText, QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };

    // Every control at its rectangle of the template.
    const DialogUnits& units = Units();
    const ControlTable<StartupControl>& table = TableOf(StartupControl{});
    // Filled in the row order of the table, because the lookup below uses table.Index() as the
    // position in this vector.
    std::vector<QWidget*> controls;
    for (const ControlRow<StartupControl>& row : table.controls)
    {
        controls.push_back(CreateControl(row, this));
        controls.back()->setGeometry(units.Rect(row.rect));
    }
    const auto control = [&](StartupControl eName) { return controls[table.Index(eName)]; };
    m_pConnect1 = static_cast<QCheckBox*>(control(StartupControl::ConnectHead1));
    m_pConnect2 = static_cast<QCheckBox*>(control(StartupControl::ConnectHead2));
    m_pAddress1 = static_cast<QLineEdit*>(control(StartupControl::Address1));
    m_pAddress2 = static_cast<QLineEdit*>(control(StartupControl::Address2));
    // These buttons were already created by the ParameterDlg constructor; they are found by object
    // name and only moved to their places here.
    for (const SharedButtonPlace& button : StartupButtonPlaces())
    {
        if (auto* pButton = findChild<QPushButton*>(ControlObjectName(button.eButton)))
            pButton->setGeometry(units.Rect(button.rect));
    }

    m_pAddress1->setText(QString::fromStdString(m_settings.strEcIpAddress1));
    m_pAddress2->setText(QString::fromStdString(m_settings.strEcIpAddress2));
    m_pConnect1->setChecked(m_settings.bConnectHead1 != 0);
    m_pConnect2->setChecked(m_settings.bConnectHead2 != 0);

    // No layout manages the controls, so a resized window would not rearrange them; the size is
    // fixed instead.
    setFixedSize(units.Size(TEMPLATE_WIDTH_DLU, TEMPLATE_HEIGHT_DLU));
}

void EcIpAddressDlg::showEvent(QShowEvent* pEvent)
{
    ParameterDlg::showEvent(pEvent);
    // Centred on the mouse, kept on its screen.
    QRect frame = frameGeometry();
    frame.moveCenter(QCursor::pos());
    if (const QScreen* pScreen = screen())
    {
        const QRect available = pScreen->availableGeometry();
        // The inner max keeps the upper bound from falling below the lower one when the dialog is
        // wider than the screen, since std::clamp needs ordered bounds. With 0 to 1919 available,
        // a frame 400 wide and the mouse at 1900, left comes to about 1700 and is pulled back to
        // 1519.
        frame.moveLeft(std::clamp(frame.left(), available.left(),
                                  std::max(available.left(), available.right() - frame.width())));
        frame.moveTop(std::clamp(frame.top(), available.top(),
                                 std::max(available.top(), available.bottom() - frame.height())));
    }
    move(frame.topLeft());
    raise();
    activateWindow();
}

QString EcIpAddressDlg::AddressError(int nHead, const std::string& strAddress)
{
    if (IsValidHeadAddress(strAddress) && IsDottedIpv4Address(strAddress))
        return QString();
    // The head number fills both %1 places first and the address goes in last, so a percent sign
    // typed by the operator is not taken for a placeholder.
    const QString strField = QStringLiteral("Head %1 (EC IP Address %1): \"%2\" ")
                                 .arg(nHead)
                                 .arg(QString::fromStdString(strAddress));
    // An address that passes the first test here must have failed the dotted IPv4 test above,
    // hence the host name wording.
    const QString strReason =
        IsValidHeadAddress(strAddress)
            ? QStringLiteral("is a host name; the console connects to dotted IPv4 addresses only.")
            : QStringLiteral("is not an address the console can connect to.");
    return strField + strReason + QStringLiteral("\nEnter %1.").arg(QLatin1String(ADDRESS_FORM));
}

void EcIpAddressDlg::OnOk()
{
    // Both addresses are checked, a disabled head's too: ticking its box later must not connect
    // to an address nobody checked. The first refused field keeps the focus; nothing is stored.
    std::string strAddresses[2];
    QLineEdit* const pEdits[2] = {m_pAddress1, m_pAddress2};
    for (int i = 0; i < 2; ++i)
    {
        // The substitution for an empty field comes before the check, so a blank entry is judged
        // as the local address and not refused as empty.
        strAddresses[i] = HeadAddressOrLocal(pEdits[i]->text().trimmed().toStdString());
        const QString strError = AddressError(i + 1, strAddresses[i]);
        if (!strError.isEmpty())
        {
            m_fnNotice(strError);
            pEdits[i]->setFocus();
            pEdits[i]->selectAll();
            return;
        }
    }
    const bool bConnect1 = m_pConnect1->isChecked();
    const bool bConnect2 = m_pConnect2->isChecked();
    // The question is asked only when both boxes are clear; answering No returns with the dialog
    // open and m_settings untouched.
    if (!bConnect1 && !bConnect2 &&
        !m_fnQuestion(
            QString::fromUtf8(texts::LEAVE_BOTH_HEADS_DISABLED.data(),
                              static_cast<qsizetype>(texts::LEAVE_BOTH_HEADS_DISABLED.size()))))
        return;
    // Written only after the last early return, so m_settings holds either all old or all new
    // values.
    m_settings.strEcIpAddress1 = strAddresses[0];
    m_settings.strEcIpAddress2 = strAddresses[1];
    m_settings.bConnectHead1 = bConnect1 ? 1 : 0;
    m_settings.bConnectHead2 = bConnect2 ? 1 : 0;
    accept();
}

bool EcIpAddressDlg::Run(QWidget* pParent, ConfigurationSettings& settings)
{
    EcIpAddressDlg dlg(settings, pParent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    settings = dlg.GetSettings();
    return true;
}
