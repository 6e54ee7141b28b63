#pragma once
// What the control panel asks of the main window: the console model's actions and, for the
// panel itself, the two display windows. The main window implements it; the panel holds a
// pointer to it and never reaches the main window's members directly.

#include "app/ConsoleActions.h"

class DisplayDlg;

class MainWindowServices : public ConsoleActions
{
public:
    // The display window of head 1 or 2; nullptr for any other number or while there is none.
    virtual DisplayDlg* GetDisplay(int nHead) = 0;
};
