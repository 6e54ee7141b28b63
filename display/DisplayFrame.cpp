/*
 * Keeps a frame's pixel store at exactly width times height words, in step with the two size
 * fields.
 */
#include "display/DisplayFrame.h"

#include <algorithm>

void DisplayFrame::Resize(uint32_t nWidth, uint32_t nHeight)
{
    if (nWidth == m_nWidth && nHeight == m_nHeight)
        return;
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits.
    m_pixels.assign(size_t{nWidth} * nHeight, BLACK);
}

void DisplayFrame::CopyFrom(const DisplayFrame& other)
{
    if (this == &other)
        return;
    m_nWidth = other.m_nWidth;
    m_nHeight = other.m_nHeight;
    m_pixels.resize(other.m_pixels.size());
    std::copy(other.m_pixels.begin(), other.m_pixels.end(), m_pixels.begin());
}

void DisplayFrame::Fill(uint32_t nPixel)
{
    std::fill(m_pixels.begin(), m_pixels.end(), nPixel);
}
