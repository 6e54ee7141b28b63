#pragma once
// The one way widget tests reach a control: by its name in its window's control table (the
// header of the table, e.g. app/qt/PanelControls.h, must be included). Tests never spell an id.

#include "dialogs/ControlTable.h"

#include <QObject>
#include <QString>

#include <string>

namespace support
{

// The control of eName among the descendants of window, as T; null when there is none or it is
// no T. A window's own controls are found before those of the windows it holds.
template <typename T = QWidget, typename Name> T* FindControl(const QObject& window, Name eName)
{
    return window.findChild<T*>(ControlObjectName(eName));
}

// The control's id for a failure message.
template <typename Name> std::string ControlText(Name eName)
{
    return "control " + ControlObjectName(eName).toStdString();
}

} // namespace support
