#pragma once
// The status window's list: one line per message, each drawn in its own colour, 16 pixels high,
// tabs expanded, in a 10-point sans font. The newest line is selected after each append, but a
// selection is never shown.

#include "app/StatusDrain.h"

#include <QListWidget>

#include <cstdint>
#include <string_view>

class CColorListBox : public QListWidget, public StatusListTarget
{
    Q_OBJECT

public:
    static constexpr int LINE_HEIGHT_PX = 16;
    static constexpr int FONT_POINTS = 10;

    explicit CColorListBox(QWidget* pParent = nullptr);

    // Appends a line in colour nColor (0x00BBGGRR) and selects it; the new index, or a negative
    // value when the list refuses the line.
    int AddString(const QString& strText, uint32_t nColor);
    // Inserts a line at nIndex; the index, or a negative value when refused.
    int InsertString(int nIndex, const QString& strText, uint32_t nColor);
    // Replaces a line's colour and redraws it.
    void SetItemColor(int nIndex, uint32_t nColor);
    uint32_t GetItemColor(int nIndex) const;

    // The width the view can be scrolled to, in pixels.
    int GetHorizontalExtent() const { return m_nHorizontalExtent; }
    int GetTopLine() const;

    // For the status drain.
    int GetLineCount() const override { return count(); }
    void DeleteFirstLine() override;
    int AddLine(std::string_view strText, uint32_t nColor) override;
    void SetTopLine(int nLine) override;
    void SetHorizontalExtent(int nPixels) override;

    // 0x00BBGGRR as a colour.
    static QColor ToColor(uint32_t nColor);

protected:
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    int m_nHorizontalExtent = 0;
};
