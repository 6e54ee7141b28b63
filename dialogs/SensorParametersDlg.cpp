/*
 * Edits the scan settings: swath width, ranges, laser power and point counts. The constructor
 * copies the settings and shows them as text; OnOk() collects the texts unparsed into a
 * SensorEntry, and ApplySensorEntry() corrects them into the copy using the water index and the
 * log. No entry is refused, so OK closes the dialog every time. Run() sets the index before
 * showing the dialog and returns the copy to the caller only when it was accepted.
 */
#include "dialogs/SensorParametersDlg.h"

#include "common/TextFormat.h"
#include "dialogs/DialogControls.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

SensorParametersDlg::SensorParametersDlg(const ConfigurationSettings& settings, MessageLog* pLog,
                                         QWidget* pParent)
    : ParameterDlg(pParent, TableOf(SensorControl{}).pchWindowId,
                   QStringLiteral("Sensor Parameters")),
      m_settings(settings), m_pLog(pLog)
{
    // Every control starts as a child of the dialog, which deletes it; the casts below rely on the
    // table giving each name the matching control type.
    const auto make = [this](SensorControl eControl)
    { return CreateControl(RowOf(eControl), this); };
    m_pScanWidth = static_cast<QLineEdit*>(make(SensorControl::ScanWidth));
    m_pMinRange = static_cast<QLineEdit*>(make(SensorControl::MinRange));
    m_pMaxRange = static_cast<QLineEdit*>(make(SensorControl::MaxRange));
    m_pLaserPower = static_cast<QComboBox*>(make(SensorControl::LaserPower));
    m_pLosPerScanLine = static_cast<QLineEdit*>(make(SensorControl::LosPerScanLine));
    m_pPointsPerLos = static_cast<QComboBox*>(make(SensorControl::PointsPerLos));

    auto* pGrid = new QGridLayout;
    pGrid->setHorizontalSpacing(Units().X(4));
    pGrid->setVerticalSpacing(Units().Y(4));
    pGrid->addWidget(new QLabel(QStringLiteral("Swath Width (+/- deg):"), this), 0, 0);
    pGrid->addWidget(m_pScanWidth, 0, 1);
    pGrid->addWidget(new QLabel(QStringLiteral("Minimum Range (m):"), this), 1, 0);
    pGrid->addWidget(m_pMinRange, 1, 1);
    pGrid->addWidget(new QLabel(QStringLiteral("Maximum Range (m):"), this), 2, 0);
    pGrid->addWidget(m_pMaxRange, 2, 1);
    // Column 2 holds no widget and serves as the gap between the left and right groups of fields.
    pGrid->setColumnMinimumWidth(2, Units().X(10));
    pGrid->addWidget(new QLabel(QStringLiteral("Laser Power:"), this), 0, 3);
    pGrid->addWidget(m_pLaserPower, 0, 4);
    pGrid->addWidget(new QLabel(QStringLiteral("Points Per Scan Line:"), this), 1, 3);
    pGrid->addWidget(m_pLosPerScanLine, 1, 4);
    pGrid->addWidget(new QLabel(QStringLiteral("Points Per LOS:"), this), 2, 3);
    pGrid->addWidget(m_pPointsPerLos, 2, 4);
    for (QWidget* pField : {static_cast<QWidget*>(m_pScanWidth), static_cast<QWidget*>(m_pMinRange),
                            static_cast<QWidget*>(m_pMaxRange)})
        pField->setMinimumWidth(Units().X(40));
    m_pLosPerScanLine->setMinimumWidth(Units().X(60));

    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch(1);
    GetOkButton()->setMinimumWidth(Units().X(50));
    pButtons->addWidget(GetOkButton());

    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(Units().X(7), Units().Y(7), Units().X(7), Units().Y(7));
    pLayout->addLayout(pGrid);
    // Spare height goes between the fields and the button row, which stays at the bottom.
    pLayout->addStretch(1);
    pLayout->addLayout(pButtons);

    // Opening formats.
    m_pScanWidth->setText(QString::fromStdString(FormatText("%4.1f", m_settings.fScanWidth)));
    // Unlike the swath width above, whose format pads to four characters (9.5 becomes " 9.5"), the
    // ranges are shown without padding.
    m_pMinRange->setText(QString::fromStdString(FormatText("%1.1f", m_settings.fMinRange)));
    m_pMaxRange->setText(QString::fromStdString(FormatText("%1.1f", m_settings.fMaxRange)));
    // Powers up to 4 carry the eye safe note: 4 opens as "4 (eye safe)", 5 as plain "5". OnOk()
    // passes this text on unchanged, so whatever parses the entry has to accept the note after the
    // number.
    m_pLaserPower->setEditText(QString::fromStdString(
        m_settings.nLaserPower > 4 ? FormatText("%d", m_settings.nLaserPower)
                                   : FormatText("%d (eye safe)", m_settings.nLaserPower)));
    m_pLosPerScanLine->setText(QString::number(m_settings.nLosPerScanLine));
    m_pPointsPerLos->setEditText(QString::number(m_settings.nPointsPerLos));

    // Called last, since it compares the template size with the size hint of the filled layout.
    SetTemplateSize(TEMPLATE_WIDTH_DLU, TEMPLATE_HEIGHT_DLU);
}

void SensorParametersDlg::OnOk()
{
    SensorEntry entry;
    entry.strScanWidth = m_pScanWidth->text().toStdString();
    entry.strMinRange = m_pMinRange->text().toStdString();
    entry.strMaxRange = m_pMaxRange->text().toStdString();
    entry.strLaserPower = m_pLaserPower->currentText().toStdString();
    entry.strLosPerScanLine = m_pLosPerScanLine->text().toStdString();
    entry.strPointsPerLos = m_pPointsPerLos->currentText().toStdString();
    // The index is read at this moment, so a SetWaterRefractiveIndex() call takes effect up to the
    // press of OK. m_pLog may be null here when the dialog was built without a log.
    ApplySensorEntry(entry, m_dWaterIndex, m_settings, m_pLog);
    accept();
}

bool SensorParametersDlg::Run(QWidget* pParent, ConfigurationSettings& settings, MessageLog& log,
                              double dWaterIndex)
{
    SensorParametersDlg dlg(settings, &log, pParent);
    // Has to precede exec(), otherwise OK would correct the entries with the default index.
    dlg.SetWaterRefractiveIndex(dWaterIndex);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // Reached only after OK; a cancelled dialog leaves the caller's settings as they were.
    settings = dlg.GetSettings();
    return true;
}
