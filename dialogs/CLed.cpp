/*
 * Keeps the pictures of a lamp and shows the one for the current state.
 */
#include "dialogs/CLed.h"

#include "dialogs/PanelPictures.h"

CLed::CLed(QWidget* pParent) : QLabel(pParent)
{
    setFixedSize(20, 19);
    setAlignment(Qt::AlignCenter);
}

int CLed::ClampSlot(int nSlot)
{
    if (nSlot < 0)
    {
        return 0;
    }
    return nSlot > SLOT_COUNT - 1 ? SLOT_COUNT - 1 : nSlot;
}

void CLed::LoadBitmap(int nSlot, int nResourceId)
{
    const int nIndex = ClampSlot(nSlot);
    m_bitmaps[nIndex] = LoadPicture(nResourceId);
    m_nResourceIds[nIndex] = nResourceId;
    // Reloading the slot on show updates the control at once; the initial state -1 matches no
    // slot, so loading before the first SetState displays nothing.
    if (m_nState == nIndex)
    {
        setPixmap(m_bitmaps[nIndex]);
    }
}

void CLed::SetState(int nState)
{
    m_nState = ClampSlot(nState);
    setPixmap(m_bitmaps[m_nState]);
    setVisible(true);
}

int CLed::GetSlotResource(int nSlot) const
{
    // No clamping here: slot 7 gives 0, not the number in slot 4.
    if (nSlot < 0 || nSlot >= SLOT_COUNT)
    {
        return 0;
    }
    return m_nResourceIds[nSlot];
}
