/*
 * Turns one row of a control table into a Qt widget. CreateControl decides whether the row's text
 * is a caption or a list's items, has NewWidget build and set up the widget of the kind, then adds
 * the object name, tip and hidden state. WidgetClassOf names the class for the same kinds without
 * making a widget.
 */
#include "dialogs/ControlTable.h"

#include "dialogs/Led.h"
#include "dialogs/PathLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTreeView>

namespace
{

// A list's items: the lines of its text.
void AddItems(QComboBox* pList, const char* pchText)
{
    // Splitting an empty text gives one empty string, which would put a blank entry in the list.
    if (*pchText == '\0')
        return;
    for (const QString& strItem : QString::fromLatin1(pchText).split(QLatin1Char('\n')))
        pList->addItem(strItem);
}

// Applies the flags that concern a single kind. strText goes only to the kinds built with it
// below, so a text given for a lamp, slider or tree is dropped.
QWidget* NewWidget(ControlKind eKind, const QString& strText, unsigned nFlags, QWidget* pParent)
{
    switch (eKind)
    {
    case ControlKind::PushButton:
    {
        auto* pButton = new QPushButton(strText, pParent);
        if ((nFlags & CONTROL_DEFAULT_BUTTON) != 0)
        {
            pButton->setDefault(true);
        }
        else
        {
            // No button but the one meant for it takes Enter: an accidental key press never
            // acts.
            pButton->setAutoDefault(false);
            pButton->setDefault(false);
        }
        pButton->setFlat((nFlags & CONTROL_FLAT) != 0);
        return pButton;
    }
    case ControlKind::RadioButton:
        return new QRadioButton(strText, pParent);
    case ControlKind::CheckBox:
    {
        auto* pBox = new QCheckBox(strText, pParent);
        if ((nFlags & CONTROL_TEXT_LEFT) != 0)
            pBox->setLayoutDirection(Qt::RightToLeft);
        return pBox;
    }
    case ControlKind::Label:
    {
        auto* pLabel = new QLabel(strText, pParent);
        // setAlignment replaces the whole alignment, so the vertical centring is named again.
        if ((nFlags & CONTROL_ALIGN_RIGHT) != 0)
            pLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return pLabel;
    }
    case ControlKind::PathLabel:
        return new PathLabel(pParent);
    case ControlKind::Lamp:
        return new Led(pParent);
    case ControlKind::GroupBox:
        return new QGroupBox(strText, pParent);
    case ControlKind::Edit:
        return new QLineEdit(strText, pParent);
    case ControlKind::EditableList:
    case ControlKind::DropDownList:
    {
        auto* pList = new QComboBox(pParent);
        if (eKind == ControlKind::EditableList)
        {
            pList->setEditable(true);
            // By default an editable QComboBox appends typed text to its items on Enter.
            pList->setInsertPolicy(QComboBox::NoInsert);
        }
        return pList;
    }
    case ControlKind::ProgressBar:
    {
        // The bar says it all: no percentage beside it.
        auto* pBar = new QProgressBar(pParent);
        pBar->setTextVisible(false);
        return pBar;
    }
    case ControlKind::Slider:
        return new QSlider(Qt::Horizontal, pParent);
    case ControlKind::ListBox:
        return new QListWidget(pParent);
    case ControlKind::TreeView:
        return new QTreeView(pParent);
    case ControlKind::Window:
        break;
    }
    return new QWidget(pParent);
}

} // namespace

// Mirrors the switch in NewWidget: a kind added or changed there needs the same here. Both list
// kinds answer QComboBox, so the class alone does not tell an editable list from a fixed one.
const char* WidgetClassOf(ControlKind eKind)
{
    switch (eKind)
    {
    case ControlKind::PushButton:
        return "QPushButton";
    case ControlKind::RadioButton:
        return "QRadioButton";
    case ControlKind::CheckBox:
        return "QCheckBox";
    case ControlKind::Label:
        return "QLabel";
    case ControlKind::PathLabel:
        return "PathLabel";
    case ControlKind::Lamp:
        return "Led";
    case ControlKind::GroupBox:
        return "QGroupBox";
    case ControlKind::Edit:
        return "QLineEdit";
    case ControlKind::EditableList:
    case ControlKind::DropDownList:
        return "QComboBox";
    case ControlKind::ProgressBar:
        return "QProgressBar";
    case ControlKind::Slider:
        return "QSlider";
    case ControlKind::ListBox:
        return "QListWidget";
    case ControlKind::TreeView:
        return "QTreeView";
    case ControlKind::Window:
        break;
    }
    return "QWidget";
}

// pchId, pchToolTip and a list's pchText must point to a string, "" when unused, because their
// first character is read. Texts are decoded as Latin-1, one character per byte.
QWidget* CreateControl(ControlKind eKind, const char* pchId, const char* pchText,
                       const char* pchToolTip, unsigned nFlags, QWidget* pParent)
{
    const bool bList = eKind == ControlKind::EditableList || eKind == ControlKind::DropDownList;
    QWidget* pWidget =
        NewWidget(eKind, bList ? QString() : QString::fromLatin1(pchText), nFlags, pParent);
    // The cast holds because NewWidget makes a QComboBox for exactly these two kinds.
    if (bList)
        AddItems(static_cast<QComboBox*>(pWidget), pchText);
    if (*pchId != '\0')
        pWidget->setObjectName(QString::fromLatin1(pchId));
    if (*pchToolTip != '\0')
        pWidget->setToolTip(QString::fromLatin1(pchToolTip));
    // An explicit hide keeps the child hidden when its parent is shown later.
    if ((nFlags & CONTROL_HIDDEN) != 0)
        pWidget->hide();
    return pWidget;
}
