#pragma once
// Controls of the parameter dialogs, named by their control ids.

#include <QString>

#include <initializer_list>

class QComboBox;
class QLineEdit;
class QWidget;

QLineEdit* MakeEdit(QWidget* pParent, int nId);

// An editable drop-down list; typing never adds to the list (Enter included).
QComboBox* MakeEditableList(QWidget* pParent, int nId, std::initializer_list<const char*> items);
