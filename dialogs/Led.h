#pragma once
// The LED indicator: a picture control with five picture slots. The owner loads a picture into
// each slot it uses and then selects a state; selecting shows the picture of that slot and makes
// the control visible.

#include <QLabel>
#include <QPixmap>

#include <array>

class Led : public QLabel
{
    Q_OBJECT

public:
    static constexpr int SLOT_COUNT = 5;

    explicit Led(QWidget* pParent = nullptr);

    // Loads picture nResourceId (the lamp numbers of dialogs/PanelPictures.h) into slot nSlot;
    // a slot above 4 is taken as 4, a negative one as 0.
    void LoadBitmap(int nSlot, int nResourceId);

    // Shows the picture of slot nState (clamped to 0..4 like LoadBitmap) and the control.
    void SetState(int nState);

    // The state last selected, -1 before the first.
    int GetState() const { return m_nState; }
    // The picture number loaded into a slot, 0 when none was loaded.
    int GetSlotResource(int nSlot) const;

private:
    static int ClampSlot(int nSlot);

    std::array<QPixmap, SLOT_COUNT> m_bitmaps;
    std::array<int, SLOT_COUNT> m_nResourceIds{};
    int m_nState = -1;
};
