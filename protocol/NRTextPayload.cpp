/*
 * Converts between the fixed text area and std::string through a local buffer.
 */
#include "protocol/NRTextPayload.h"

#include <algorithm>
#include <cstring>

std::string NRTextPayload::GetText() const
{
    char chText[NR_TEXT_SIZE];
    std::memcpy(chText, szText, NR_TEXT_SIZE);
    const char* pEnd = std::find(chText, chText + NR_TEXT_SIZE, '\0');
    return std::string(chText, static_cast<size_t>(pEnd - chText));
}

void NRTextPayload::SetText(const std::string& strText)
{
    char chText[NR_TEXT_SIZE] = {};
    // Copying at most 254 bytes leaves the buffer's last zero as the terminator.
    std::memcpy(chText, strText.data(), std::min<size_t>(strText.size(), NR_TEXT_SIZE - 1));
    std::memcpy(szText, chText, NR_TEXT_SIZE);
}
