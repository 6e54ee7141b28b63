#pragma once
// A static text that shortens a long text with an ellipsis in the middle, so that both the start
// and the end of a folder or file path stay readable. text() keeps the whole text.

#include <QLabel>

class PathLabel : public QLabel
{
    Q_OBJECT

public:
    explicit PathLabel(QWidget* pParent = nullptr);

    // The text as drawn at the current width.
    QString GetShownText() const;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    QSize minimumSizeHint() const override;
};
