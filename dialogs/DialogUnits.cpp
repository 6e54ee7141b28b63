/*
 * Converts dialog units to pixels with two base sizes measured once from the font, so another font
 * needs a new object.
 */
#include "dialogs/DialogUnits.h"

#include <QFontMetrics>
#include <QString>

namespace
{

// Rounds a half up for non-negative input: 50 units at base 7 give (350 + 2) / 4 = 88.
int MulDiv(int nNumber, int nNumerator, int nDenominator)
{
    return (nNumber * nNumerator + nDenominator / 2) / nDenominator;
}

} // namespace

DialogUnits::DialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const QString strAlphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The average width of the 52 letters, rounded, and the line height.
    m_nBaseUnitX = (metrics.horizontalAdvance(strAlphabet) / 26 + 1) / 2;
    m_nBaseUnitY = metrics.height();
}

int DialogUnits::X(int nUnits) const
{
    return MulDiv(nUnits, m_nBaseUnitX, 4);
}

int DialogUnits::Y(int nUnits) const
{
    return MulDiv(nUnits, m_nBaseUnitY, 8);
}

// Width and height are rounded on their own: at base 7, X(11) + X(79) is 157, but X(90) is 158.
QRect DialogUnits::Rect(int nX, int nY, int nWidth, int nHeight) const
{
    return QRect(X(nX), Y(nY), X(nWidth), Y(nHeight));
}

QRect DialogUnits::Rect(const DluRect& rect) const
{
    return Rect(rect.nX, rect.nY, rect.nWidth, rect.nHeight);
}

QSize DialogUnits::Size(int nWidth, int nHeight) const
{
    return QSize(X(nWidth), Y(nHeight));
}
