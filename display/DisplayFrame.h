#pragma once
// One picture of a display window: window pixels, row 0 at the top, each pixel four bytes in
// memory order red, green, blue, alpha (what an RGBA / unsigned-byte texture upload expects).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

class DisplayFrame
{
public:
    static_assert(std::endian::native == std::endian::little,
                  "pixel words are composed for a little-endian memory order");

    // An opaque pixel from the low bytes of three colour values.
    static constexpr uint32_t MakePixel(uint8_t nRed, uint8_t nGreen, uint8_t nBlue)
    {
        return uint32_t{nRed} | (uint32_t{nGreen} << 8) | (uint32_t{nBlue} << 16) | 0xFF000000u;
    }
    static constexpr uint8_t Red(uint32_t nPixel) { return static_cast<uint8_t>(nPixel); }
    static constexpr uint8_t Green(uint32_t nPixel) { return static_cast<uint8_t>(nPixel >> 8); }
    static constexpr uint8_t Blue(uint32_t nPixel) { return static_cast<uint8_t>(nPixel >> 16); }
    static constexpr uint32_t BLACK = 0xFF000000u; // opaque (0, 0, 0)

    DisplayFrame() = default;

    // A new size makes every pixel black; the same size keeps the picture.
    void Resize(uint32_t nWidth, uint32_t nHeight);

    // Copies size and pixels, reusing this frame's storage where it is large enough.
    void CopyFrom(const DisplayFrame& other);

    void Fill(uint32_t nPixel);

    uint32_t GetWidth() const { return m_nWidth; }
    uint32_t GetHeight() const { return m_nHeight; }
    bool IsEmpty() const { return m_nWidth == 0 || m_nHeight == 0; }

    // Callers check x < width and y < height.
    uint32_t GetPixel(uint32_t x, uint32_t y) const
    {
        return m_pixels[static_cast<size_t>(y) * m_nWidth + x];
    }
    void SetPixel(uint32_t x, uint32_t y, uint32_t nPixel)
    {
        m_pixels[static_cast<size_t>(y) * m_nWidth + x] = nPixel;
    }
    uint32_t* GetRow(uint32_t y) { return m_pixels.data() + static_cast<size_t>(y) * m_nWidth; }
    const uint32_t* GetRow(uint32_t y) const
    {
        return m_pixels.data() + static_cast<size_t>(y) * m_nWidth;
    }

    // The pixels as bytes, width x height x 4, rows top to bottom.
    const uint8_t* GetBytes() const { return reinterpret_cast<const uint8_t*>(m_pixels.data()); }

private:
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    std::vector<uint32_t> m_pixels;
};
