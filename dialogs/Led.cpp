/*
 * Keeps one pixmap per slot and shows the selected one through QLabel; slot numbers are clamped
 * when loading or selecting, but not when querying.
 */
#include "dialogs/Led.h"

#include "dialogs/PanelPictures.h"

Led::Led(QWidget* pParent) : QLabel(pParent)
{
    setFixedSize(20, 19);
    setAlignment(Qt::AlignCenter);
}

int Led::ClampSlot(int nSlot)
{
    if (nSlot < 0)
    {
        return 0;
    }
    return nSlot > SLOT_COUNT - 1 ? SLOT_COUNT - 1 : nSlot;
}

void Led::LoadBitmap(int nSlot, int nResourceId)
{
    const int nIndex = ClampSlot(nSlot);
    m_bitmaps[nIndex] = LoadPicture(nResourceId);
    m_nResourceIds[nIndex] = nResourceId;
    // Reloading the slot on display refreshes it at once; before the first SetState() the state is
    // -1 and matches no slot.
    if (m_nState == nIndex)
    {
        setPixmap(m_bitmaps[nIndex]);
    }
}

void Led::SetState(int nState)
{
    m_nState = ClampSlot(nState);
    setPixmap(m_bitmaps[m_nState]);
    setVisible(true);
}

int Led::GetSlotResource(int nSlot) const
{
    if (nSlot < 0 || nSlot >= SLOT_COUNT)
    {
        return 0;
    }
    return m_nResourceIds[nSlot];
}
