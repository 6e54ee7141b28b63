/*
 * Edits how the graphs are drawn: type, colour, alignment, limits and profile filters. The
 * constructor copies the settings, builds the controls, arranges them in nested layouts and shows
 * the copied values as text. OnOk() gathers the raw texts and radio choices into a GraphEntry and
 * leaves parsing and correction to ApplyGraphEntry(), so it has no path that refuses an entry.
 * Radio buttons and enum values are tied together by position through the constant arrays, both
 * when opening and when reading back. Run() passes the result to the caller on acceptance only.
 */
#include "dialogs/GraphSelectionDlg.h"

#include "app/ParameterRules.h"
#include "common/TextFormat.h"
#include "dialogs/DialogControls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace
{

// Two decimals and no padding: 7.5 is shown as "7.50".
QString Fixed2(float fValue)
{
    return QString::fromStdString(FormatText("%1.2f", fValue));
}

// Percent of full scale as the dialog opens with it: no rounding term.
QString Percent(uint16_t nRaw)
{
    // The double factor 100.0 keeps the division from being done in integers; a raw value of half
    // the full scale gives "50". Fractions of a percent are not shown.
    return QString::fromStdString(FormatText("%1.0f", 100.0 * nRaw / INTENSITY_FULL_SCALE));
}

// A radio group in a box; the button of nChecked is checked, or the default's when nChecked is
// none of them.
QGroupBox* MakeRadioGroup(QWidget* pParent, const char* pchTitle,
                          std::initializer_list<GraphControl> buttons, QRadioButton** ppButtons,
                          int nChecked, int nDefault)
{
    // The layout and the button group are children of the box, so they are deleted together with
    // it.
    auto* pBox = new QGroupBox(QString::fromLatin1(pchTitle), pParent);
    auto* pLayout = new QVBoxLayout(pBox);
    auto* pGroup = new QButtonGroup(pBox);
    int nIndex = 0;
    for (const GraphControl eButton : buttons)
    {
        auto* pButton = static_cast<QRadioButton*>(CreateControl(RowOf(eButton), pBox));
        // The id in the group equals the position in ppButtons, so the caller's array must have
        // room for every button listed.
        pGroup->addButton(pButton, nIndex);
        pLayout->addWidget(pButton);
        ppButtons[nIndex] = pButton;
        ++nIndex;
    }
    const int nCount = static_cast<int>(buttons.size());
    // With three buttons, 0 to 2 select directly, while -1 from ButtonOf() or a 3 falls back to
    // nDefault. nDefault itself is not checked and must be a valid index.
    ppButtons[nChecked >= 0 && nChecked < nCount ? nChecked : nDefault]->setChecked(true);
    pLayout->addStretch(1);
    return pBox;
}

// The choices of the radio groups, in the order of their buttons.
constexpr GraphType TYPES[] = {GraphType::Range, GraphType::Intensity, GraphType::Profile};
// Position ties three places together: this array, the button list given to MakeRadioGroup() and
// m_pColor. GraphColor::Color is 1 in all of them, and reordering one alone would store the wrong
// choice.
constexpr GraphColor COLORS[] = {GraphColor::Gray, GraphColor::Color};
constexpr GraphAlignment ALIGNMENTS[] = {GraphAlignment::Horizontal, GraphAlignment::Vertical};

// The button of a choice; -1 for a choice without one.
template <class Choice, size_t N> int ButtonOf(const Choice (&choices)[N], Choice choice)
{
    // Looking up GraphType::Intensity in TYPES, for example, gives 1.
    for (size_t i = 0; i < N; ++i)
    {
        if (choices[i] == choice)
            return static_cast<int>(i);
    }
    return -1;
}

// MakeRadioGroup() checks one button and the group keeps the choice exclusive, so the final 0 is
// only a fallback that still gives callers a valid array index.
int CheckedIndex(QRadioButton* const* ppButtons, int nCount)
{
    for (int i = 0; i < nCount; ++i)
    {
        if (ppButtons[i]->isChecked())
            return i;
    }
    return 0;
}

// "lower ... upper" pair of edits.
void AddPair(QGridLayout* pGrid, int nRow, QWidget* pParent, const char* pchCaption,
             QLineEdit* pLower, QLineEdit* pUpper)
{
    // Fills columns 0 to 3 of one row, so the captions and edits of successive pairs line up.
    pGrid->addWidget(new QLabel(QString::fromLatin1(pchCaption), pParent), nRow, 0);
    pGrid->addWidget(pLower, nRow, 1);
    pGrid->addWidget(new QLabel(QStringLiteral("..."), pParent), nRow, 2);
    pGrid->addWidget(pUpper, nRow, 3);
}

} // namespace

GraphSelectionDlg::GraphSelectionDlg(const ConfigurationSettings& settings, QWidget* pParent)
    : ParameterDlg(pParent, TableOf(GraphControl{}).pchWindowId,
                   QStringLiteral("Graph Parameters")),
      m_settings(settings)
{
    // Default settings supply the button to check when the given settings hold a choice that has
    // no button.
    const ConfigurationSettings defaults;
    QGroupBox* pType = MakeRadioGroup(
        this, "Type",
        {GraphControl::TypeRange, GraphControl::TypeIntensity, GraphControl::TypeProfile}, m_pType,
        ButtonOf(TYPES, m_settings.eGraphType), ButtonOf(TYPES, defaults.eGraphType));
    QGroupBox* pColor = MakeRadioGroup(
        this, "Color", {GraphControl::ColorGray, GraphControl::ColorColor}, m_pColor,
        ButtonOf(COLORS, m_settings.eGraphColor), ButtonOf(COLORS, defaults.eGraphColor));
    QGroupBox* pAlignment = MakeRadioGroup(
        this, "Alignment", {GraphControl::AlignHorizontal, GraphControl::AlignVertical},
        m_pAlignment, ButtonOf(ALIGNMENTS, m_settings.eGraphAlignment),
        ButtonOf(ALIGNMENTS, defaults.eGraphAlignment));

    // Controls start as children of the dialog; adding them to the layout of a group box later
    // makes that box their parent.
    const auto make = [this](GraphControl eControl)
    { return CreateControl(RowOf(eControl), this); };
    const auto edit = [&make](GraphControl eControl)
    { return static_cast<QLineEdit*>(make(eControl)); };
    m_pPointSize = edit(GraphControl::PointSize);
    m_pMinRange = edit(GraphControl::MinRange);
    m_pMaxRange = edit(GraphControl::MaxRange);
    m_pMinIntensity = edit(GraphControl::MinIntensity);
    m_pMaxIntensity = edit(GraphControl::MaxIntensity);
    m_pLeft1 = edit(GraphControl::Head1Left);
    m_pRight1 = edit(GraphControl::Head1Right);
    m_pLeft2 = edit(GraphControl::Head2Left);
    m_pRight2 = edit(GraphControl::Head2Right);
    // Dialog units follow the dialog's font, so the fields widen with a larger font.
    for (QLineEdit* pEdit : {m_pPointSize, m_pMinRange, m_pMaxRange, m_pMinIntensity,
                             m_pMaxIntensity, m_pLeft1, m_pRight1, m_pLeft2, m_pRight2})
        pEdit->setMinimumWidth(Units().X(36));

    auto* pLimits = new QGroupBox(QStringLiteral("Limits"), this);
    auto* pLimitsGrid = new QGridLayout(pLimits);
    pLimitsGrid->setVerticalSpacing(Units().Y(2));
    pLimitsGrid->addWidget(new QLabel(QStringLiteral("Profile Point Size:"), pLimits), 0, 0);
    pLimitsGrid->addWidget(m_pPointSize, 0, 1);
    AddPair(pLimitsGrid, 1, pLimits, "Graph Range (m):", m_pMinRange, m_pMaxRange);
    AddPair(pLimitsGrid, 2, pLimits, "Graph Intensity (%):", m_pMinIntensity, m_pMaxIntensity);
    AddPair(pLimitsGrid, 3, pLimits, "Lidar 1 Scan Width (m):", m_pLeft1, m_pRight1);
    AddPair(pLimitsGrid, 4, pLimits, "Lidar 2 Scan Width (m):", m_pLeft2, m_pRight2);

    m_pFilter = static_cast<QCheckBox*>(make(GraphControl::IntensityFilter));
    // Created after the loop above, so this edit gets its minimum width separately.
    m_pFilterValue = edit(GraphControl::IntensityFilterValue);
    m_pFilterValue->setMinimumWidth(Units().X(36));
    m_pProfilePoints = static_cast<QComboBox*>(make(GraphControl::ProfilePoints));
    auto* pFilters = new QGroupBox(QStringLiteral("Profile Graph Filters"), this);
    auto* pFiltersGrid = new QGridLayout(pFilters);
    pFiltersGrid->setVerticalSpacing(Units().Y(2));
    // The check box spans both columns because it carries its own caption.
    pFiltersGrid->addWidget(m_pFilter, 0, 0, 1, 2);
    pFiltersGrid->addWidget(new QLabel(QStringLiteral("Min Intensity:"), pFilters), 1, 0);
    pFiltersGrid->addWidget(m_pFilterValue, 1, 1);
    pFiltersGrid->addWidget(new QLabel(QStringLiteral("Points per LOS:"), pFilters), 2, 0);
    pFiltersGrid->addWidget(m_pProfilePoints, 2, 1);
    // The empty row 3 takes the spare height and keeps the filter rows together at the top.
    pFiltersGrid->setRowStretch(3, 1);

    // Created without a parent; the dialog's main layout takes ownership when this one is added to
    // it.
    auto* pSmallGroups = new QVBoxLayout;
    pSmallGroups->addWidget(pColor);
    pSmallGroups->addWidget(pAlignment);

    auto* pRight = new QVBoxLayout;
    // The stretch gives spare height to the filter box, which keeps the button row at the bottom.
    pRight->addWidget(pFilters, 1);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch(1);
    // The button was created and connected to OnOk() by ParameterDlg; here it is only sized and
    // placed.
    GetOkButton()->setMinimumWidth(Units().X(50));
    pButtons->addWidget(GetOkButton());
    pRight->addLayout(pButtons);

    auto* pLayout = new QHBoxLayout(this);
    pLayout->setContentsMargins(Units().X(7), Units().Y(5), Units().X(7), Units().Y(5));
    pLayout->addWidget(pType);
    pLayout->addLayout(pSmallGroups);
    // The limits box has the only stretch factor in this row, so it takes the extra width.
    pLayout->addWidget(pLimits, 1);
    pLayout->addLayout(pRight);

    // Opening formats.
    m_pPointSize->setText(QString::number(m_settings.nProfilePointSize));
    m_pMinRange->setText(Fixed2(m_settings.fMinGraphRange));
    m_pMaxRange->setText(Fixed2(m_settings.fMaxGraphRange));
    m_pMinIntensity->setText(Percent(m_settings.nMinIntensity));
    m_pMaxIntensity->setText(Percent(m_settings.nMaxIntensity));
    m_pLeft1->setText(Fixed2(m_settings.fGraphLeft1));
    m_pRight1->setText(Fixed2(m_settings.fGraphRight1));
    m_pLeft2->setText(Fixed2(m_settings.fGraphLeft2));
    m_pRight2->setText(Fixed2(m_settings.fGraphRight2));
    m_pFilter->setChecked(m_settings.bEnableIntensityFilter != 0);
    m_pFilterValue->setText(QString::number(m_settings.nIntensityFilter));
    // Set as edit text, so a count that is not among the list entries can still be shown; OnOk()
    // reads the text back the same way.
    m_pProfilePoints->setEditText(QString::number(m_settings.nProfilePointsPerLos));

    // Must come after the layout and texts are complete, because the size is the larger of the
    // template and the size hint of the finished content.
    SetTemplateSize(TEMPLATE_WIDTH_DLU, TEMPLATE_HEIGHT_DLU);
}

void GraphSelectionDlg::OnOk()
{
    GraphEntry entry;
    // The counts 3, 2 and 2 must match the button arrays and the choice arrays, which are indexed
    // with the result.
    entry.eGraphType = TYPES[CheckedIndex(m_pType, 3)];
    entry.eGraphColor = COLORS[CheckedIndex(m_pColor, 2)];
    entry.eGraphAlignment = ALIGNMENTS[CheckedIndex(m_pAlignment, 2)];
    entry.strProfilePointSize = m_pPointSize->text().toStdString();
    entry.strMinGraphRange = m_pMinRange->text().toStdString();
    entry.strMaxGraphRange = m_pMaxRange->text().toStdString();
    entry.strMinIntensityPercent = m_pMinIntensity->text().toStdString();
    entry.strMaxIntensityPercent = m_pMaxIntensity->text().toStdString();
    entry.strGraphLeft1 = m_pLeft1->text().toStdString();
    entry.strGraphRight1 = m_pRight1->text().toStdString();
    entry.strGraphLeft2 = m_pLeft2->text().toStdString();
    entry.strGraphRight2 = m_pRight2->text().toStdString();
    entry.bEnableIntensityFilter = m_pFilter->isChecked();
    entry.strIntensityFilter = m_pFilterValue->text().toStdString();
    entry.strProfilePointsPerLos = m_pProfilePoints->currentText().toStdString();
    // Corrects the entries and puts the result in m_settings, where GetSettings() finds it. The
    // dialog then closes, so the operator sees corrected values only on reopening.
    ApplyGraphEntry(entry, m_settings);
    accept();
}

// On cancel the caller's settings stay untouched; on OK they are replaced as a whole by the
// dialog's copy.
bool GraphSelectionDlg::Run(QWidget* pParent, ConfigurationSettings& settings)
{
    GraphSelectionDlg dlg(settings, pParent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    settings = dlg.GetSettings();
    return true;
}
