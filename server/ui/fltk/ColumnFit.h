// Column widths that fit the width of a list, so that it needs no horizontal scroll bar.
#pragma once

#include <algorithm>
#include <vector>

// The widths as they are when they fit in available pixels. Otherwise the last column, which holds
// the longest texts and clips them, gives up the difference down to minimumLast pixels, and when
// that is not enough every column shrinks in proportion to its width.
inline std::vector<int> fitColumnWidths(std::vector<int> widths, int available, int minimumLast) {
    int total = 0;
    for (int width : widths)
        total += width;
    if (widths.empty() || available <= 0 || total <= available)
        return widths;
    int& last = widths.back();
    int lastGives = std::min(total - available, std::max(0, last - minimumLast));
    last -= lastGives;
    total -= lastGives;
    if (total <= available)
        return widths;
    // Rounded down, so the sum never exceeds available; what rounding leaves goes to the last column.
    int fitted = 0;
    for (int& width : widths) {
        width = width * available / total;
        fitted += width;
    }
    last += available - fitted;
    return widths;
}
