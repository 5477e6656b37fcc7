#pragma once
// Decodes the program's own pictures: 8-bit RGB or RGBA PNGs, not interlaced,
// into top-down, premultiplied BGRA pixels ready for AlphaBlend.
#include <cstdint>
#include <span>
#include <vector>

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;  // width * height * 4, premultiplied alpha
};

// False for anything outside that subset or damaged.
bool DecodePng(std::span<const uint8_t> file, DecodedImage& image);
