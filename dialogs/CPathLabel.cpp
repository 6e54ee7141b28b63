/*
 * Draws a label's text shortened to the width it has at each paint, leaving the stored text whole.
 */
#include "dialogs/CPathLabel.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

CPathLabel::CPathLabel(QWidget* pParent) : QLabel(pParent)
{
    // Characters in a path that look like markup must be drawn literally.
    setTextFormat(Qt::PlainText);
}

QString CPathLabel::GetShownText() const
{
    // Measured on every call, so a resize leaves no outdated text behind.
    const int nWidth = contentsRect().width();
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, nWidth);
}

void CPathLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawItemText(&painter, contentsRect(), alignment(), option.palette, isEnabled(),
                          GetShownText(), foregroundRole());
}

QSize CPathLabel::minimumSizeHint() const
{
    // Any width will do: the text is shortened to fit.
    return QSize(0, QLabel::minimumSizeHint().height());
}
