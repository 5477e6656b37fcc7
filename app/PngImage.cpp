/*
 * Decodes PNG files with 8 bits a channel, RGB or RGBA and not interlaced, into top-down BGRA
 * pixels with alpha multiplied in. DecodePng walks the chunks, joins the compressed data, inflates
 * it with zlib, lets Unfilter restore the rows and then converts the pixels. The output image is
 * touched only after the last check has passed.
 */
#include "app/PngImage.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace {
uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Picks the neighbour closest to a + b - c, ties going to a, then b. For 10, 20 and 12 the target
// is 18, the distances are 8, 2 and 6, and b wins.
uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Reverses the per-row filters in place; rows are [filter byte][stride bytes].
bool Unfilter(std::vector<uint8_t>& data, size_t stride, size_t rows, size_t bpp) {
    const uint8_t* previous = nullptr;
    for (size_t y = 0; y < rows; ++y) {
        uint8_t* row = data.data() + y * (stride + 1);
        const uint8_t filter = row[0];
        uint8_t* cur = row + 1;
        for (size_t x = 0; x < stride; ++x) {
            // a is the byte one pixel to the left, b the one above and c the one above a; outside
            // the image they count as 0. They must be restored already, hence the order top to
            // bottom, left to right.
            const int a = x >= bpp ? cur[x - bpp] : 0;
            const int b = previous ? previous[x] : 0;
            const int c = (previous && x >= bpp) ? previous[x - bpp] : 0;
            int add = 0;
            switch (filter) {
                case 0: break;
                case 1: add = a; break;
                case 2: add = b; break;
                case 3: add = (a + b) / 2; break;
                case 4: add = Paeth(a, b, c); break;
                default: return false;
            }
            // The sum wraps at 256, as the filters require: 250 + 10 gives 4.
            cur[x] = static_cast<uint8_t>(cur[x] + add);
        }
        previous = cur;
    }
    return true;
}
}  // namespace

bool DecodePng(std::span<const uint8_t> file, DecodedImage& image) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (file.size() < 8 || std::memcmp(file.data(), signature, 8) != 0) return false;
    uint32_t width = 0, height = 0;
    size_t channels = 0;
    std::vector<uint8_t> compressed;
    for (size_t pos = 8; pos + 12 <= file.size();) {
        const uint32_t length = BigEndian32(&file[pos]);
        // The loop condition guarantees pos + 12 fits, so this subtraction cannot wrap.
        if (length > file.size() - pos - 12) return false;
        const uint8_t* type = &file[pos + 4];
        const uint8_t* data = &file[pos + 8];
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (length != 13) return false;
            width = BigEndian32(data);
            height = BigEndian32(data + 4);
            const uint8_t depth = data[8], colour = data[9], interlace = data[12];
            if (depth != 8 || interlace != 0 || (colour != 2 && colour != 6)) return false;
            channels = colour == 6 ? 4 : 3;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // Several IDAT chunks form one zlib stream, so they are joined before inflating.
            compressed.insert(compressed.end(), data, data + length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        pos += 12 + length;
    }
    // channels is still 0 if no header chunk was met. The 4096 limit keeps the raw buffer near 64
    // MB at most.
    if (channels == 0 || width == 0 || height == 0 || width > 4096 || height > 4096) return false;

    const size_t stride = width * channels;
    std::vector<uint8_t> raw((stride + 1) * height);
    uLongf rawSize = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &rawSize, compressed.data(), static_cast<uLong>(compressed.size())) != Z_OK ||
        rawSize != raw.size())
        return false;
    if (!Unfilter(raw, stride, height, channels)) return false;

    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.bgra.resize(size_t{width} * height * 4);
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* src = raw.data() + y * (stride + 1) + 1;
        uint8_t* dst = image.bgra.data() + y * width * 4;
        for (size_t x = 0; x < width; ++x, src += channels, dst += 4) {
            const unsigned alpha = channels == 4 ? src[3] : 255;
            // Red and blue swap places, and each colour is scaled by alpha: 200 at alpha 128
            // becomes 200 * 128 / 255 = 100.
            dst[0] = static_cast<uint8_t>(src[2] * alpha / 255);
            dst[1] = static_cast<uint8_t>(src[1] * alpha / 255);
            dst[2] = static_cast<uint8_t>(src[0] * alpha / 255);
            dst[3] = static_cast<uint8_t>(alpha);
        }
    }
    return true;
}
