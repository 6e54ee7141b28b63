#pragma once
// Where a display hands each finished drawing. Called on the drawing thread (data, replay or
// user-interface thread) with the display's lock held: an implementation only copies the frame
// and posts, it never waits for the user-interface thread.

class DisplayFrame;

class FramePresenter
{
public:
    virtual ~FramePresenter() = default;

    // The frame stays valid and unchanged only for the call.
    virtual void PresentFrame(const DisplayFrame& frame) = 0;
};
