/*
 * Replaces QLabel's painting so that text too wide for the label is shortened in the middle,
 * worked out again at each repaint from the current width.
 */
#include "dialogs/PathLabel.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

PathLabel::PathLabel(QWidget* pParent) : QLabel(pParent)
{
    setTextFormat(Qt::PlainText);
}

QString PathLabel::GetShownText() const
{
    const int nWidth = contentsRect().width();
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, nWidth);
}

void PathLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // Drawing through the style keeps the label's alignment, palette and disabled look.
    style()->drawItemText(&painter, contentsRect(), alignment(), option.palette, isEnabled(),
                          GetShownText(), foregroundRole());
}

QSize PathLabel::minimumSizeHint() const
{
    // Any width will do: the text is shortened to fit.
    return QSize(0, QLabel::minimumSizeHint().height());
}
