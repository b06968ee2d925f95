#pragma once
// Small images made with the real encoders, and readers for decoded pixels.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/images/image.h"

namespace zv::images::testing {

// Interleaved 8-bit samples: 1 = grey, 2 = grey + alpha, 3 = RGB, 4 = RGBA
// (CMYK for JPEG).
struct RawImage {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<std::uint8_t> samples;
};

// Left half one colour, right half another (each `channels` samples long).
RawImage twoHalves(int width, int height, std::vector<std::uint8_t> left, std::vector<std::uint8_t> right);

std::string encodeJpeg(const RawImage& image, bool progressive = false, int quality = 95);
// 8-bit, or 16-bit samples (each value times 257); optionally interlaced.
std::string encodePng(const RawImage& image, int bitDepth = 8, bool interlaced = false);
// A palette PNG: RGBA entries (alpha becomes a tRNS chunk) and one index per pixel.
std::string encodePalettePng(int width, int height, const std::vector<std::array<std::uint8_t, 4>>& palette,
                             const std::vector<std::uint8_t>& indices);
std::string encodeWebp(const RawImage& image, bool lossless);

// B, G, R, A of the pixel at (x, y).
std::array<int, 4> bgraAt(const DecodedImage& image, int x, int y);

// A PNG written chunk by chunk: the IHDR given, one IDAT holding `rows`
// (filter bytes included) deflated at the best level, and IEND. The rows may
// fall short of what the header declares.
std::string pngWithRows(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType,
                        const std::string& rows);

// Fixes the CRC of the PNG chunk that starts (length field) at `offset`.
void fixPngChunkCrc(std::string& png, std::size_t offset);

}  // namespace zv::images::testing
