#pragma once
// The archive switch as the console model reaches it: the console core owns it and takes one
// switch at a time, so that the operator's box, a head's loss and a reconnect never disagree.
// The model tells its listener afterwards; no window relays a switch.

class ArchiveSwitch
{
public:
    virtual ~ArchiveSwitch() = default;

    // The operator's switch (the "Auto Archive" box in Live) and the switch-off when no head is
    // left: on also ends a failure's hold. bFoldersChosen false (no data or job folder): archiving
    // stays off, with its message.
    virtual void SetArchive(bool bEnable, bool bFoldersChosen) = 0;
    // On again after a head's connection was established: like SetArchive(true), but archiving
    // stays off while a failure of the archive holds it off.
    virtual void RestoreArchive(bool bFoldersChosen) = 0;
    virtual bool IsArchiveEnabled() const = 0;
};
