#pragma once
// Dialog units of a dialog's font: a horizontal unit is a quarter of the font's average
// character width, a vertical unit an eighth of its height, so that a dialog laid out in units
// keeps its proportions with whatever font the machine offers.

#include "dialogs/ControlTable.h"

#include <QFont>
#include <QRect>
#include <QSize>

class DialogUnits
{
public:
    explicit DialogUnits(const QFont& font);

    int X(int nUnits) const;
    int Y(int nUnits) const;
    QRect Rect(int nX, int nY, int nWidth, int nHeight) const;
    QRect Rect(const DluRect& rect) const;
    QSize Size(int nWidth, int nHeight) const;

    int GetBaseUnitY() const { return m_nBaseUnitY; }

private:
    int m_nBaseUnitX = 0; // pixels per 4 horizontal units
    int m_nBaseUnitY = 0; // pixels per 8 vertical units
};
