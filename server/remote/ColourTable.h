// The distinct colours of an area, up to a limit, each with its index in order of appearance.
#pragma once

#include <array>
#include <cstdint>

// Open addressing over twice the largest palette; pixels are 0x00RRGGBB, so an all-ones word never
// is one and marks a free slot.
class ColourTable {
  public:
    static constexpr int MAXIMUM = 256;

    // The index of pixel, added when new; -1 when the table holds MAXIMUM colours already.
    int indexOf(uint32_t pixel) {
        if (pixel == lastPixel)
            return lastIndex;
        uint32_t slot = (pixel * 2654435761u) >> (32 - SLOT_BITS);
        while (keys[slot] != FREE) {
            if (keys[slot] == pixel) {
                lastPixel = pixel;
                lastIndex = indices[slot];
                return lastIndex;
            }
            slot = (slot + 1) & (SLOTS - 1);
        }
        if (count == MAXIMUM)
            return -1;
        keys[slot] = pixel;
        indices[slot] = static_cast<uint16_t>(count);
        colours[static_cast<size_t>(count)] = pixel;
        lastPixel = pixel;
        lastIndex = count;
        return count++;
    }

    int size() const { return count; }
    uint32_t colour(int index) const { return colours[static_cast<size_t>(index)]; }

  private:
    static constexpr int SLOT_BITS = 9;
    static constexpr uint32_t SLOTS = 1u << SLOT_BITS;
    static constexpr uint32_t FREE = 0xFFFFFFFFu;

    std::array<uint32_t, SLOTS> keys = filled();
    std::array<uint16_t, SLOTS> indices{};
    std::array<uint32_t, MAXIMUM> colours{};
    int count = 0;
    uint32_t lastPixel = FREE;
    int lastIndex = -1;

    static constexpr std::array<uint32_t, SLOTS> filled() {
        std::array<uint32_t, SLOTS> all{};
        all.fill(FREE);
        return all;
    }
};
