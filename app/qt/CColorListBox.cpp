/*
 * Shows a scrolling list of single-line texts, each in a colour of its own. AddLine converts UTF-8
 * and passes through AddString to InsertString, which stores the colour in the item under
 * COLOR_ROLE; the delegate reads it back when it paints. Row height is fixed, and row width
 * follows the view or the horizontal extent, so a change of either needs a new layout.
 */
#include "app/qt/CColorListBox.h"

#include "app/qt/WindowControls.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>

namespace
{

// Item data role of a line's colour.
constexpr int COLOR_ROLE = Qt::UserRole + 1;

// Draws each line's text in its colour on the list's background, whatever its selection or
// focus state, so that no selection ever shows.
class ColorLineDelegate : public QStyledItemDelegate
{
public:
    // The list is the delegate's parent and so deletes it; m_pList is a plain back pointer that
    // owns nothing.
    explicit ColorLineDelegate(CColorListBox* pList) : QStyledItemDelegate(pList), m_pList(pList) {}

    void paint(QPainter* pPainter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        if (!index.isValid() || index.row() < 0)
            return;
        // The view uses the same painter for other rows, so font and pen must be put back.
        pPainter->save();
        pPainter->setFont(m_pList->font());
        pPainter->setPen(CColorListBox::ToColor(index.data(COLOR_ROLE).toUInt()));
        pPainter->drawText(
            option.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextExpandTabs | Qt::TextSingleLine,
            index.data(Qt::DisplayRole).toString());
        pPainter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // As wide as the view (without the scroll bar's arrow) or the horizontal extent,
        // whichever is more, so that the view scrolls sideways up to the extent.
        const int nArrow = m_pList->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        // An extent of 1200 in a view 800 wide gives 1200; an extent of 0 with a 16-pixel scroll
        // bar gives 784.
        const int nWidth =
            std::max(m_pList->GetHorizontalExtent(), m_pList->viewport()->width() - nArrow);
        return QSize(std::max(nWidth, 1), CColorListBox::LINE_HEIGHT_PX);
    }

private:
    CColorListBox* m_pList;
};

} // namespace

CColorListBox::CColorListBox(QWidget* pParent) : QListWidget(pParent)
{
    setObjectName(ControlObjectName(StatusWindowControl::List));
    QFont listFont(QStringLiteral("Sans Serif"), FONT_POINTS);
    listFont.setStyleHint(QFont::SansSerif);
    setFont(listFont);
    setItemDelegate(new ColorLineDelegate(this));
    // Lets the view reuse one row's size for the others. This holds only while sizeHint ignores
    // its index.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::Box);
}

// The lowest byte is red, then green, then blue; the top byte is ignored. 0x00FF8000 gives red 0,
// green 128, blue 255.
QColor CColorListBox::ToColor(uint32_t nColor)
{
    return QColor(static_cast<int>(nColor & 0xFF), static_cast<int>((nColor >> 8) & 0xFF),
                  static_cast<int>((nColor >> 16) & 0xFF));
}

int CColorListBox::AddString(const QString& strText, uint32_t nColor)
{
    const int nIndex = InsertString(count(), strText, nColor);
    if (nIndex < 0)
        return nIndex;
    // Making the new line current also scrolls it into view.
    setCurrentRow(nIndex);
    return nIndex;
}

int CColorListBox::InsertString(int nIndex, const QString& strText, uint32_t nColor)
{
    // An index equal to count() appends. The check comes before the allocation, so a refused index
    // leaks nothing.
    if (nIndex < 0 || nIndex > count())
        return -1;
    auto* pItem = new QListWidgetItem(strText);
    // Set before the insertion, so the line has its colour from its first painting; insertItem
    // then hands the item to the list.
    pItem->setData(COLOR_ROLE, QVariant::fromValue(nColor));
    insertItem(nIndex, pItem);
    return nIndex;
}

void CColorListBox::SetItemColor(int nIndex, uint32_t nColor)
{
    // item() gives null for an index out of range, which is then ignored.
    if (QListWidgetItem* pItem = item(nIndex))
    {
        pItem->setData(COLOR_ROLE, QVariant::fromValue(nColor));
        viewport()->repaint();
    }
}

// Returns 0 for a missing line, which is also the value of black.
uint32_t CColorListBox::GetItemColor(int nIndex) const
{
    const QListWidgetItem* pItem = item(nIndex);
    return pItem != nullptr ? pItem->data(COLOR_ROLE).toUInt() : 0;
}

int CColorListBox::GetTopLine() const
{
    // The point lies just inside the viewport's top left corner. An empty list has no item there
    // and gives 0, the same as a list at its start.
    const QModelIndex top = indexAt(QPoint(1, 1));
    return top.isValid() ? top.row() : 0;
}

void CColorListBox::DeleteFirstLine()
{
    // takeItem hands the item over to the caller, hence the delete; on an empty list it returns
    // null, which delete accepts. The remaining lines move down by one index.
    delete takeItem(0);
}

int CColorListBox::AddLine(std::string_view strText, uint32_t nColor)
{
    // The length is passed along because a string_view need not end in a null character.
    return AddString(QString::fromUtf8(strText.data(), static_cast<qsizetype>(strText.size())),
                     nColor);
}

// The last lines may stay below the top, since scrolling stops at the end of the list.
void CColorListBox::SetTopLine(int nLine)
{
    if (QListWidgetItem* pItem = item(nLine))
        scrollToItem(pItem, QAbstractItemView::PositionAtTop);
}

void CColorListBox::resizeEvent(QResizeEvent* pEvent)
{
    QListWidget::resizeEvent(pEvent);
    scheduleDelayedItemsLayout(); // the lines are as wide as the view
}

void CColorListBox::SetHorizontalExtent(int nPixels)
{
    // An unchanged extent skips the layout of all items.
    if (nPixels == m_nHorizontalExtent)
        return;
    m_nHorizontalExtent = nPixels;
    // The items' width follows the extent.
    doItemsLayout();
}
