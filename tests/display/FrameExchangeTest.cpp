// The double-buffered hand-over of frames from the drawing thread to the window.
#include "display/FrameExchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

// Returns a frame of one shade, so a single pixel left from another frame would stand out.
DisplayFrame FrameOf(uint32_t nWidth, uint32_t nHeight, uint8_t nShade)
{
    DisplayFrame frame;
    frame.Resize(nWidth, nHeight);
    frame.Fill(DisplayFrame::MakePixel(nShade, nShade, nShade));
    return frame;
}

TEST(DisplayFrameTest, NewSizeIsBlackSameSizeKeepsThePicture)
{
    DisplayFrame frame;
    EXPECT_TRUE(frame.IsEmpty());
    frame.Resize(3, 2);
    EXPECT_EQ(frame.GetPixel(2, 1), DisplayFrame::BLACK);
    frame.SetPixel(2, 1, DisplayFrame::MakePixel(1, 2, 3));
    frame.Resize(3, 2);
    EXPECT_EQ(frame.GetPixel(2, 1), DisplayFrame::MakePixel(1, 2, 3));
    // Both shapes have six pixels, and (2, 1) at width 3 and (1, 2) at width 2 are both the sixth.
    // A resize that compared only the pixel count would leave the old colour there.
    frame.Resize(2, 3);
    EXPECT_EQ(frame.GetPixel(1, 2), DisplayFrame::BLACK);
}

// Texture uploads read the bytes red, green, blue, alpha, rows from the top.
TEST(DisplayFrameTest, BytesAreRgbaInRowOrder)
{
    DisplayFrame frame;
    frame.Resize(2, 2);
    frame.SetPixel(1, 0, DisplayFrame::MakePixel(0x11, 0x22, 0x33));
    frame.SetPixel(0, 1, DisplayFrame::MakePixel(0x44, 0x55, 0x66));
    const uint8_t* p = frame.GetBytes();
    // Pixels never set are black with full alpha, not zero bytes. Pixel (1, 0) occupies bytes 4 to
    // 7 and (0, 1) bytes 8 to 11.
    const uint8_t expected[16] = {0x00, 0x00, 0x00, 0xFF, 0x11, 0x22, 0x33, 0xFF,
                                  0x44, 0x55, 0x66, 0xFF, 0x00, 0x00, 0x00, 0xFF};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(p[i], expected[i]) << i;
    EXPECT_EQ(DisplayFrame::Red(frame.GetPixel(0, 1)), 0x44);
    EXPECT_EQ(DisplayFrame::Green(frame.GetPixel(0, 1)), 0x55);
    EXPECT_EQ(DisplayFrame::Blue(frame.GetPixel(0, 1)), 0x66);
}

TEST(FrameExchangeTest, TakesOnlyNewerFramesAndNotifiesEachPresent)
{
    int nNotified = 0;
    FrameExchange exchange([&] { ++nNotified; });
    DisplayFrame shown;
    uint64_t nSerial = 0;
    // Serial 0 stands for nothing taken yet, and before the first present there is nothing newer.
    EXPECT_FALSE(exchange.TakeFrame(shown, nSerial));
    EXPECT_EQ(exchange.GetSerial(), 0u);

    // The frames are temporaries, gone after each statement, so the exchange must hold its own
    // copy. Two presents before a take leave just the second to be fetched, with serial 2, because
    // serials count presents.
    exchange.PresentFrame(FrameOf(4, 3, 10));
    exchange.PresentFrame(FrameOf(5, 2, 20));
    EXPECT_EQ(nNotified, 2);
    ASSERT_TRUE(exchange.TakeFrame(shown, nSerial));
    EXPECT_EQ(nSerial, 2u);
    EXPECT_EQ(shown.GetWidth(), 5u);
    EXPECT_EQ(shown.GetPixel(4, 1), DisplayFrame::MakePixel(20, 20, 20));
    // A refused take must leave the caller's picture intact.
    EXPECT_FALSE(exchange.TakeFrame(shown, nSerial));
    EXPECT_EQ(shown.GetPixel(4, 1), DisplayFrame::MakePixel(20, 20, 20));

    // The swapped-back buffer is overwritten by the next frame, never shown half old.
    exchange.PresentFrame(FrameOf(4, 3, 30));
    ASSERT_TRUE(exchange.TakeFrame(shown, nSerial));
    EXPECT_EQ(shown.GetWidth(), 4u);
    EXPECT_EQ(shown.GetHeight(), 3u);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(shown.GetPixel(x, y), DisplayFrame::MakePixel(30, 30, 30));
}

// One thread presents while another takes: every frame taken is whole (one shade throughout)
// and serials only grow.
TEST(FrameExchangeTest, ConcurrentPresentAndTakeNeverTearAFrame)
{
    FrameExchange exchange;
    std::atomic<bool> bDone{false};
    std::thread drawer(
        [&]
        {
            DisplayFrame frame;
            for (int i = 1; i <= 300; ++i)
            {
                // Widths cycle through 65, 66 and 64, so buffers change size while the other
                // thread takes frames.
                frame.Resize(64 + static_cast<uint32_t>(i % 3), 48);
                // The shade is the low byte of i, and with one presenter i equals the serial;
                // frame 300 has shade 44.
                frame.Fill(DisplayFrame::MakePixel(static_cast<uint8_t>(i), 0, 0));
                exchange.PresentFrame(frame);
            }
            bDone = true;
        });
    DisplayFrame shown;
    uint64_t nSerial = 0;
    uint64_t nLast = 0;
    int nTaken = 0;
    // bDone is set after the last present, so once it reads true the serial is final. The second
    // condition keeps the loop going until that last frame has been taken.
    while (!bDone.load() || exchange.GetSerial() != nSerial)
    {
        if (!exchange.TakeFrame(shown, nSerial))
        {
            std::this_thread::yield();
            continue;
        }
        ++nTaken;
        // Gaps are allowed, since frames may be replaced before they are taken; repeats and steps
        // back are not.
        ASSERT_GT(nSerial, nLast);
        nLast = nSerial;
        const uint32_t nPixel = shown.GetPixel(0, 0);
        for (uint32_t y = 0; y < shown.GetHeight(); ++y)
            for (uint32_t x = 0; x < shown.GetWidth(); ++x)
                ASSERT_EQ(shown.GetPixel(x, y), nPixel);
        // Ties the picture to its serial: a whole frame delivered with another frame's number
        // would fail here.
        EXPECT_EQ(DisplayFrame::Red(nPixel), static_cast<uint8_t>(nSerial));
    }
    drawer.join();
    // How many frames are seen depends on scheduling; only the final one is certain.
    EXPECT_GE(nTaken, 1);
    EXPECT_EQ(nSerial, 300u);
}

} // namespace
