// Fitting a list's column widths to its width.
#include "server/ui/fltk/ColumnFit.h"

#include <gtest/gtest.h>

TEST(ColumnFit, TheLastColumnGivesUpTheDifferenceFirst) {
    struct Case {
        const char* name;
        std::vector<int> widths;
        int available;
        std::vector<int> expected;
    };
    // Minimum 60 here. With 284 available the total of 310 is 26 too wide, so the last column
    // drops from 140 to 114. With 230 available the last column falls to 60. With 115 available
    // all four columns (30+50+90+60 = 230) are halved to 15, 25, 45 and 30. An available width of
    // 0 leaves the widths unchanged.
    const Case cases[] = {
        {"fits already", {30, 50, 90, 140}, 310, {30, 50, 90, 140}},
        {"room to spare", {30, 50, 90, 140}, 400, {30, 50, 90, 140}},
        {"the thread list in its frame", {30, 50, 90, 140}, 284, {30, 50, 90, 114}},
        {"the last column down to its minimum", {30, 50, 90, 140}, 230, {30, 50, 90, 60}},
        {"then all in proportion", {30, 50, 90, 140}, 115, {15, 25, 45, 30}},
        {"no width known yet", {30, 50}, 0, {30, 50}},
        {"no columns", {}, 100, {}},
    };
    for (const Case& row : cases) {
        // The third argument is the smallest width the last column is cut to before the others
        // shrink.
        EXPECT_EQ(fitColumnWidths(row.widths, row.available, 60), row.expected) << row.name;
    }
}
