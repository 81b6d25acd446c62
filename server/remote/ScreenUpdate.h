// Screen updates of the screen channel: what changed between the viewer's picture and the screen,
// each area sent the cheapest way, and the messages that carry them.
#pragma once

#include "platform/DeflateStream.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

// A picture as the viewer holds it: 0x00RRGGBB words, rows top-down.
struct PixelFrame {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;

    void resize(int32_t newWidth, int32_t newHeight) {
        width = newWidth;
        height = newHeight;
        pixels.assign(static_cast<size_t>(newWidth) * static_cast<size_t>(newHeight), 0);
    }
    uint32_t* row(int32_t y) { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width); }
    const uint32_t* row(int32_t y) const {
        return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    }
};

// Hashes of a picture's whole rows, one a row, kept beside the picture by whoever writes its rows:
// rows of different hashes differ; rows of equal hashes are compared before anything takes them as
// equal.
using RowHashes = std::vector<uint64_t>;

uint64_t hashRow(const uint32_t* pixels, int32_t count);
// Sizes hashes to frame's height and sets those of rows firstRow..lastRow.
void hashRows(const PixelFrame& frame, int32_t firstRow, int32_t lastRow, RowHashes& hashes);

struct ScreenRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Message types, server to viewer (the first byte of each binary message). Numbers are
// little-endian.
inline constexpr uint8_t MESSAGE_SCREEN_FORMAT = 1; // u16 width, u16 height; pixels are R, G, B bytes
inline constexpr uint8_t MESSAGE_SCREEN_UPDATE = 2; // u32 sequence, u16 count, then count areas

// How one area of an update is drawn. Each area: u8 kind, u16 x, y, width, height, then:
enum class AreaKind : uint8_t {
    Solid = 1,   // R, G, B
    Palette = 2, // u8 colours (2..16), their R, G, B, then rows of packed indices (1, 2 or 4 bits,
                 // first pixel in the high bits), each row ending on a whole byte
    Deflate = 3, // u32 length, then that many bytes of the session's one zlib stream, which inflate
                 // to width x height x (R, G, B)
    Copy = 4,    // u16 source x, source y: the area is copied from elsewhere on the viewer's picture
    Indexed = 5, // u8 colours less one (1..255), their R, G, B, u32 length, then that many bytes of
                 // the session's zlib stream, which inflate to rows of indices packed as in a palette
                 // area up to 16 colours (1, 2 or 4 bits), of one byte each beyond
};

// The kinds of area a viewer draws: the first four, or (a viewer that asked for them) indexed ones
// too.
enum class AreaKinds { Basic, WithIndexed };

struct SolidArea {
    ScreenRect area;
    uint32_t colour = 0;
};

inline constexpr int32_t TILE_SIZE = 64;
inline constexpr int32_t PALETTE_MAXIMUM = 16;

// Appends the record for area of frame to out: the cheapest of solid, palette and deflate, or
// deflate whatever the area holds. False when the deflate stream failed.
enum class AreaChoice { Cheapest, Deflate };
bool encodeArea(const PixelFrame& frame, ScreenRect area, platform::DeflateStream& deflate,
                std::vector<uint8_t>& out, AreaChoice choice = AreaChoice::Cheapest);

// Appends a copy record.
void encodeCopy(ScreenRect destination, int32_t sourceX, int32_t sourceY, std::vector<uint8_t>& out);

// A vertical move found by row hashes: area (in the screen) now shows what shown had sourceY - area.y
// rows lower (scrolling).
struct VerticalMove {
    ScreenRect area;
    int32_t sourceY = 0;
};

// Looks inside region for a band of rows of current that equals a band of shown moved up or
// down, as scrolling or a moved window leaves; the longest one of the most common offset, when at
// least minimumRows long.
inline constexpr int32_t MOVE_MINIMUM_ROWS = 16;
std::optional<VerticalMove> findVerticalMove(const PixelFrame& shown, const PixelFrame& current,
                                             ScreenRect region, int32_t minimumRows = MOVE_MINIMUM_ROWS);

// Moves rows inside frame as a copy record does on the viewer.
void applyCopy(PixelFrame& frame, ScreenRect destination, int32_t sourceX, int32_t sourceY);

// Builds update messages for one viewer: everything of current that differs from shown (the
// viewer's picture) inside the rows [firstRow, lastRow], after which shown equals current there.
class UpdateEncoder {
  public:
    explicit UpdateEncoder(AreaKinds viewerKinds = AreaKinds::Basic) : kinds(viewerKinds) {}

    // False when nothing differs (message is then empty) or encoding failed.
    bool build(const PixelFrame& current, PixelFrame& shown, int32_t firstRow, int32_t lastRow,
               uint32_t sequence, std::vector<uint8_t>& message);
    // The same with the row hashes of both pictures: currentHashes describe current's rows, and
    // shownHashes shown's, which build keeps true as it changes shown (a viewer keeps them between
    // updates, so that only the rows that changed are hashed again).
    bool build(const PixelFrame& current, const RowHashes& currentHashes, PixelFrame& shown,
               RowHashes& shownHashes, int32_t firstRow, int32_t lastRow, uint32_t sequence,
               std::vector<uint8_t>& message);
    bool failed() const { return failure; }

  private:
    // Looks among the differing rows top..bottom for whole rows of current that shown holds moved
    // up or down (scrolling that spans the screen's width), by their hashes, and moves them in shown
    // once compared. The move, when one of at least MOVE_MINIMUM_ROWS rows was found.
    std::optional<VerticalMove> moveWholeRows(const PixelFrame& current, const RowHashes& currentHashes,
                                              PixelFrame& shown, RowHashes& shownHashes, int32_t top,
                                              int32_t bottom);
    // The columns and rows of the differing rows among first..last (empty width when none).
    ScreenRect differingBounds(const PixelFrame& current, const PixelFrame& shown, int32_t first,
                               int32_t last) const;

    // Appends the records of one changed area of current (count says how many); false when the
    // deflate stream failed.
    bool encodeChangedArea(const PixelFrame& current, ScreenRect area, std::vector<uint8_t>& message,
                           uint32_t& count);

    // Appends the records of everything of current that differs from shown inside region, after
    // which shown equals current there; false when the deflate stream failed.
    bool sendDifferences(const PixelFrame& current, PixelFrame& shown, ScreenRect region,
                         std::vector<uint8_t>& message, uint32_t& count);
    // The most colours one area of the viewer's kinds names.
    int colourLimit() const { return kinds == AreaKinds::WithIndexed ? 256 : PALETTE_MAXIMUM; }

    AreaKinds kinds;
    platform::DeflateStream deflate;
    std::vector<ScreenRect> blockParts; // the differing parts of the tiles of one block
    std::vector<SolidArea> solids;      // kept between updates: no allocation per area
    std::vector<uint8_t> scratch;
    std::vector<uint8_t> rowDiffers;                  // what the update being built knows of each row
    std::unordered_map<uint64_t, int32_t> shownRowOf; // a hash's row in shown, -1 when several
    std::unordered_map<int32_t, int32_t> votes;       // rows that found their match at each offset
    RowHashes currentScratch;                         // for callers that keep no hashes
    RowHashes shownScratch;
    bool failure = false;
};
