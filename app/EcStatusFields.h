#pragma once
// The fields of the EC status dialog: every interpreted value of a head's status record, by
// group, with the control ids of the head 1 and head 2 columns and the text each shows.

#include "protocol/SensorStatus.h"

#include <span>
#include <string>

struct EcStatusField
{
    const char* pchGroup; // "Communications", "Time Sync, CTD", ...
    const char* pchLabel; // "System Init State:", ...
    int nHead1Id;
    int nHead2Id;
    bool bHidden; // carried by the dialog but never shown
    // The field's text from one head's record (nHead 1 or 2).
    std::string (*pfnFormat)(const NRSensorStatus& status, int nHead);
};

// The five groups in their order on the dialog.
std::span<const char* const> EcStatusGroups();

// Every field, shown ones first in their order within their groups, then the hidden ones.
std::span<const EcStatusField> EcStatusFields();

// The text a field shows for one head's record ("%d", "%1.1f", "%1.3f" or "%d.%d"). nHead is 1
// or 2: some hidden fields are filled for one column only and give an empty text for the other.
std::string FormatEcStatusField(const EcStatusField& field, int nHead,
                                const NRSensorStatus& status);
