// Splits an area of a picture into rectangles of one colour each, when a few of them cover it.
#include "server/remote/SolidAreas.h"

bool splitIntoSolids(const PixelFrame& frame, ScreenRect area, size_t budget, std::vector<SolidArea>& out) {
    out.clear();
    // Rectangles are placed in the order of their top left corners, so what is covered in each
    // column is always a run of rows from the area's top: the first row not yet covered says it all.
    std::vector<int32_t> uncoveredFrom(static_cast<size_t>(area.width), area.y);
    for (int32_t y = area.y; y < area.y + area.height; ++y) {
        const uint32_t* row = frame.row(y);
        int32_t x = area.x;
        while (x < area.x + area.width) {
            if (uncoveredFrom[static_cast<size_t>(x - area.x)] > y) {
                ++x;
                continue;
            }
            const uint32_t colour = row[x];
            int32_t end = x + 1;
            while (end < area.x + area.width && row[end] == colour &&
                   uncoveredFrom[static_cast<size_t>(end - area.x)] <= y)
                ++end;
            // Rows below are free where this row was: whatever covers them also covers this row.
            int32_t bottom = y + 1;
            for (; bottom < area.y + area.height; ++bottom) {
                const uint32_t* below = frame.row(bottom);
                int32_t i = x;
                while (i < end && below[i] == colour)
                    ++i;
                if (i < end)
                    break;
            }
            if (out.size() == budget)
                return false;
            out.push_back(
                {.area = {.x = x, .y = y, .width = end - x, .height = bottom - y}, .colour = colour});
            for (int32_t i = x; i < end; ++i)
                uncoveredFrom[static_cast<size_t>(i - area.x)] = bottom;
            x = end;
        }
    }
    return true;
}
