// The screen lines that a capture changed, taken from the grabber's bottom-up bitmap into the
// top-down picture of the screen channel.
#pragma once

#include "server/remote/ScreenGrabber.h"
#include "server/remote/ScreenUpdate.h"

// Copies the lines of the grabber's changed band into frame (sized as the screen) as 0x00RRGGBB
// words, and gives the first and last screen line copied. The bitmap holds 16 (5-5-5), 24 or 32
// bits per pixel.
void takeChangedLines(const ScreenGrabber& grabber, PixelFrame& frame, int32_t& firstLine, int32_t& lastLine);
