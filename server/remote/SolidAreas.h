// Splits an area of a picture into rectangles of one colour each, when a few of them cover it.
#pragma once

#include "server/remote/ScreenUpdate.h"

#include <cstddef>
#include <vector>

// Covers area of frame with rectangles of one colour, found from the top left: a run of one colour
// along a row, then as many rows down as repeat it. Returns false (out then holds an unfinished
// cover) as soon as more than budget rectangles would be needed, so that busy pictures cost little.
bool splitIntoSolids(const PixelFrame& frame, ScreenRect area, size_t budget, std::vector<SolidArea>& out);
