/*
 * Creates input controls whose object name is the decimal control id, so findChild can look them
 * up.
 */
#include "dialogs/DialogWidgets.h"

#include <QComboBox>
#include <QLineEdit>

QLineEdit* MakeEdit(QWidget* pParent, int nId)
{
    auto* pEdit = new QLineEdit(pParent);
    pEdit->setObjectName(QString::number(nId));
    return pEdit;
}

QComboBox* MakeEditableList(QWidget* pParent, int nId, std::initializer_list<const char*> items)
{
    auto* pList = new QComboBox(pParent);
    pList->setObjectName(QString::number(nId));
    pList->setEditable(true);
    // An editable combo box otherwise appends the typed text when Enter is pressed.
    pList->setInsertPolicy(QComboBox::NoInsert);
    for (const char* pchItem : items)
        pList->addItem(QString::fromLatin1(pchItem));
    return pList;
}
