/*
 * Compares two pictures row by row, in one pass from top to bottom, and gathers the changes into
 * rectangles. Each row yields its span of changed columns, which either widens the open band or
 * closes it and starts the next. The bands come out in order from the top and share no row.
 */
#include "display/vnc/frame_changes.h"

#include <algorithm>

namespace platform::display {

namespace {

// Unchanged rows between two changed ones that still join them into one band.
constexpr int BandGap = 4;

// The changed columns of row `y`, as [left, right); left == right when none changed.
std::pair<int, int> ChangedColumns(const Color* before, const Color* after, int width) {
    int left = 0;
    while (left < width && before[left] == after[left]) {
        ++left;
    }
    // Past this point some pixel differs, and that pixel stops the scan from the right, which has
    // no bounds check.
    if (left == width) {
        return {width, width};
    }
    int right = width;
    while (before[right - 1] == after[right - 1]) {
        --right;
    }
    return {left, right};
}

} // namespace

std::vector<RECT> ChangedAreas(const std::vector<Color>& before, const std::vector<Color>& after,
                               int width, int height) {
    std::vector<RECT> areas;
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (width <= 0 || height <= 0 || before.size() < size || after.size() < size) {
        return areas;
    }
    bool open = false;
    RECT band{};
    for (int y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width);
        const auto [left, right] = ChangedColumns(&before[row], &after[row], width);
        if (left == right) {
            continue;
        }
        // `bottom` is exclusive, so the difference counts the unchanged rows between: after a band
        // ending with row 10, row 15 gives 4 and joins, row 16 gives 5 and starts anew.
        if (open && y - band.bottom <= BandGap) {
            band.left = std::min<LONG>(band.left, left);
            band.right = std::max<LONG>(band.right, right);
            band.bottom = y + 1;
            continue;
        }
        if (open) {
            areas.push_back(band);
        }
        band = RECT{left, y, right, y + 1};
        open = true;
    }
    if (open) {
        areas.push_back(band);
    }
    return areas;
}

} // namespace platform::display
