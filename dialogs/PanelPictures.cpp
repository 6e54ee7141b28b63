/*
 * Paints the panel's pictures in code instead of loading image files. LoadPicture settles the
 * size, prepares a transparent pixmap and sends the resource id to one drawing function;
 * PictureNaturalSize supplies the size when the caller gives none. The drawing functions derive
 * their geometry from the size they receive, so a picture can be made larger or smaller, and they
 * set the pens, brushes and fonts they need themselves. A new picture needs a case in LoadPicture,
 * and one in PictureNaturalSize if it is to work without a given size.
 */
#include "dialogs/PanelPictures.h"

#include "display/ColorScale.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace
{

QColor LampColour(int nResourceId)
{
    switch (nResourceId)
    {
    case IDB_LAMP_BLUE:
        return QColor(40, 90, 255);
    case IDB_LAMP_GREEN:
        return QColor(0, 200, 0);
    case IDB_LAMP_GRAY:
        return QColor(150, 150, 150);
    case IDB_LAMP_YELLOW:
        return QColor(255, 220, 0);
    case IDB_LAMP_RED:
        return QColor(230, 0, 0);
    default:
        // An invalid colour marks an id that is no lamp. LoadPicture asks only for the five ids
        // above.
        return QColor();
    }
}

// A bold font of at most nMaxPixels that fits the text into the rectangle.
QFont FittingFont(const QString& strText, const QRectF& rect, int nMaxPixels)
{
    QFont font;
    font.setBold(true);
    // Tries sizes from the largest downwards and takes the first that fits. With a limit of 16 it
    // measures 16 to 7; size 6 is the floor and is used unmeasured, so very small pictures may
    // still cut the text.
    for (int nPixels = std::max(6, nMaxPixels); nPixels > 6; --nPixels)
    {
        font.setPixelSize(nPixels);
        // Measured with the same alignment flag the callers draw with. Line breaks in the text
        // count, so a two-line caption is fitted by its full height.
        const QRectF bounds = QFontMetricsF(font).boundingRect(rect, Qt::AlignCenter, strText);
        if (bounds.width() <= rect.width() && bounds.height() <= rect.height())
        {
            return font;
        }
    }
    font.setPixelSize(6);
    return font;
}

void DrawLamp(QPainter& painter, const QSize& size, const QColor& colour)
{
    // The one-pixel margin leaves room for the outline, which is drawn half outside the ellipse.
    const QRectF rect(1.0, 1.0, size.width() - 2.0, size.height() - 2.0);
    // Moves the highlight up and to the left so the lamp looks round. At 20 x 19 the ellipse is 18
    // x 17 with its centre at (10, 9.5); the highlight sits at (6.4, 6.1) with a radius of 11.25.
    QRadialGradient shine(rect.center().x() - rect.width() / 5.0,
                          rect.center().y() - rect.height() / 5.0, rect.width() / 1.6);
    shine.setColorAt(0.0, colour.lighter(180));
    shine.setColorAt(0.6, colour);
    shine.setColorAt(1.0, colour.darker(160));
    painter.setPen(QPen(QColor(60, 60, 60), 1.0));
    painter.setBrush(shine);
    painter.drawEllipse(rect);
}

// A rounded face with an optional caption, the look of the scan and laser buttons.
void DrawFace(QPainter& painter, const QSize& size, const QColor& colour, const QString& strText,
              const QColor& textColour)
{
    const QRectF rect(1.0, 1.0, size.width() - 2.0, size.height() - 2.0);
    QLinearGradient shade(rect.topLeft(), rect.bottomLeft());
    // All shades come from the one base colour, lighter at the top, darker at the bottom and
    // darkest in the border, so a caller passes a single colour per state.
    shade.setColorAt(0.0, colour.lighter(140));
    shade.setColorAt(1.0, colour.darker(130));
    painter.setPen(QPen(colour.darker(200), 1.5));
    painter.setBrush(shade);
    painter.drawRoundedRect(rect, 5.0, 5.0);
    if (!strText.isEmpty())
    {
        const QRectF textRect = rect.adjusted(4.0, 2.0, -4.0, -2.0);
        // The caption starts at a third of the height and shrinks until it fits inside the border:
        // a 96 x 48 face starts at 16 pixels for a text area of 86 x 42.
        painter.setFont(FittingFont(strText, textRect, size.height() / 3));
        painter.setPen(textColour);
        painter.drawText(textRect, Qt::AlignCenter, strText);
    }
}

// The laser radiation warning sign: a yellow triangle with a sun burst, optionally under the
// header "WARNING".
void DrawLaserSign(QPainter& painter, const QSize& size, bool bHeader)
{
    painter.fillRect(QRect(QPoint(0, 0), size), QColor(40, 40, 40));
    // Top edge of the triangle. The header, when drawn, pushes it down; everything below is scaled
    // from what height is left.
    double dTop = 2.0;
    if (bHeader)
    {
        const double dHeaderH = size.height() * 0.3;
        const QRectF header(2.0, 2.0, size.width() - 4.0, dHeaderH);
        painter.fillRect(header, QColor(255, 200, 0));
        QFont font;
        font.setBold(true);
        // At a height of 48 the header is 14.4 high and the text 11 pixels. The minimum of 7 keeps
        // the word from vanishing in small pictures.
        font.setPixelSize(std::max(7, static_cast<int>(dHeaderH * 0.8)));
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(header, Qt::AlignCenter, QStringLiteral("WARNING"));
        dTop = header.bottom() + 2.0;
    }
    const double dBottom = size.height() - 2.0;
    const double dHeight = dBottom - dTop;
    const double dCentreX = size.width() / 2.0;
    // Half the base of an equilateral triangle is its height divided by the square root of 3. With
    // the header at 96 x 48, the triangle runs from 18.4 to 46, so the height is 27.6 and the half
    // base about 15.9. The width of the picture is not considered: it has to be at least about
    // 1.15 times the triangle's height.
    const double dHalf = dHeight / std::sqrt(3.0);
    QPolygonF triangle;
    triangle << QPointF(dCentreX, dTop) << QPointF(dCentreX + dHalf, dBottom)
             << QPointF(dCentreX - dHalf, dBottom);
    painter.setPen(QPen(Qt::black, 1.5));
    painter.setBrush(QColor(255, 210, 0));
    painter.drawPolygon(triangle);

    // Sun burst with a beam to the right.
    const QPointF centre(dCentreX - dHalf * 0.15, dTop + dHeight * 0.65);
    const double dRadius = dHeight * 0.09;
    painter.setBrush(Qt::black);
    painter.drawEllipse(centre, dRadius, dRadius);
    painter.setPen(QPen(Qt::black, 1.0));
    for (int i = 0; i < 12; ++i)
    {
        // Twelve rays, one every 30 degrees. They start at 1.5 radii, leaving a yellow gap around
        // the disc, and end at 2.6.
        const double dAngle = i * M_PI / 6.0;
        painter.drawLine(centre + QPointF(std::cos(dAngle), std::sin(dAngle)) * dRadius * 1.5,
                         centre + QPointF(std::cos(dAngle), std::sin(dAngle)) * dRadius * 2.6);
    }
    painter.setPen(QPen(Qt::black, 1.5));
    // At 0.65 of the height the triangle reaches 0.65 dHalf to each side of the middle, so a beam
    // ending at 0.6 stops just inside the right edge.
    painter.drawLine(centre, QPointF(dCentreX + dHalf * 0.6, centre.y()));
}

void DrawEmergencyStop(QPainter& painter, const QSize& size)
{
    const QRectF outer(1.0, 1.0, size.width() - 2.0, size.height() - 2.0);
    painter.setPen(QPen(Qt::black, 1.0));
    painter.setBrush(QColor(255, 210, 0));
    painter.drawEllipse(outer);
    // Leaves a yellow ring 9 percent of the width on each side: on a 66 x 66 picture the outer
    // disc is 64 across and the red one about 52.5.
    const QRectF inner = outer.adjusted(outer.width() * 0.09, outer.height() * 0.09,
                                        -outer.width() * 0.09, -outer.height() * 0.09);
    QRadialGradient shine(inner.center() - QPointF(inner.width() / 6.0, inner.height() / 6.0),
                          inner.width() / 1.5);
    shine.setColorAt(0.0, QColor(255, 90, 90));
    shine.setColorAt(1.0, QColor(170, 0, 0));
    painter.setBrush(shine);
    painter.drawEllipse(inner);

    // The text fits the middle band of the red disc.
    const QRectF textRect = inner.adjusted(inner.width() * 0.04, inner.height() * 0.22,
                                           -inner.width() * 0.04, -inner.height() * 0.22);
    const QString strText = QStringLiteral("EMERGENCY\nSTOP");
    painter.setFont(FittingFont(strText, textRect, static_cast<int>(outer.height() / 6.0)));
    painter.setPen(Qt::white);
    painter.drawText(textRect, Qt::AlignCenter, strText);
}

void DrawSizeSymbol(QPainter& painter, const QSize& size, int nResourceId)
{
    const QRectF rect(0.0, 0.0, size.width(), size.height());
    // Fills the whole picture, so unlike the lamps and faces these symbols have no transparent
    // corners.
    painter.fillRect(rect, QColor(212, 208, 200));
    // The symbols are laid out in fractions of width and height; 0.5 is the middle, and y grows
    // downwards.
    const double w = rect.width();
    const double h = rect.height();
    painter.setPen(QPen(Qt::black, 1.5));
    painter.setBrush(Qt::black);
    switch (nResourceId)
    {
    case IDB_SIZE_DOWN:
    {
        QPolygonF arrow;
        arrow << QPointF(w * 0.2, h * 0.3) << QPointF(w * 0.8, h * 0.3)
              << QPointF(w * 0.5, h * 0.75);
        painter.drawPolygon(arrow);
        break;
    }
    case IDB_SIZE_UP:
    {
        QPolygonF arrow;
        arrow << QPointF(w * 0.2, h * 0.7) << QPointF(w * 0.8, h * 0.7)
              << QPointF(w * 0.5, h * 0.25);
        painter.drawPolygon(arrow);
        break;
    }
    case IDB_SIZE_MINIMISE:
        painter.drawLine(QPointF(w * 0.25, h * 0.72), QPointF(w * 0.75, h * 0.72));
        break;
    case IDB_SIZE_MAXIMISE:
        // The filled arrows need the black brush set above; without this reset the window frame
        // would become a solid block.
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(w * 0.22, h * 0.22, w * 0.56, h * 0.56));
        painter.drawLine(QPointF(w * 0.22, h * 0.3), QPointF(w * 0.78, h * 0.3));
        break;
    case IDB_SIZE_RESTORE:
        painter.setBrush(Qt::NoBrush);
        // Two overlapping outlines of equal size, the second shifted left and down. Both stay
        // unfilled, so the lines cross where they overlap.
        painter.drawRect(QRectF(w * 0.35, h * 0.2, w * 0.42, h * 0.4));
        painter.drawRect(QRectF(w * 0.2, h * 0.4, w * 0.42, h * 0.4));
        break;
    case IDB_SIZE_CLOSE:
        painter.drawLine(QPointF(w * 0.25, h * 0.25), QPointF(w * 0.75, h * 0.75));
        painter.drawLine(QPointF(w * 0.75, h * 0.25), QPointF(w * 0.25, h * 0.75));
        break;
    default:
        break;
    }
}

void DrawLogo(QPainter& painter, const QSize& size)
{
    const QRectF rect(0.0, 0.0, size.width(), size.height());
    QLinearGradient sea(rect.topLeft(), rect.bottomLeft());
    sea.setColorAt(0.0, QColor(0, 60, 120));
    sea.setColorAt(1.0, QColor(0, 20, 50));
    painter.fillRect(rect, sea);

    // A fan of laser lines from a head at the top towards a wavy sea floor.
    const QPointF head(rect.width() * 0.18, rect.height() * 0.2);
    painter.setPen(QPen(QColor(0, 255, 120, 160), 1.0));
    for (int i = 0; i <= 8; ++i)
    {
        // The nine lines end between 0.02 and 0.34 of the width, evenly spread around the head at
        // 0.18, so the middle one (i = 4) is vertical.
        const double x = rect.width() * (0.02 + 0.04 * i);
        painter.drawLine(head, QPointF(x, rect.height() * 0.92));
    }
    painter.setPen(QPen(QColor(220, 190, 120), 2.0));
    QPainterPath floor;
    floor.moveTo(0.0, rect.height() * 0.92);
    for (int i = 1; i <= 8; ++i)
    {
        // Odd steps lie at 0.93 of the height and even ones at 0.87, which gives the zigzag. The
        // last point is at 0.36 of the width, left of the text, which starts at 0.38.
        floor.lineTo(rect.width() * 0.045 * i, rect.height() * (0.9 + 0.03 * ((i % 2) ? 1 : -1)));
    }
    painter.drawPath(floor);

    QFont font;
    font.setBold(true);
    font.setPixelSize(std::max(8, static_cast<int>(rect.height() * 0.3)));
    painter.setFont(font);
    painter.setPen(Qt::white);
    // Both text lines meet at 65 percent of the height: this one is aligned to the bottom of the
    // area above it, the next to the top of the area below, so they stay together at any picture
    // size.
    painter.drawText(rect.adjusted(rect.width() * 0.38, 0.0, 0.0, -rect.height() * 0.35),
                     Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("NERIO"));
    font.setBold(false);
    font.setPixelSize(std::max(7, static_cast<int>(rect.height() * 0.18)));
    painter.setFont(font);
    painter.setPen(QColor(170, 210, 255));
    painter.drawText(rect.adjusted(rect.width() * 0.38, rect.height() * 0.65, 0.0, 0.0),
                     Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Ostavik"));
}

void DrawLegendBar(QPainter& painter, const QSize& size, bool bColour)
{
    // The displays' own palette, from the minimum at the left edge towards the maximum.
    const int nWidth = size.width();
    for (int x = 0; x < nWidth; ++x)
    {
        // Dividing by the width, not the width minus one, means the maximum itself is never drawn:
        // in a bar 100 wide, column 50 stands for 0.5 and the last column for 0.99.
        const float f = static_cast<float>(x) / static_cast<float>(nWidth);
        const ScaleColor colour = ColorScale(f, 0.0f, 1.0f, bColour);
        // Only the low eight bits of each part are used, which keeps the values in QColor's range
        // of 0 to 255.
        painter.setPen(QColor(colour.nRed & 0xFF, colour.nGreen & 0xFF, colour.nBlue & 0xFF));
        painter.drawLine(x, 0, x, size.height() - 1);
    }
}

} // namespace

// The size used when LoadPicture gets none. An unknown id gives a default QSize, which counts as
// empty and so makes LoadPicture return a null pixmap.
QSize PictureNaturalSize(int nResourceId)
{
    switch (nResourceId)
    {
    case IDB_LAMP_BLUE:
    case IDB_LAMP_GREEN:
    case IDB_LAMP_GRAY:
    case IDB_LAMP_YELLOW:
    case IDB_LAMP_RED:
        return QSize(20, 19);
    case IDB_ESTOP:
        return QSize(66, 66);
    case IDB_START_SCAN:
    case IDB_RUNNING:
    case IDB_GREEN_FACE:
    case IDB_LASER_OFF:
    case IDB_LASER_WARNING:
    case IDB_LASER_SIGN:
        return QSize(96, 48);
    case IDB_SIZE_DOWN:
    case IDB_SIZE_UP:
    case IDB_SIZE_MINIMISE:
    case IDB_SIZE_MAXIMISE:
    case IDB_SIZE_RESTORE:
    case IDB_SIZE_CLOSE:
        return QSize(15, 14);
    case IDB_LOGO:
        return QSize(150, 60);
    case IDB_GRAY_BAR:
    case IDB_COLOR_BAR:
        return QSize(100, 12);
    default:
        return QSize();
    }
}

QPixmap LoadPicture(int nResourceId, QSize size)
{
    // A size is empty as soon as one side is zero or less, so 0 x 48 is replaced as a whole by the
    // natural size; the valid side is not kept.
    if (size.isEmpty())
    {
        size = PictureNaturalSize(nResourceId);
    }
    if (size.isEmpty())
    {
        return QPixmap();
    }
    QPixmap pixmap(size);
    // A new pixmap has undefined contents. Clearing it to transparent lets the panel show through
    // around lamps and rounded faces.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    switch (nResourceId)
    {
    case IDB_LAMP_BLUE:
    case IDB_LAMP_GREEN:
    case IDB_LAMP_GRAY:
    case IDB_LAMP_YELLOW:
    case IDB_LAMP_RED:
        DrawLamp(painter, size, LampColour(nResourceId));
        break;
    case IDB_ESTOP:
        DrawEmergencyStop(painter, size);
        break;
    case IDB_START_SCAN:
        DrawFace(painter, size, QColor(0, 170, 0), QStringLiteral("Start Scan"), Qt::white);
        break;
    case IDB_RUNNING:
        DrawFace(painter, size, QColor(0, 170, 0), QStringLiteral("Running"), Qt::white);
        break;
    case IDB_GREEN_FACE:
        DrawFace(painter, size, QColor(0, 170, 0), QString(), Qt::white);
        break;
    case IDB_LASER_OFF:
        DrawFace(painter, size, QColor(120, 120, 120), QStringLiteral("Laser OFF"), Qt::white);
        break;
    case IDB_LASER_WARNING:
        DrawLaserSign(painter, size, true);
        break;
    case IDB_LASER_SIGN:
        DrawLaserSign(painter, size, false);
        break;
    case IDB_SIZE_DOWN:
    case IDB_SIZE_UP:
    case IDB_SIZE_MINIMISE:
    case IDB_SIZE_MAXIMISE:
    case IDB_SIZE_RESTORE:
    case IDB_SIZE_CLOSE:
        // Without smoothing, the thin lines of these small symbols stay crisp.
        painter.setRenderHint(QPainter::Antialiasing, false);
        DrawSizeSymbol(painter, size, nResourceId);
        break;
    case IDB_LOGO:
        DrawLogo(painter, size);
        break;
    case IDB_GRAY_BAR:
        // Each column is a line one pixel wide; smoothing would spread it over its neighbours and
        // blend the palette steps.
        painter.setRenderHint(QPainter::Antialiasing, false);
        DrawLegendBar(painter, size, false);
        break;
    case IDB_COLOR_BAR:
        painter.setRenderHint(QPainter::Antialiasing, false);
        DrawLegendBar(painter, size, true);
        break;
    default:
        // Reached when the caller gives a size for an unknown id. Painting has to end before the
        // pixmaps are released, here and before the normal return.
        painter.end();
        return QPixmap();
    }
    painter.end();
    return pixmap;
}
