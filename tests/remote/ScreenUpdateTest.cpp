// Tests of the screen channel's updates: each kind of area decodes to the exact pixels, the copy
// finder on a scrolled screen, and whole updates that bring the viewer's picture to the screen.
#include "server/remote/ScreenUpdate.h"

#include "server/remote/SolidAreas.h"

#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string_view>
#include <vector>
#include <zlib.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Reads a 16-bit little-endian value: bytes 0x34, 0x12 give 0x1234.
uint32_t loadShort(const uint8_t* at) {
    return at[0] | (static_cast<uint32_t>(at[1]) << 8);
}

// Reads a 32-bit little-endian value as two shorts, the low one first.
uint32_t loadWord(const uint8_t* at) {
    return loadShort(at) | (loadShort(at + 2) << 16);
}

// The viewer's side, written from the message layout: applies records to a picture.
class Viewer {
  public:
    // The one inflate stream lives as long as the viewer. Every Indexed and Deflate record is
    // inflated through it, in order, so records must be applied in the order they were encoded.
    Viewer(int32_t width, int32_t height) {
        picture.resize(width, height);
        inflateInit(&stream);
    }
    // Releases the inflate stream's state.
    ~Viewer() { inflateEnd(&stream); }

    // Applies count records from at; the kinds met are counted. False on a malformed record.
    bool applyRecords(const uint8_t* at, const uint8_t* end, uint32_t count) {
        for (uint32_t n = 0; n < count; ++n) {
            // Each record starts with a 9-byte header: the kind byte, then x, y, width and height
            // as little-endian shorts. Fewer than 9 bytes left means a truncated record.
            if (end - at < 9)
                return false;
            const auto kind = static_cast<AreaKind>(at[0]);
            const int32_t x = static_cast<int32_t>(loadShort(at + 1));
            const int32_t y = static_cast<int32_t>(loadShort(at + 3));
            const int32_t w = static_cast<int32_t>(loadShort(at + 5));
            const int32_t h = static_cast<int32_t>(loadShort(at + 7));
            at += 9;
            // Counts accumulate over every call to applyRecords and applyUpdate, so the tests can
            // check which kinds the encoder chose across a whole session.
            ++kinds[static_cast<int>(kind)];
            switch (kind) {
            case AreaKind::Solid: {
                // Three colour bytes, most significant first: 0x40, 0x80, 0xFF make 0x4080FF.
                const uint32_t colour = (static_cast<uint32_t>(at[0]) << 16) | (at[1] << 8) | at[2];
                at += 3;
                for (int32_t j = 0; j < h; ++j)
                    for (int32_t i = 0; i < w; ++i)
                        picture.row(y + j)[x + i] = colour;
                break;
            }
            case AreaKind::Palette: {
                // A palette record holds a count byte, then that many 3-byte colours, then the
                // packed indices.
                const int colours = at[0];
                std::vector<uint32_t> palette;
                for (int i = 0; i < colours; ++i)
                    palette.push_back((static_cast<uint32_t>(at[1 + 3 * i]) << 16) | (at[2 + 3 * i] << 8) |
                                      at[3 + 3 * i]);
                at += 1 + 3 * colours;
                // Index width follows the colour count: 2 colours take 1 bit, 3 or 4 take 2, and
                // more take 4. Each row is padded to whole bytes, so a 13-wide row at 2 bits is 26
                // bits, or 4 bytes.
                const int bits = colours <= 2 ? 1 : colours <= 4 ? 2 : 4;
                const int32_t rowBytes = (w * bits + 7) / 8;
                for (int32_t j = 0; j < h; ++j, at += rowBytes)
                    for (int32_t i = 0; i < w; ++i) {
                        const int bit = i * bits;
                        // Indices are packed from the high bits down. With 2 bits, pixel 5 sits at
                        // bit 10: byte 1, shifted right by 8 - 2 - 2 = 4.
                        const int index = (at[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
                        picture.row(y + j)[x + i] = palette[static_cast<size_t>(index)];
                    }
                break;
            }
            case AreaKind::Indexed: {
                // The count byte holds colours minus one, so 256 colours fit in one byte.
                const int colours = at[0] + 1;
                std::vector<uint32_t> palette;
                for (int i = 0; i < colours; ++i)
                    palette.push_back((static_cast<uint32_t>(at[1 + 3 * i]) << 16) | (at[2 + 3 * i] << 8) |
                                      at[3 + 3 * i]);
                at += 1 + 3 * colours;
                // A 4-byte little-endian length comes next, giving the size of the compressed
                // index data.
                const uint32_t length = loadWord(at);
                at += 4;
                // Packed as in a palette area up to 16 colours, one byte an index beyond.
                const int bits = colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
                const int32_t rowBytes = (w * bits + 7) / 8;
                // The inflated indices must fill exactly height rows of rowBytes bytes. If they
                // fall short or run over, the record is rejected.
                Bytes indices(static_cast<size_t>(rowBytes) * static_cast<size_t>(h));
                if (!inflateExactly(at, length, indices))
                    return false;
                at += length;
                for (int32_t j = 0; j < h; ++j)
                    for (int32_t i = 0; i < w; ++i) {
                        const int bit = i * bits;
                        const int index =
                            (indices[static_cast<size_t>(j * rowBytes + bit / 8)] >> (8 - bits - bit % 8)) &
                            ((1 << bits) - 1);
                        // With 2- or 4-bit packing, a count that is not a power of two leaves
                        // unused index values. An index past the palette makes the record
                        // malformed.
                        if (index >= colours)
                            return false;
                        picture.row(y + j)[x + i] = palette[static_cast<size_t>(index)];
                    }
                break;
            }
            case AreaKind::Deflate: {
                const uint32_t length = loadWord(at);
                at += 4;
                // The inflated data is 3 bytes a pixel, row by row, in the same byte order as a
                // solid colour.
                Bytes raw(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
                if (!inflateExactly(at, length, raw))
                    return false;
                at += length;
                for (int32_t j = 0; j < h; ++j)
                    for (int32_t i = 0; i < w; ++i) {
                        const uint8_t* p = raw.data() + (static_cast<size_t>(j) * w + i) * 3;
                        picture.row(y + j)[x + i] = (static_cast<uint32_t>(p[0]) << 16) | (p[1] << 8) | p[2];
                    }
                break;
            }
            case AreaKind::Copy:
                // The header's rectangle is passed as the copy's area. The 4 bytes after the
                // header hold two shorts that are passed on to applyCopy with it.
                applyCopy(picture, {.x = x, .y = y, .width = w, .height = h},
                          static_cast<int32_t>(loadShort(at)), static_cast<int32_t>(loadShort(at + 2)));
                at += 4;
                break;
            default:
                return false;
            }
        }
        // The records must use up the buffer exactly, so trailing bytes also count as malformed.
        return at == end;
    }

    // Inflates length bytes from at, with the session's one stream, into exactly out's size.
    bool inflateExactly(const uint8_t* at, uint32_t length, Bytes& out) {
        // zlib's input pointer is non-const, hence the cast. Z_SYNC_FLUSH lets each record's data
        // be inflated on its own while the stream keeps its history for the next record.
        stream.next_in = const_cast<uint8_t*>(at);
        stream.avail_in = length;
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        const int result = inflate(&stream, Z_SYNC_FLUSH);
        // Z_BUF_ERROR is accepted because zlib returns it when no progress is possible, for
        // example once out is already full. Success still needs every input byte consumed and out
        // filled exactly.
        return (result == Z_OK || result == Z_BUF_ERROR) && stream.avail_out == 0 && stream.avail_in == 0;
    }

    // A message has a 7-byte header: byte 0 is the message type and the short at offset 5 is the
    // record count. The records follow the header and run to the end of the message.
    bool applyUpdate(const Bytes& message) {
        if (message.size() < 7 || message[0] != MESSAGE_SCREEN_UPDATE)
            return false;
        return applyRecords(message.data() + 7, message.data() + message.size(),
                            loadShort(message.data() + 5));
    }

    PixelFrame picture;
    // One counter for each AreaKind value, indexed by the kind byte.
    int kinds[6] = {};
    z_stream stream{};
};

// The same seed always gives the same frame. Pixels are masked to 24 bits so that each fits the 3
// bytes a record carries.
PixelFrame randomFrame(int32_t width, int32_t height, uint32_t seed) {
    PixelFrame frame;
    frame.resize(width, height);
    std::mt19937 random(seed);
    for (uint32_t& pixel : frame.pixels)
        pixel = random() & 0xFFFFFF;
    return frame;
}

struct AreaCase {
    const char* name;
    int colours; // 0: every pixel random
    AreaKind kind;
};

// Each case fills an area with a given number of colours and expects the encoder to pick a given
// kind for it. The record it produces must then decode to exactly the frame's pixels.
TEST(ScreenUpdateArea, EachKindDecodesToTheExactPixels) {
    const AreaCase cases[] = {
        {.name = "one colour", .colours = 1, .kind = AreaKind::Solid},
        {.name = "two colours", .colours = 2, .kind = AreaKind::Palette},
        {.name = "three colours", .colours = 3, .kind = AreaKind::Palette},
        {.name = "five colours", .colours = 5, .kind = AreaKind::Palette},
        {.name = "sixteen colours", .colours = 16, .kind = AreaKind::Palette},
        {.name = "seventeen colours", .colours = 17, .kind = AreaKind::Deflate},
        {.name = "random pixels", .colours = 0, .kind = AreaKind::Deflate},
    };
    // Widths that end rows inside a byte, and areas away from the origin.
    const ScreenRect areas[] = {{.x = 0, .y = 0, .width = 64, .height = 64},
                                {.x = 3, .y = 5, .width = 13, .height = 7},
                                {.x = 50, .y = 1, .width = 1, .height = 9}};
    for (const auto& testCase : cases) {
        for (const ScreenRect& area : areas) {
            SCOPED_TRACE(testCase.name);
            SCOPED_TRACE(area.width);
            // The same random background is used for every case, so only the area's pixels differ
            // between runs.
            PixelFrame frame = randomFrame(80, 70, 7);
            std::mt19937 random(static_cast<uint32_t>(testCase.colours));
            std::vector<uint32_t> palette;
            for (int i = 0; i < testCase.colours; ++i)
                palette.push_back(0x010203u * static_cast<uint32_t>(i + 1) + 0x400000u);
            if (testCase.colours > 0)
                for (int32_t y = area.y; y < area.y + area.height; ++y)
                    for (int32_t x = area.x; x < area.x + area.width; ++x) {
                        // Every colour appears at least once when there is room for all.
                        const size_t index = static_cast<size_t>((y - area.y) * area.width + (x - area.x));
                        // The first pixels of the area take each palette entry in turn, and the
                        // rest are drawn at random. A 13×7 area has 91 pixels, so all 16 colours
                        // appear at least once.
                        frame.row(y)[x] = palette[index < palette.size() ? index : random() % palette.size()];
                    }
            // An area too small to hold the colours (or, random, more than a palette) is another case.
            const int32_t pixels = area.width * area.height;
            // A 1×9 area has 9 pixels, which cannot hold 16 colours. A random area small enough
            // for a palette may legitimately be encoded another way. Both are skipped.
            if (pixels < testCase.colours || (testCase.colours == 0 && pixels <= PALETTE_MAXIMUM))
                continue;
            // A fresh deflate stream and a fresh viewer are made together, so the encoder's stream
            // and the viewer's inflate stream start paired.
            platform::DeflateStream deflate;
            Bytes record;
            ASSERT_TRUE(encodeArea(frame, area, deflate, record));
            ASSERT_FALSE(record.empty());
            EXPECT_EQ(record[0], static_cast<uint8_t>(testCase.kind));
            Viewer viewer(80, 70);
            // Exactly one record is expected, and it must use up every byte of the output.
            ASSERT_TRUE(viewer.applyRecords(record.data(), record.data() + record.size(), 1));
            for (int32_t y = area.y; y < area.y + area.height; ++y)
                for (int32_t x = area.x; x < area.x + area.width; ++x)
                    ASSERT_EQ(viewer.picture.row(y)[x], frame.row(y)[x]) << x << "," << y;
        }
    }
}

// Three full-screen random frames are encoded through one deflate stream and decoded through one
// inflate stream. The viewer keeps its stream state across records, so this passes only if the
// encoder does the same.
TEST(ScreenUpdateArea, OneDeflateStreamServesTheWholeSession) {
    platform::DeflateStream deflate;
    Viewer viewer(64, 64);
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        const PixelFrame frame = randomFrame(64, 64, seed);
        Bytes record;
        ASSERT_TRUE(encodeArea(frame, {.x = 0, .y = 0, .width = 64, .height = 64}, deflate, record));
        ASSERT_TRUE(viewer.applyRecords(record.data(), record.data() + record.size(), 1));
        EXPECT_EQ(viewer.picture.pixels, frame.pixels) << "update " << seed;
    }
}

// Text-like rows: short runs of two colours that differ from row to row.
PixelFrame textScreen(int32_t width, int32_t height, uint32_t seed) {
    // About one pixel in five is black and the rest are white. Different seeds give rows that are
    // unrelated to each other.
    PixelFrame frame;
    frame.resize(width, height);
    std::mt19937 random(seed);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            frame.row(y)[x] = (random() % 5 == 0) ? 0x000000 : 0xFFFFFF;
    return frame;
}

TEST(ScreenUpdateCopy, FinderSeesAScrolledScreen) {
    struct ScrollCase {
        const char* name;
        int32_t lines; // positive: content moves up
    };
    const ScrollCase cases[] = {{.name = "up 37 lines", .lines = 37},
                                {.name = "down 20 lines", .lines = -20}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const PixelFrame before = textScreen(200, 300, 3);
        PixelFrame after = textScreen(200, 300, 4); // the new lines scrolled in
        for (int32_t y = 0; y < 300; ++y) {
            // With a positive shift, row y takes the old row y + lines. For 37, the new row 0 is
            // the old row 37, and rows 263 to 299 keep the seed-4 content as newly scrolled-in
            // lines.
            const int32_t from = y + testCase.lines;
            if (from >= 0 && from < 300)
                std::copy(before.row(from), before.row(from) + 200, after.row(y));
        }
        const auto move = findVerticalMove(before, after, {.x = 0, .y = 0, .width = 200, .height = 300});
        ASSERT_TRUE(move.has_value());
        // The source lies lines rows below the destination. The moved band is what remains of the
        // screen: 300 - 37 = 263 rows.
        EXPECT_EQ(move->sourceY - move->area.y, testCase.lines);
        EXPECT_EQ(move->area.height, 300 - std::abs(testCase.lines));

        // The whole update: a copy and the new lines, far fewer bytes than the screen.
        PixelFrame shown = before;
        UpdateEncoder encoder;
        Bytes message;
        // The arguments are the first and last rows, inclusive, so 0 to 299 covers the whole
        // screen, followed by the sequence number 9.
        ASSERT_TRUE(encoder.build(after, shown, 0, 299, 9, message));
        EXPECT_EQ(shown.pixels, after.pixels);
        Viewer viewer(200, 300);
        viewer.picture = before;
        ASSERT_TRUE(viewer.applyUpdate(message));
        EXPECT_EQ(viewer.picture.pixels, after.pixels);
        EXPECT_EQ(viewer.kinds[static_cast<int>(AreaKind::Copy)], 1);
        // The limit is 15000 bytes. Raw pixels at 3 bytes each would take 180000.
        EXPECT_LT(message.size(), 200u * 300u / 4u) << "the scrolled lines were sent again";
    }
}

// Two unrelated text screens share no run of rows, so no move may be reported between them.
TEST(ScreenUpdateCopy, NoMoveOnUnrelatedChanges) {
    const PixelFrame before = textScreen(100, 100, 5);
    const PixelFrame after = textScreen(100, 100, 6);
    EXPECT_FALSE(findVerticalMove(before, after, {.x = 0, .y = 0, .width = 100, .height = 100}).has_value());
}

TEST(ScreenUpdateEncoder, UpdatesBringTheViewerToTheScreen) {
    PixelFrame screen = randomFrame(150, 130, 1);
    PixelFrame shown;
    shown.resize(150, 130);
    Viewer viewer(150, 130);
    UpdateEncoder encoder;
    Bytes message;
    // The first update must send the whole screen.
    ASSERT_TRUE(encoder.build(screen, shown, 0, 129, 0, message));
    ASSERT_TRUE(viewer.applyUpdate(message));
    EXPECT_EQ(viewer.picture.pixels, screen.pixels);
    // Bytes 1 to 4 of the message equal 0 here, the sequence number given to this build.
    EXPECT_EQ(loadWord(message.data() + 1), 0u);

    // When the screen already matches shown, build returns false and leaves the message empty.
    EXPECT_FALSE(encoder.build(screen, shown, 0, 129, 1, message)) << "nothing differs";
    EXPECT_TRUE(message.empty());

    // A cursor-sized box: one small area, not its whole tile.
    for (int32_t y = 70; y < 86; ++y)
        for (int32_t x = 100; x < 110; ++x)
            screen.row(y)[x] = 0x00FF00;
    // The band passed is rows 70 to 85, which are exactly the rows the 10×16 box covers.
    ASSERT_TRUE(encoder.build(screen, shown, 70, 85, 1, message));
    ASSERT_TRUE(viewer.applyUpdate(message));
    EXPECT_EQ(viewer.picture.pixels, screen.pixels);
    EXPECT_EQ(viewer.kinds[static_cast<int>(AreaKind::Solid)], 1);
    // Seven header bytes plus one solid record: 9 bytes of record header and 3 bytes of colour.
    EXPECT_LE(message.size(), 7u + 12u);
}

PixelFrame solidFrame(int32_t width, int32_t height, uint32_t colour) {
    PixelFrame frame;
    frame.resize(width, height);
    std::fill(frame.pixels.begin(), frame.pixels.end(), colour);
    return frame;
}

// Does not clip, so the area must lie inside the frame.
void fillRect(PixelFrame& frame, ScreenRect area, uint32_t colour) {
    for (int32_t y = area.y; y < area.y + area.height; ++y)
        std::fill(frame.row(y) + area.x, frame.row(y) + area.x + area.width, colour);
}

// splitIntoSolids must cover the area with one-colour rectangles, using no more than the budget
// allows. It reports whether the area fits in that budget.
TEST(ScreenUpdateSolids, SplitCoversTheAreaWithOneColourEach) {
    struct SplitCase {
        const char* name;
        PixelFrame frame;
        size_t budget;
        bool fits;
        size_t rectangles; // when it fits
    };
    // Four bands of 24 rows each. The band colours are 0x102030 times the band's top row, so the
    // top band matches the black background.
    PixelFrame stripes = solidFrame(90, 96, 0);
    for (int32_t top = 0; top < 96; top += 24)
        fillRect(stripes, {.x = 0, .y = top, .width = 90, .height = 24},
                 0x102030u * static_cast<uint32_t>(top));
    PixelFrame box = solidFrame(90, 96, 0x004080);
    // Splitting the background around the box gives the box plus one rectangle on each side of it:
    // 5 rectangles in all.
    fillRect(box, {.x = 9, .y = 5, .width = 32, .height = 32}, 0xFFFF00);
    SplitCase cases[] = {
        {.name = "one colour", .frame = solidFrame(90, 96, 7), .budget = 1, .fits = true, .rectangles = 1},
        {.name = "stripes", .frame = stripes, .budget = 4, .fits = true, .rectangles = 4},
        {.name = "box on a background", .frame = box, .budget = 8, .fits = true, .rectangles = 5},
        {.name = "text-like rows", .frame = textScreen(90, 96, 2), .budget = 200, .fits = false},
        {.name = "random pixels", .frame = randomFrame(90, 96, 3), .budget = 200, .fits = false},
    };
    for (auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        for (const ScreenRect area : {ScreenRect{.x = 0, .y = 0, .width = 90, .height = 96},
                                      ScreenRect{.x = 3, .y = 2, .width = 40, .height = 37}}) {
            std::vector<SolidArea> solids;
            const bool fits = splitIntoSolids(testCase.frame, area, testCase.budget, solids);
            ASSERT_EQ(fits, testCase.fits) << solids.size() << " rectangles";
            // The rectangle count must stay within the budget even when the split fails.
            EXPECT_LE(solids.size(), testCase.budget);
            if (!fits)
                continue;
            // Only the full area is checked for an exact rectangle count. The smaller area only
            // has to be covered correctly.
            if (area.width == 90) {
                EXPECT_EQ(solids.size(), testCase.rectangles);
            }
            // Every pixel of the area lies in exactly one rectangle, of its own colour.
            std::vector<int> covered(static_cast<size_t>(90 * 96), 0);
            for (const SolidArea& solid : solids)
                for (int32_t y = solid.area.y; y < solid.area.y + solid.area.height; ++y)
                    for (int32_t x = solid.area.x; x < solid.area.x + solid.area.width; ++x) {
                        ASSERT_EQ(testCase.frame.row(y)[x], solid.colour) << x << "," << y;
                        ++covered[static_cast<size_t>(y * 90 + x)];
                    }
            for (int32_t y = 0; y < 96; ++y)
                for (int32_t x = 0; x < 90; ++x) {
                    const bool inside =
                        x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
                    ASSERT_EQ(covered[static_cast<size_t>(y * 90 + x)], inside ? 1 : 0) << x << "," << y;
                }
        }
    }
}

// A text line of a few colours that repeats along the row, as a terminal or an editor draws it.
void drawTextLine(PixelFrame& frame, ScreenRect line, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> glyphs(static_cast<size_t>(6 * line.height));
    for (uint32_t& pixel : glyphs)
        pixel = random() % 3 == 0 ? 0x000000 : 0xFFFFFF;
    for (int32_t y = 0; y < line.height; ++y)
        for (int32_t x = 0; x < line.width; ++x)
            frame.row(line.y + y)[line.x + x] = glyphs[static_cast<size_t>(y * 6 + (x * 7 / 3) % 6)];
}

// The encoder is allowed to use Indexed areas. Each case draws three steps and checks exact pixels
// at every step, plus a byte limit from the second step on.
TEST(ScreenUpdateEncoder, IndexedViewerGetsTheExactPixelsInFewBytes) {
    struct EncoderCase {
        const char* name;
        void (*draw)(PixelFrame& frame, int step);
        AreaKind expected;   // a kind the updates use
        size_t maximumBytes; // of the update after the first step
    };
    const EncoderCase cases[] = {
        {.name = "box moving",
         .draw =
             [](PixelFrame& frame, int step) {
                 fillRect(frame, {.x = 0, .y = 0, .width = 640, .height = 400}, 0x004080);
                 // The box moves 9 columns right and 5 rows down each step. Its update is limited
                 // to a header and three solid records.
                 fillRect(frame, {.x = 60 + 9 * step, .y = 50 + 5 * step, .width = 32, .height = 32},
                          0xFFFF00);
             },
         .expected = AreaKind::Solid,
         .maximumBytes = 7 + 3 * 12},
        {.name = "stripes repainted",
         .draw =
             [](PixelFrame& frame, int step) {
                 for (int32_t top = 0; top < 400; top += 24)
                     fillRect(frame, {.x = 0, .y = top, .width = 640, .height = std::min(24, 400 - top)},
                              static_cast<uint32_t>(top * 3 + step * 40) & 0xFF);
             },
         .expected = AreaKind::Solid,
         .maximumBytes = 7 + 17 * 12},
        {.name = "text lines",
         .draw =
             [](PixelFrame& frame, int step) {
                 // Twenty 14-row text lines on a background give three colours. The limit is 12800
                 // bytes, a twentieth of the pixel count.
                 fillRect(frame, {.x = 0, .y = 0, .width = 640, .height = 400}, 0x282828);
                 for (int32_t line = 0; line < 20; ++line)
                     drawTextLine(frame, {.x = 8, .y = 8 + 14 * line, .width = 620, .height = 14},
                                  static_cast<uint32_t>(line + step));
             },
         .expected = AreaKind::Indexed,
         .maximumBytes = 640 * 400 / 20},
        {.name = "two hundred colours",
         .draw =
             [](PixelFrame& frame, int step) {
                 std::mt19937 random(static_cast<uint32_t>(step));
                 for (uint32_t& pixel : frame.pixels)
                     pixel = (random() % 200) * 0x010101u;
             },
         .expected = AreaKind::Indexed,
         .maximumBytes = 640 * 400},
        {.name = "photo-like",
         .draw =
             [](PixelFrame& frame, int step) {
                 std::mt19937 random(static_cast<uint32_t>(step));
                 // Full 24-bit random pixels leave only Deflate. The limit allows 4 bytes a pixel.
                 for (uint32_t& pixel : frame.pixels)
                     pixel = random() & 0xFFFFFF;
             },
         .expected = AreaKind::Deflate,
         .maximumBytes = 640 * 400 * 4},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        PixelFrame screen = solidFrame(640, 400, 0);
        PixelFrame shown = solidFrame(640, 400, 0);
        Viewer viewer(640, 400);
        UpdateEncoder encoder(AreaKinds::WithIndexed);
        Bytes message;
        for (int step = 0; step < 3; ++step) {
            testCase.draw(screen, step);
            ASSERT_TRUE(encoder.build(screen, shown, 0, 399, static_cast<uint32_t>(step), message));
            ASSERT_TRUE(viewer.applyUpdate(message)) << "step " << step;
            ASSERT_EQ(viewer.picture.pixels, screen.pixels) << "step " << step;
            ASSERT_EQ(shown.pixels, screen.pixels) << "step " << step;
            if (step > 0) {
                EXPECT_LE(message.size(), testCase.maximumBytes) << "step " << step;
            }
        }
        EXPECT_GT(viewer.kinds[static_cast<int>(testCase.expected)], 0);
        // Indexed areas must appear exactly in the cases where they are the expected kind.
        EXPECT_EQ(viewer.kinds[static_cast<int>(AreaKind::Indexed)] > 0,
                  testCase.expected == AreaKind::Indexed)
            << "indexed areas only where fewer than 257 colours are not one";
    }
}

// An encoder built without arguments must send text through other kinds, never Indexed.
TEST(ScreenUpdateEncoder, BasicViewerNeverGetsIndexedAreas) {
    PixelFrame screen = solidFrame(300, 200, 0x282828);
    PixelFrame shown = solidFrame(300, 200, 0);
    for (int32_t line = 0; line < 10; ++line)
        drawTextLine(screen, {.x = 4, .y = 4 + 14 * line, .width = 290, .height = 14},
                     static_cast<uint32_t>(line));
    UpdateEncoder encoder;
    Bytes message;
    Viewer viewer(300, 200);
    ASSERT_TRUE(encoder.build(screen, shown, 0, 199, 0, message));
    ASSERT_TRUE(viewer.applyUpdate(message));
    EXPECT_EQ(viewer.picture.pixels, screen.pixels);
    EXPECT_EQ(viewer.kinds[static_cast<int>(AreaKind::Indexed)], 0);
}

// Forty text lines from row 8 end at row 567. Each step moves them up one line, and a new line is
// drawn at row 554.
TEST(ScreenUpdateEncoder, ScrolledTextIsACopyAndOneNewLine) {
    PixelFrame screen = solidFrame(800, 600, 0x282828);
    for (int32_t line = 0; line < 40; ++line)
        drawTextLine(screen, {.x = 8, .y = 8 + 14 * line, .width = 784, .height = 14},
                     static_cast<uint32_t>(line));
    PixelFrame shown = screen;
    Viewer viewer(800, 600);
    viewer.picture = screen;
    UpdateEncoder encoder(AreaKinds::WithIndexed);
    Bytes message;
    for (int step = 0; step < 3; ++step) {
        // Up by one line; a new line at the bottom.
        for (int32_t y = 8; y < 8 + 39 * 14; ++y)
            std::copy(screen.row(y + 14) + 8, screen.row(y + 14) + 792, screen.row(y) + 8);
        drawTextLine(screen, {.x = 8, .y = 8 + 39 * 14, .width = 784, .height = 14},
                     static_cast<uint32_t>(40 + step));
        ASSERT_TRUE(encoder.build(screen, shown, 0, 599, static_cast<uint32_t>(step), message));
        ASSERT_TRUE(viewer.applyUpdate(message));
        ASSERT_EQ(viewer.picture.pixels, screen.pixels) << "step " << step;
        // The limit is 2744 bytes, a quarter of one text line's pixel count.
        EXPECT_LT(message.size(), 784u * 14u / 4u) << "step " << step;
    }
    // Three steps, each expected to use one copy record and one Indexed area for the new line.
    EXPECT_EQ(viewer.kinds[static_cast<int>(AreaKind::Copy)], 3);
    EXPECT_EQ(viewer.kinds[static_cast<int>(AreaKind::Indexed)], 3);
}

// Hashes of a picture's rows, made weaker on purpose: equal rows still hash alike, but unequal ones
// collide often (or always), which the encoder must find out by comparing before it trusts them.
enum class HashStrength { Full, ThreeValues, OneValue };

// Hashes every row of the frame, then weakens them. ThreeValues keeps each hash modulo 3 and
// OneValue sets them all to 0, so equal rows still hash alike but unequal rows collide.
RowHashes hashesOf(const PixelFrame& frame, HashStrength strength) {
    RowHashes hashes;
    hashRows(frame, 0, frame.height - 1, hashes);
    for (uint64_t& hash : hashes)
        hash = strength == HashStrength::Full ? hash : strength == HashStrength::ThreeValues ? hash % 3 : 0;
    return hashes;
}

// Moves the rows top..top+height-1 of columns left..left+width-1 by lines (up when positive), and
// draws new text lines where the move left none.
void scrollText(PixelFrame& frame, ScreenRect area, int32_t lines, uint32_t seed) {
    // The shift is in pixel rows, 14 to a text line.
    const int32_t shift = lines * 14;
    // The rows are read from a copy, so overlapping source and destination rows still give the
    // pre-move content.
    PixelFrame before = frame;
    for (int32_t y = area.y; y < area.y + area.height; ++y) {
        const int32_t from = y + shift;
        if (from >= area.y && from < area.y + area.height)
            std::copy(before.row(from) + area.x, before.row(from) + area.x + area.width,
                      frame.row(y) + area.x);
    }
    const int32_t newLines = std::abs(lines);
    for (int32_t line = 0; line < newLines; ++line) {
        // A positive shift draws the new lines at the bottom of the area. For the whole-width
        // area, one line goes at 8 + 392 - 14 = 386. A negative shift draws them at the top.
        const int32_t y = lines > 0 ? area.y + area.height - (line + 1) * 14 : area.y + line * 14;
        drawTextLine(frame, {.x = area.x, .y = y, .width = area.width, .height = 14},
                     seed + static_cast<uint32_t>(line));
    }
}

TEST(ScreenUpdateKeptHashes, ViewerAndItsRowHashesFollowTheScreenThroughScrolls) {
    constexpr int32_t WIDTH = 640;
    constexpr int32_t HEIGHT = 400;
    // Twenty-eight text lines, from row 8 to row 399.
    const ScreenRect wholeWidth{.x = 0, .y = 8, .width = WIDTH, .height = 28 * 14};
    // A window narrower than the screen, beside rows of their own colours: only a move inside the
    // changed columns is found.
    const ScreenRect window{.x = 100, .y = 8, .width = 300, .height = 20 * 14};
    struct Step {
        const char* name;
        std::function<void(PixelFrame&)> draw;
        bool copies; // whether the update must hold a copy (with hashes that tell rows apart)
    };
    const Step steps[] = {
        {"a box over a few rows",
         [](PixelFrame& f) { fillRect(f, {.x = 30, .y = 50, .width = 20, .height = 6}, 0xFF00FF); }, false},
        {"scroll up one line", [&](PixelFrame& f) { scrollText(f, wholeWidth, 1, 100); }, true},
        {"a few rows again",
         [](PixelFrame& f) { fillRect(f, {.x = 300, .y = 200, .width = 9, .height = 3}, 0x00FFFF); }, false},
        {"scroll up three lines", [&](PixelFrame& f) { scrollText(f, wholeWidth, 3, 200); }, true},
        {"scroll down two lines and a box",
         [&](PixelFrame& f) {
             scrollText(f, wholeWidth, -2, 300);
             fillRect(f, {.x = 600, .y = 390, .width = 30, .height = 8}, 0x123456);
         },
         true},
        {"scroll inside a window", [&](PixelFrame& f) { scrollText(f, window, 1, 400); }, true},
        {"scroll inside the window again", [&](PixelFrame& f) { scrollText(f, window, 2, 500); }, true},
        {"nothing", [](PixelFrame&) {}, false},
    };
    const HashStrength strengths[] = {HashStrength::Full, HashStrength::ThreeValues, HashStrength::OneValue};
    for (const HashStrength strength : strengths) {
        SCOPED_TRACE(static_cast<int>(strength));
        PixelFrame screen = solidFrame(WIDTH, HEIGHT, 0x282828);
        for (int32_t line = 0; line < 28; ++line)
            drawTextLine(screen, {.x = 0, .y = 8 + 14 * line, .width = WIDTH, .height = 14},
                         static_cast<uint32_t>(line));
        for (int32_t y = 0; y < HEIGHT; ++y)
            screen.row(y)[WIDTH - 1] = static_cast<uint32_t>(y) * 0x0101u; // every row its own
        PixelFrame shown = screen;
        // The hashes kept for shown are passed to every build, and build must keep them describing
        // shown.
        RowHashes shownHashes = hashesOf(shown, strength);
        Viewer viewer(WIDTH, HEIGHT);
        viewer.picture = screen;
        UpdateEncoder encoder(AreaKinds::WithIndexed);
        Bytes message;
        uint32_t sequence = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            step.draw(screen);
            const int copiesBefore = viewer.kinds[static_cast<int>(AreaKind::Copy)];
            const RowHashes screenHashes = hashesOf(screen, strength);
            // Both frames are passed with their hashes. The encoder must not rely on a hash match
            // alone, since the weakened hashes match rows that differ.
            const bool built =
                encoder.build(screen, screenHashes, shown, shownHashes, 0, HEIGHT - 1, sequence++, message);
            // failed() must stay false through every step, whatever the hash strength.
            ASSERT_FALSE(encoder.failed());
            if (built) {
                ASSERT_TRUE(viewer.applyUpdate(message));
            }
            // Only the step that draws nothing leaves build with no update.
            EXPECT_EQ(built, std::string_view(step.name) != "nothing");
            ASSERT_EQ(viewer.picture.pixels, screen.pixels);
            ASSERT_EQ(shown.pixels, screen.pixels);
            ASSERT_EQ(shownHashes, screenHashes) << "the kept hashes describe the viewer's picture";
            // Copies and byte counts are checked only with full hashes. With weakened hashes the
            // encoder may send more bytes, but the pixels and kept hashes must still be exact.
            if (strength == HashStrength::Full && step.copies) {
                EXPECT_EQ(viewer.kinds[static_cast<int>(AreaKind::Copy)], copiesBefore + 1);
                // The limit is 13440 bytes, half of one text line sent at 3 bytes a pixel.
                EXPECT_LT(message.size(), static_cast<size_t>(WIDTH) * 3 * 14 / 2)
                    << "the moved lines were sent again";
            }
        }
    }
}

// Only the rows of the band given are looked at; the hashes of the others stay as they were.
TEST(ScreenUpdateKeptHashes, RowsOutsideTheBandKeepTheirHashes) {
    PixelFrame screen = textScreen(200, 300, 3);
    PixelFrame shown = screen;
    RowHashes shownHashes = hashesOf(shown, HashStrength::Full);
    const RowHashes before = shownHashes;
    // Rows 10 to 13 change outside the band 192 to 220, so shown keeps its old pixels there.
    fillRect(screen, {.x = 10, .y = 10, .width = 30, .height = 4}, 0xABCDEF);  // outside the band
    fillRect(screen, {.x = 10, .y = 200, .width = 30, .height = 4}, 0x00FF00); // inside it
    const RowHashes screenHashes = hashesOf(screen, HashStrength::Full);
    UpdateEncoder encoder;
    Bytes message;
    ASSERT_TRUE(encoder.build(screen, screenHashes, shown, shownHashes, 192, 220, 0, message));
    for (int32_t y = 0; y < 300; ++y) {
        SCOPED_TRACE(y);
        const bool inBand = y >= 192 && y <= 220;
        EXPECT_EQ(shownHashes[static_cast<size_t>(y)],
                  inBand ? screenHashes[static_cast<size_t>(y)] : before[static_cast<size_t>(y)]);
        // shown matches the screen everywhere except rows 10 to 13, which lie outside the band and
        // were left unsent.
        EXPECT_EQ(std::equal(shown.row(y), shown.row(y) + 200, screen.row(y)), inBand || y < 10 || y >= 14);
    }
}

} // namespace
