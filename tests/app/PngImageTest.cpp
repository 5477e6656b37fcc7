/*
 * Makes small PNG files in memory, with zlib for the packing and the checksums, and compares what
 * DecodePng gives with the pixels they were made from. The filter test does the encoder's half
 * itself, so the decoder has to undo each filter; the rejection test starts from a valid 1 x 1
 * image and spoils one thing at a time. The last test decodes the picture inside the built
 * program.
 */
#include "app/PngImage.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>

#include <string>

namespace {
// PNG numbers have their highest byte first: 258 becomes 00 00 01 02.
void PutBig32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The length counts the data alone, while the checksum covers the type and the data but not the
// length.
void Chunk(std::string& png, const char* type, const std::string& data) {
    PutBig32(png, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    PutBig32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                              static_cast<uInt>(body.size()))));
}

// A PNG from raw filtered rows (each row starts with its filter byte).
std::string MakePng(uint32_t width, uint32_t height, uint8_t colourType, const std::string& rows) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    PutBig32(header, width);
    PutBig32(header, height);
    // Bit depth 8, the colour type, then compression, filter and interlace method 0: with the two
    // sizes, the 13 bytes IHDR must have. The braces make five characters, so the zeros are kept.
    header += std::string{8, static_cast<char>(colourType), 0, 0, 0};
    Chunk(png, "IHDR", header);
    // compressBound gives the worst case; compress then puts the real length in `size`, and the
    // buffer is cut to it.
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
             static_cast<uLong>(rows.size()));
    packed.resize(size);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", "");
    return png;
}

bool Decode(const std::string& png, DecodedImage& image) {
    return DecodePng({reinterpret_cast<const uint8_t*>(png.data()), png.size()}, image);
}
}  // namespace

// Each filter type undone against hand-computed pixels; alpha is premultiplied into BGRA.
TEST(PngImage, UnfiltersEveryFilterAndPremultiplies) {
    // 2x5 RGBA; row y uses filter y. Every decoded pixel is (200, 100, 50, 128) or (10, 20, 30, 255).
    const uint8_t p[2][4] = {{200, 100, 50, 128}, {10, 20, 30, 255}};
    std::string rows;
    // The row above the first one counts as zeros.
    std::string previous(8, '\0');
    for (int filter = 0; filter < 5; ++filter) {
        std::string raw;
        // The two pixels change places from row to row, so the byte above differs from the byte
        // being encoded and the Up filter has something to undo.
        for (int x = 0; x < 2; ++x) raw.append(reinterpret_cast<const char*>(p[(x + filter) % 2]), 4);
        std::string encoded = raw;
        for (size_t i = 0; i < 8; ++i) {
            // Neighbours are one whole pixel (4 bytes) away: `a` left, `b` above, `c` above left;
            // left of the first pixel they are 0.
            const int a = i >= 4 ? static_cast<uint8_t>(raw[i - 4]) : 0;
            const int b = static_cast<uint8_t>(previous[i]);
            const int c = i >= 4 ? static_cast<uint8_t>(previous[i - 4]) : 0;
            int predictor = 0;
            if (filter == 1) predictor = a;
            if (filter == 2) predictor = b;
            // The sum is taken as int: with both alphas 255 it is 510 and the half 255, where a
            // byte would have wrapped.
            if (filter == 3) predictor = (a + b) / 2;
            if (filter == 4) {
                const int pp = a + b - c, pa = abs(pp - a), pb = abs(pp - b), pc = abs(pp - c);
                // Ties go to `a`, then `b`, then `c`, and the decoder must choose alike. Red of
                // the last row's second pixel: a = 200, b = 200, c = 10 give pp = 390, distances
                // 190, 190 and 380, so `a` is taken.
                predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            }
            // Differences wrap at 256: 10 - 200 is stored as 66, and 66 + 200 gives 10 again.
            encoded[i] = static_cast<char>(static_cast<uint8_t>(raw[i]) - predictor);
        }
        rows += static_cast<char>(filter) + encoded;
        previous = raw;
    }
    DecodedImage image;
    ASSERT_TRUE(Decode(MakePng(2, 5, 6, rows), image));
    ASSERT_EQ(2, image.width);
    ASSERT_EQ(5, image.height);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 2; ++x) {
            const uint8_t* src = p[(x + y) % 2];
            const uint8_t* got = &image.bgra[static_cast<size_t>((y * 2 + x) * 4)];
            // Blue comes first, and the division drops the fraction: (200, 100, 50, 128) is
            // expected as the bytes 25, 50, 100, 128.
            EXPECT_EQ(src[2] * src[3] / 255, got[0]) << y << "," << x;
            EXPECT_EQ(src[1] * src[3] / 255, got[1]);
            EXPECT_EQ(src[0] * src[3] / 255, got[2]);
            EXPECT_EQ(src[3], got[3]);
        }
    }
}

TEST(PngImage, RejectsWhatItDoesNotDecode) {
    DecodedImage image;
    const std::string okRow = std::string(1, '\0') + std::string(4, 'x');
    EXPECT_TRUE(Decode(MakePng(1, 1, 6, okRow), image));
    EXPECT_FALSE(Decode(MakePng(1, 1, 3, okRow), image));                                   // palette
    EXPECT_FALSE(Decode(MakePng(1, 1, 6, std::string(1, '\x07') + std::string(4, 'x')), image));  // bad filter
    EXPECT_FALSE(Decode(MakePng(1, 2, 6, okRow), image));                                   // data too short
    std::string truncated = MakePng(1, 1, 6, okRow);
    // The signature and the IHDR chunk take 8 + 25 = 33 bytes, so this cut falls inside the
    // header's checksum.
    truncated.resize(30);
    EXPECT_FALSE(Decode(truncated, image));
    EXPECT_FALSE(Decode("not a png at all", image));
}

// The picture the window shows is a 96 x 96 image with real transparency.
TEST(PngImage, TheWarningPictureResourceDecodes) {
    // Loaded as data, so none of the program's code runs. `bytes` points into this mapping, which
    // is why FreeLibrary comes last.
    HMODULE product = LoadLibraryExW(ProductPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, product);
    HRSRC found = FindResourceW(product, MAKEINTRESOURCEW(100), MAKEINTRESOURCEW(10));
    ASSERT_NE(nullptr, found);
    const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(product, found)));
    DecodedImage image;
    ASSERT_TRUE(DecodePng({bytes, SizeofResource(product, found)}, image));
    EXPECT_EQ(96, image.width);
    EXPECT_EQ(96, image.height);
    EXPECT_EQ(0, image.bgra[3]);                                  // a transparent corner
    // Four bytes a pixel with alpha last: row 48, column 48 has its alpha at 18627.
    EXPECT_EQ(255, image.bgra[(48 * 96 + 48) * 4 + 3]);           // an opaque centre
    FreeLibrary(product);
}
