// Screen updates of the screen channel: what changed between the viewer's picture and the screen,
// each area sent the cheapest way, and the messages that carry them.
#include "server/remote/ScreenUpdate.h"

#include "server/remote/ColourTable.h"
#include "server/remote/SolidAreas.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace {

constexpr int FEW_COLOURS = 1;
constexpr int32_t LARGE_AREA = 1024;
// A change of at most this many pixels (its bounding box) is sent as one area, wherever tiles
// would cut it.
constexpr int64_t SMALL_CHANGE = 128 * 128;
// Solid rectangles replace an area when each covers this many pixels on average (a record costs
// 12 bytes; deflate spends about that on a few thousand pixels of one colour), or when there are
// this few of them.
constexpr size_t PIXELS_PER_SOLID = 2048;
constexpr size_t SOLIDS_ALWAYS_TAKEN = 4;
// Packed palette indices up to this size are sent as they are; beyond it an indexed area's deflate
// costs less.
constexpr size_t PACKED_INDICES_MAXIMUM = 64;
// Pieces of the zlib stream up to this size (a line of text across the screen, a window's corner)
// are compressed thoroughly: little time, and they often repeat what was drawn a while ago.
constexpr size_t THOROUGH_MAXIMUM = 64 * 1024;

// What an update knows of a row of the viewer's picture against the screen's.
constexpr uint8_t ROW_EQUAL = 0;
constexpr uint8_t ROW_DIFFERS = 1;
constexpr uint8_t ROW_UNCOMPARED = 2; // equal hashes, pixels not compared yet

platform::DeflateStream::Effort effortFor(size_t rawBytes) {
    return rawBytes <= THOROUGH_MAXIMUM ? platform::DeflateStream::Effort::Thorough
                                        : platform::DeflateStream::Effort::Fast;
}

void putByte(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
}

void putShort(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void putWord(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void putColour(std::vector<uint8_t>& out, uint32_t pixel) {
    out.push_back(static_cast<uint8_t>(pixel >> 16));
    out.push_back(static_cast<uint8_t>(pixel >> 8));
    out.push_back(static_cast<uint8_t>(pixel));
}

void putAreaHeader(std::vector<uint8_t>& out, AreaKind kind, ScreenRect area) {
    putByte(out, static_cast<uint8_t>(kind));
    putShort(out, static_cast<uint32_t>(area.x));
    putShort(out, static_cast<uint32_t>(area.y));
    putShort(out, static_cast<uint32_t>(area.width));
    putShort(out, static_cast<uint32_t>(area.height));
}

// The area's distinct colours, up to PALETTE_MAXIMUM + 1 (more than that is not counted).
int collectPalette(const PixelFrame& frame, ScreenRect area, uint32_t palette[PALETTE_MAXIMUM + 1]) {
    int count = 0;
    for (int32_t y = area.y; y < area.y + area.height; ++y) {
        const uint32_t* row = frame.row(y);
        for (int32_t x = area.x; x < area.x + area.width; ++x) {
            const uint32_t pixel = row[x];
            int i = 0;
            while (i < count && palette[i] != pixel)
                ++i;
            if (i == count) {
                if (count == PALETTE_MAXIMUM + 1)
                    return count;
                palette[count++] = pixel;
            }
        }
    }
    return count;
}

int bitsPerIndex(int colours) {
    return colours <= 2 ? 1 : colours <= 4 ? 2 : 4;
}

void encodePalette(const PixelFrame& frame, ScreenRect area, const uint32_t* palette, int colours,
                   std::vector<uint8_t>& out) {
    putAreaHeader(out, AreaKind::Palette, area);
    putByte(out, static_cast<uint32_t>(colours));
    for (int i = 0; i < colours; ++i)
        putColour(out, palette[i]);
    const int bits = bitsPerIndex(colours);
    for (int32_t y = area.y; y < area.y + area.height; ++y) {
        const uint32_t* row = frame.row(y);
        uint32_t byte = 0;
        int filled = 0;
        for (int32_t x = area.x; x < area.x + area.width; ++x) {
            int index = 0;
            while (palette[index] != row[x])
                ++index;
            byte = (byte << bits) | static_cast<uint32_t>(index);
            filled += bits;
            if (filled == 8) {
                putByte(out, byte);
                byte = 0;
                filled = 0;
            }
        }
        if (filled > 0)
            putByte(out, byte << (8 - filled));
    }
}

bool encodeDeflate(const PixelFrame& frame, ScreenRect area, platform::DeflateStream& deflate,
                   std::vector<uint8_t>& out) {
    std::vector<uint8_t> raw;
    raw.reserve(static_cast<size_t>(area.width) * static_cast<size_t>(area.height) * 3);
    for (int32_t y = area.y; y < area.y + area.height; ++y) {
        const uint32_t* row = frame.row(y);
        for (int32_t x = area.x; x < area.x + area.width; ++x)
            putColour(raw, row[x]);
    }
    putAreaHeader(out, AreaKind::Deflate, area);
    const size_t lengthAt = out.size();
    putWord(out, 0);
    if (!deflate.compress(raw.data(), raw.size(), out, effortFor(raw.size())))
        return false;
    const auto length = static_cast<uint32_t>(out.size() - lengthAt - 4);
    for (int i = 0; i < 4; ++i)
        out[lengthAt + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
    return true;
}

// The number of distinct colours of area, or limit + 1 when it has more than limit (at most
// ColourTable::MAXIMUM); table then knows each one counted.
int countColours(const PixelFrame& frame, ScreenRect area, ColourTable& table, int limit) {
    for (int32_t y = area.y; y < area.y + area.height; ++y) {
        const uint32_t* row = frame.row(y);
        for (int32_t x = area.x; x < area.x + area.width; ++x) {
            const int index = table.indexOf(row[x]);
            if (index < 0 || index >= limit)
                return limit + 1;
        }
    }
    return table.size();
}

bool encodeIndexed(const PixelFrame& frame, ScreenRect area, ColourTable& table,
                   platform::DeflateStream& deflate, std::vector<uint8_t>& scratch,
                   std::vector<uint8_t>& out) {
    // Up to 16 colours the indices are packed as in a palette area: a line of text then repeats
    // as long byte strings, which the stream finds again however long ago it was sent. Beyond 16,
    // one byte an index.
    const int bits = table.size() <= PALETTE_MAXIMUM ? bitsPerIndex(table.size()) : 8;
    const size_t rowBytes = (static_cast<size_t>(area.width) * static_cast<size_t>(bits) + 7) / 8;
    scratch.assign(rowBytes * static_cast<size_t>(area.height), 0);
    for (int32_t y = area.y; y < area.y + area.height; ++y) {
        const uint32_t* row = frame.row(y);
        uint8_t* packed = scratch.data() + static_cast<size_t>(y - area.y) * rowBytes;
        for (int32_t x = 0; x < area.width; ++x) {
            const auto index = static_cast<uint32_t>(table.indexOf(row[area.x + x]));
            const size_t bit = static_cast<size_t>(x) * static_cast<size_t>(bits);
            packed[bit / 8] |= static_cast<uint8_t>(index << (8 - bits - static_cast<int>(bit % 8)));
        }
    }
    putAreaHeader(out, AreaKind::Indexed, area);
    putByte(out, static_cast<uint32_t>(table.size() - 1));
    for (int i = 0; i < table.size(); ++i)
        putColour(out, table.colour(i));
    const size_t lengthAt = out.size();
    putWord(out, 0);
    if (!deflate.compress(scratch.data(), scratch.size(), out, effortFor(scratch.size())))
        return false;
    const auto length = static_cast<uint32_t>(out.size() - lengthAt - 4);
    for (int i = 0; i < 4; ++i)
        out[lengthAt + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
    return true;
}

bool uniformRow(const uint32_t* pixels, int32_t count) {
    for (int32_t i = 1; i < count; ++i)
        if (pixels[i] != pixels[0])
            return false;
    return true;
}

bool rowsEqual(const uint32_t* a, const uint32_t* b, int32_t count) {
    return std::memcmp(a, b, static_cast<size_t>(count) * sizeof(uint32_t)) == 0;
}

// The first and the last pixel where two rows of count pixels differ, which they must somewhere;
// eight pixels are compared at a time where they are equal.
int32_t firstDifference(const uint32_t* a, const uint32_t* b, int32_t count) {
    constexpr int32_t STEP = 8;
    int32_t x = 0;
    while (x + STEP <= count && std::memcmp(a + x, b + x, STEP * sizeof(uint32_t)) == 0)
        x += STEP;
    while (a[x] == b[x])
        ++x;
    return x;
}

int32_t lastDifference(const uint32_t* a, const uint32_t* b, int32_t count) {
    constexpr int32_t STEP = 8;
    int32_t end = count;
    while (end >= STEP && std::memcmp(a + end - STEP, b + end - STEP, STEP * sizeof(uint32_t)) == 0)
        end -= STEP;
    int32_t x = end - 1;
    while (a[x] == b[x])
        --x;
    return x;
}

// The smallest rectangle inside tile where current and shown differ; empty when they do not.
ScreenRect differingPart(const PixelFrame& current, const PixelFrame& shown, ScreenRect tile) {
    int32_t top = -1;
    int32_t bottom = -1;
    int32_t left = tile.x + tile.width;
    int32_t right = tile.x - 1;
    for (int32_t y = tile.y; y < tile.y + tile.height; ++y) {
        const uint32_t* a = current.row(y);
        const uint32_t* b = shown.row(y);
        if (rowsEqual(a + tile.x, b + tile.x, tile.width))
            continue;
        if (top < 0)
            top = y;
        bottom = y;
        left = std::min(left, tile.x + firstDifference(a + tile.x, b + tile.x, tile.width));
        right = std::max(right, tile.x + lastDifference(a + tile.x, b + tile.x, tile.width));
    }
    if (top < 0)
        return {};
    return {.x = left, .y = top, .width = right - left + 1, .height = bottom - top + 1};
}

// Areas of many colours, and large ones of more than one, compress better as deflate than their
// packed palette indices would be.
bool needsDeflate(const PixelFrame& frame, ScreenRect area) {
    uint32_t palette[PALETTE_MAXIMUM + 1];
    const int colours = collectPalette(frame, area, palette);
    return colours > PALETTE_MAXIMUM || (colours > FEW_COLOURS && area.width * area.height >= LARGE_AREA);
}

void copyArea(const PixelFrame& from, PixelFrame& to, ScreenRect area) {
    for (int32_t line = area.y; line < area.y + area.height; ++line)
        std::memcpy(to.row(line) + area.x, from.row(line) + area.x,
                    static_cast<size_t>(area.width) * sizeof(uint32_t));
}

ScreenRect unite(ScreenRect a, ScreenRect b) {
    const int32_t left = std::min(a.x, b.x);
    const int32_t top = std::min(a.y, b.y);
    const int32_t right = std::max(a.x + a.width, b.x + b.width);
    const int32_t bottom = std::max(a.y + a.height, b.y + b.height);
    return {.x = left, .y = top, .width = right - left, .height = bottom - top};
}

// The longest run of rows in [first, end) for which same(y) holds: its first row and its length.
struct RowRun {
    int32_t start = 0;
    int32_t length = 0;
};

template <typename Same>
RowRun longestRun(int32_t first, int32_t end, Same same) {
    RowRun best{.start = first, .length = 0};
    int32_t runStart = first;
    for (int32_t y = first; y <= end; ++y) {
        if (y < end && same(y))
            continue;
        if (y - runStart > best.length)
            best = {.start = runStart, .length = y - runStart};
        runStart = y + 1;
    }
    return best;
}

// The row offset that most rows voted for (the smaller one on a tie) and its number of votes.
struct OffsetVote {
    int32_t offset = 0;
    int32_t count = 0;
};

OffsetVote mostVotedOffset(const std::unordered_map<int32_t, int32_t>& votes) {
    OffsetVote best;
    for (const auto& [candidate, count] : votes)
        if (count > best.count || (count == best.count && candidate < best.offset))
            best = {.offset = candidate, .count = count};
    return best;
}

} // namespace

// Four pixel pairs a step, each a 64-bit word in its own lane (named, so that each stays in a
// register), so that no lane's multiplication waits for another's.
uint64_t hashRow(const uint32_t* pixels, int32_t count) {
    constexpr uint64_t PRIME = 1099511628211ull;
    uint64_t first = 1469598103934665603ull;
    uint64_t second = 0x9E3779B97F4A7C15ull;
    uint64_t third = 0xC2B2AE3D27D4EB4Full;
    uint64_t fourth = 0x165667B19E3779F9ull;
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t words[4];
        std::memcpy(words, pixels + i, sizeof words);
        first = (first ^ words[0]) * PRIME;
        second = (second ^ words[1]) * PRIME;
        third = (third ^ words[2]) * PRIME;
        fourth = (fourth ^ words[3]) * PRIME;
    }
    for (; i < count; ++i)
        first = (first ^ pixels[i]) * PRIME;
    uint64_t hash = static_cast<uint64_t>(count);
    for (const uint64_t lane : {first, second, third, fourth})
        hash = (hash ^ lane ^ (lane >> 29)) * PRIME;
    return hash;
}

void hashRows(const PixelFrame& frame, int32_t firstRow, int32_t lastRow, RowHashes& hashes) {
    hashes.resize(static_cast<size_t>(std::max(frame.height, 0)));
    for (int32_t y = std::max(firstRow, 0); y <= lastRow && y < frame.height; ++y)
        hashes[static_cast<size_t>(y)] = hashRow(frame.row(y), frame.width);
}

bool encodeArea(const PixelFrame& frame, ScreenRect area, platform::DeflateStream& deflate,
                std::vector<uint8_t>& out, AreaChoice choice) {
    if (choice == AreaChoice::Deflate)
        return encodeDeflate(frame, area, deflate, out);
    uint32_t palette[PALETTE_MAXIMUM + 1];
    const int colours = collectPalette(frame, area, palette);
    if (colours == 1) {
        putAreaHeader(out, AreaKind::Solid, area);
        putColour(out, palette[0]);
        return true;
    }
    if (colours <= PALETTE_MAXIMUM) {
        encodePalette(frame, area, palette, colours, out);
        return true;
    }
    return encodeDeflate(frame, area, deflate, out);
}

void encodeCopy(ScreenRect destination, int32_t sourceX, int32_t sourceY, std::vector<uint8_t>& out) {
    putAreaHeader(out, AreaKind::Copy, destination);
    putShort(out, static_cast<uint32_t>(sourceX));
    putShort(out, static_cast<uint32_t>(sourceY));
}

std::optional<VerticalMove> findVerticalMove(const PixelFrame& shown, const PixelFrame& current,
                                             ScreenRect region, int32_t minimumRows) {
    if (region.height < minimumRows || region.width <= 0)
        return std::nullopt;
    // Rows of one colour match everywhere and say nothing about the offset; they do not vote.
    std::unordered_map<uint64_t, int32_t> shownRows;
    for (int32_t y = region.y; y < region.y + region.height; ++y) {
        const uint32_t* row = shown.row(y) + region.x;
        if (!uniformRow(row, region.width))
            shownRows.emplace(hashRow(row, region.width), y);
    }
    std::unordered_map<int32_t, int32_t> votes;
    for (int32_t y = region.y; y < region.y + region.height; ++y) {
        const uint32_t* row = current.row(y) + region.x;
        if (uniformRow(row, region.width) || rowsEqual(row, shown.row(y) + region.x, region.width))
            continue;
        const auto found = shownRows.find(hashRow(row, region.width));
        if (found != shownRows.end() && found->second != y)
            ++votes[found->second - y];
    }
    const OffsetVote vote = mostVotedOffset(votes);
    const int32_t offset = vote.offset;
    const int32_t best = vote.count;
    if (best * 4 < minimumRows)
        return std::nullopt;

    // The longest run of rows that equal shown's rows offset rows away.
    const RowRun run = longestRun(
        std::max(region.y, region.y - offset),
        std::min(region.y + region.height, region.y + region.height - offset), [&](int32_t y) {
            return rowsEqual(current.row(y) + region.x, shown.row(y + offset) + region.x, region.width);
        });
    const int32_t bestStart = run.start;
    const int32_t bestLength = run.length;
    if (bestLength < minimumRows)
        return std::nullopt;
    return VerticalMove{.area = {.x = region.x, .y = bestStart, .width = region.width, .height = bestLength},
                        .sourceY = bestStart + offset};
}

void applyCopy(PixelFrame& frame, ScreenRect destination, int32_t sourceX, int32_t sourceY) {
    const size_t bytes = static_cast<size_t>(destination.width) * sizeof(uint32_t);
    // Rows are taken in the order that never overwrites a row still to be read.
    if (sourceY >= destination.y) {
        for (int32_t i = 0; i < destination.height; ++i)
            std::memmove(frame.row(destination.y + i) + destination.x, frame.row(sourceY + i) + sourceX,
                         bytes);
    } else {
        for (int32_t i = destination.height - 1; i >= 0; --i)
            std::memmove(frame.row(destination.y + i) + destination.x, frame.row(sourceY + i) + sourceX,
                         bytes);
    }
}

bool UpdateEncoder::encodeChangedArea(const PixelFrame& current, ScreenRect area,
                                      std::vector<uint8_t>& message, uint32_t& count) {
    ColourTable table;
    const int colours = countColours(
        current, area, table, kinds == AreaKinds::WithIndexed ? ColourTable::MAXIMUM : PALETTE_MAXIMUM);
    if (colours == 1) {
        putAreaHeader(message, AreaKind::Solid, area);
        putColour(message, table.colour(0));
        ++count;
        return true;
    }
    const size_t pixels = static_cast<size_t>(area.width) * static_cast<size_t>(area.height);
    if (splitIntoSolids(current, area, std::max(SOLIDS_ALWAYS_TAKEN, pixels / PIXELS_PER_SOLID), solids)) {
        for (const SolidArea& solid : solids) {
            putAreaHeader(message, AreaKind::Solid, solid.area);
            putColour(message, solid.colour);
        }
        count += static_cast<uint32_t>(solids.size());
        return true;
    }
    ++count;
    if (kinds == AreaKinds::Basic)
        return encodeArea(current, area, deflate, message,
                          needsDeflate(current, area) ? AreaChoice::Deflate : AreaChoice::Cheapest);
    const size_t packedIndices =
        static_cast<size_t>((area.width * bitsPerIndex(colours) + 7) / 8) * static_cast<size_t>(area.height);
    if (colours <= PALETTE_MAXIMUM && packedIndices <= PACKED_INDICES_MAXIMUM) {
        uint32_t palette[PALETTE_MAXIMUM];
        for (int i = 0; i < colours; ++i)
            palette[i] = table.colour(i);
        encodePalette(current, area, palette, colours, message);
        return true;
    }
    if (colours <= ColourTable::MAXIMUM)
        return encodeIndexed(current, area, table, deflate, scratch, message);
    return encodeDeflate(current, area, deflate, message);
}

bool UpdateEncoder::sendDifferences(const PixelFrame& current, PixelFrame& shown, ScreenRect region,
                                    std::vector<uint8_t>& message, uint32_t& count) {
    if (static_cast<int64_t>(region.width) * region.height <= SMALL_CHANGE) {
        const ScreenRect part = differingPart(current, shown, region);
        if (part.width > 0 && !encodeChangedArea(current, part, message, count))
            return false;
        copyArea(current, shown, part);
    } else {
        // Tiles that differ, joined into blocks (a run along a row of tiles, as many rows down as
        // differ over the whole run), each sent as the smallest area holding its differences.
        const int32_t columns = (region.width + TILE_SIZE - 1) / TILE_SIZE;
        const int32_t rows = (region.height + TILE_SIZE - 1) / TILE_SIZE;
        std::vector<ScreenRect> parts(static_cast<size_t>(columns) * static_cast<size_t>(rows));
        auto partAt = [&](int32_t row, int32_t column) -> ScreenRect& {
            return parts[static_cast<size_t>(row) * static_cast<size_t>(columns) +
                         static_cast<size_t>(column)];
        };
        for (int32_t row = 0; row < rows; ++row)
            for (int32_t column = 0; column < columns; ++column) {
                const int32_t x = region.x + column * TILE_SIZE;
                const int32_t y = region.y + row * TILE_SIZE;
                partAt(row, column) =
                    differingPart(current, shown,
                                  {.x = x,
                                   .y = y,
                                   .width = std::min(TILE_SIZE, region.x + region.width - x),
                                   .height = std::min(TILE_SIZE, region.y + region.height - y)});
            }
        for (int32_t row = 0; row < rows; ++row)
            for (int32_t column = 0; column < columns; ++column) {
                if (partAt(row, column).width == 0)
                    continue;
                int32_t columnEnd = column + 1;
                while (columnEnd < columns && partAt(row, columnEnd).width > 0)
                    ++columnEnd;
                int32_t rowEnd = row + 1;
                for (; rowEnd < rows; ++rowEnd) {
                    int32_t c = column;
                    while (c < columnEnd && partAt(rowEnd, c).width > 0)
                        ++c;
                    if (c < columnEnd)
                        break;
                }
                ScreenRect block = partAt(row, column);
                blockParts.clear();
                for (int32_t r = row; r < rowEnd; ++r)
                    for (int32_t c = column; c < columnEnd; ++c) {
                        block = unite(block, partAt(r, c));
                        blockParts.push_back(partAt(r, c));
                        partAt(r, c) = {}; // taken
                    }
                // A block of more colours than one area can name goes tile by tile, so that a
                // picture in one corner leaves the rest to the cheaper kinds.
                ColourTable table;
                const int limit = colourLimit();
                if (blockParts.size() > 1 && countColours(current, block, table, limit) > limit) {
                    for (const ScreenRect& part : blockParts)
                        if (!encodeChangedArea(current, part, message, count))
                            return false;
                } else if (!encodeChangedArea(current, block, message, count)) {
                    return false;
                }
                copyArea(current, shown, block);
            }
    }
    return true;
}

std::optional<VerticalMove> UpdateEncoder::moveWholeRows(const PixelFrame& current,
                                                         const RowHashes& currentHashes, PixelFrame& shown,
                                                         RowHashes& shownHashes, int32_t top,
                                                         int32_t bottom) {
    if (bottom - top + 1 < MOVE_MINIMUM_ROWS)
        return std::nullopt;
    auto at = [](int32_t y) { return static_cast<size_t>(y); };
    // A hash that several rows share (a blank line, a rule) says nothing about the offset: it does
    // not vote.
    shownRowOf.clear();
    for (int32_t y = top; y <= bottom; ++y) {
        const auto [found, inserted] = shownRowOf.try_emplace(shownHashes[at(y)], y);
        if (!inserted)
            found->second = -1;
    }
    votes.clear();
    for (int32_t y = top; y <= bottom; ++y) {
        if (rowDiffers[at(y)] != ROW_DIFFERS)
            continue;
        const auto found = shownRowOf.find(currentHashes[at(y)]);
        if (found != shownRowOf.end() && found->second >= 0 && found->second != y)
            ++votes[found->second - y];
    }
    const OffsetVote vote = mostVotedOffset(votes);
    const int32_t offset = vote.offset;
    const int32_t best = vote.count;
    if (best * 4 < MOVE_MINIMUM_ROWS)
        return std::nullopt;

    // The longest run of rows whose hashes equal those of shown's rows offset rows away.
    const RowRun run =
        longestRun(std::max(top, top - offset), std::min(bottom + 1, bottom + 1 - offset),
                   [&](int32_t y) { return currentHashes[at(y)] == shownHashes[at(y + offset)]; });
    const int32_t bestStart = run.start;
    const int32_t bestLength = run.length;
    if (bestLength < MOVE_MINIMUM_ROWS)
        return std::nullopt;

    // Each row is compared before it is moved, in the order that never overwrites a row still to be
    // read; a row that is not equal after all ends the move there, and what was moved is sent.
    const size_t rowBytes = static_cast<size_t>(current.width) * sizeof(uint32_t);
    auto moveRow = [&](int32_t y) {
        if (!rowsEqual(current.row(y), shown.row(y + offset), current.width))
            return false;
        std::memcpy(shown.row(y), current.row(y), rowBytes);
        shownHashes[at(y)] = currentHashes[at(y)];
        rowDiffers[at(y)] = ROW_EQUAL;
        return true;
    };
    ScreenRect moved{.x = 0, .y = bestStart, .width = current.width, .height = 0};
    if (offset > 0) {
        while (moved.height < bestLength && moveRow(bestStart + moved.height))
            ++moved.height;
    } else {
        while (moved.height < bestLength && moveRow(bestStart + bestLength - 1 - moved.height))
            ++moved.height;
        moved.y = bestStart + bestLength - moved.height;
    }
    if (moved.height == 0)
        return std::nullopt;
    return VerticalMove{.area = moved, .sourceY = moved.y + offset};
}

ScreenRect UpdateEncoder::differingBounds(const PixelFrame& current, const PixelFrame& shown, int32_t first,
                                          int32_t last) const {
    int32_t left = current.width;
    int32_t right = 0;
    int32_t top = -1;
    int32_t bottom = -1;
    for (int32_t y = first; y <= last; ++y) {
        const uint8_t state = rowDiffers[static_cast<size_t>(y)];
        if (state == ROW_EQUAL ||
            (state == ROW_UNCOMPARED && rowsEqual(current.row(y), shown.row(y), current.width)))
            continue;
        if (top < 0)
            top = y;
        bottom = y;
        left = std::min(left, firstDifference(current.row(y), shown.row(y), current.width));
        right = std::max(right, lastDifference(current.row(y), shown.row(y), current.width));
    }
    if (top < 0)
        return {};
    return {.x = left, .y = top, .width = right - left + 1, .height = bottom - top + 1};
}

bool UpdateEncoder::build(const PixelFrame& current, PixelFrame& shown, int32_t firstRow, int32_t lastRow,
                          uint32_t sequence, std::vector<uint8_t>& message) {
    hashRows(current, 0, current.height - 1, currentScratch);
    hashRows(shown, 0, shown.height - 1, shownScratch);
    return build(current, currentScratch, shown, shownScratch, firstRow, lastRow, sequence, message);
}

bool UpdateEncoder::build(const PixelFrame& current, const RowHashes& currentHashes, PixelFrame& shown,
                          RowHashes& shownHashes, int32_t firstRow, int32_t lastRow, uint32_t sequence,
                          std::vector<uint8_t>& message) {
    message.clear();
    if (failure || firstRow > lastRow)
        return false;
    const int32_t tileTop = (firstRow / TILE_SIZE) * TILE_SIZE;
    const int32_t tileEnd = std::min(current.height, lastRow + 1);
    auto at = [](int32_t y) { return static_cast<size_t>(y); };

    // The band of rows that differ. Rows of different hashes do. Rows of equal hashes outside the
    // first and last of those are compared now; inside, later, where no move compares them first
    // (a scroll moves most of them).
    rowDiffers.assign(at(current.height), ROW_EQUAL);
    int32_t top = -1;
    int32_t bottom = -1;
    for (int32_t y = tileTop; y < tileEnd; ++y)
        if (currentHashes[at(y)] != shownHashes[at(y)]) {
            rowDiffers[at(y)] = ROW_DIFFERS;
            top = top < 0 ? y : top;
            bottom = y;
        }
    for (int32_t y = tileTop; y < tileEnd; ++y) {
        if (rowDiffers[at(y)] == ROW_DIFFERS)
            continue;
        if (top >= 0 && y > top && y < bottom) {
            rowDiffers[at(y)] = ROW_UNCOMPARED;
        } else if (!rowsEqual(current.row(y), shown.row(y), current.width)) {
            rowDiffers[at(y)] = ROW_DIFFERS;
            top = top < 0 ? y : std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (top < 0)
        return false;

    putByte(message, MESSAGE_SCREEN_UPDATE);
    putWord(message, sequence);
    const size_t countAt = message.size();
    putShort(message, 0);
    uint32_t count = 0;

    // Scrolling across the whole width is found by the rows' hashes alone; a move inside narrower
    // bounds (a window's) by hashing the rows inside them.
    ScreenRect regions[2] = {};
    if (std::optional<VerticalMove> move =
            moveWholeRows(current, currentHashes, shown, shownHashes, top, bottom)) {
        encodeCopy(move->area, 0, move->sourceY, message);
        ++count;
        regions[0] = differingBounds(current, shown, top, move->area.y - 1);
        regions[1] = differingBounds(current, shown, move->area.y + move->area.height, bottom);
    } else {
        const ScreenRect bounds = differingBounds(current, shown, top, bottom);
        move = bounds.width < current.width ? findVerticalMove(shown, current, bounds) : std::nullopt;
        if (move) {
            encodeCopy(move->area, move->area.x, move->sourceY, message);
            applyCopy(shown, move->area, move->area.x, move->sourceY);
            ++count;
        }
        // The moved rows equal the screen now across the whole width of the bounds: only the rows
        // above and below them are left to compare.
        regions[0] = move ? ScreenRect{.x = bounds.x,
                                       .y = bounds.y,
                                       .width = bounds.width,
                                       .height = move->area.y - bounds.y}
                          : bounds;
        if (move)
            regions[1] = {.x = bounds.x,
                          .y = move->area.y + move->area.height,
                          .width = bounds.width,
                          .height = bounds.y + bounds.height - move->area.y - move->area.height};
    }
    for (const ScreenRect& region : regions)
        if (region.height > 0 && region.width > 0 &&
            !sendDifferences(current, shown, region, message, count)) {
            failure = true;
            message.clear();
            return false;
        }
    // Every row of the band now equals the screen's.
    std::copy(currentHashes.begin() + tileTop, currentHashes.begin() + tileEnd,
              shownHashes.begin() + tileTop);
    message[countAt] = static_cast<uint8_t>(count);
    message[countAt + 1] = static_cast<uint8_t>(count >> 8);
    return true;
}
