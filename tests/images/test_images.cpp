/*
 * Builds small test images and encodes them with libjpeg, libpng, libwebp and zlib, and reads
 * pixels back from decoded images. twoHalves produces a RawImage of interleaved samples that the
 * JPEG, PNG and WebP encoders take. The PNG encoders share one writer that collects libpng's
 * output in a string. pngWithRows and fixPngChunkCrc assemble a PNG chunk by chunk instead, so a
 * test can declare a header its data does not match, or change a chunk and then repair its CRC.
 */
#include "test_images.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>
#include <zlib.h>

namespace zv::images::testing {

RawImage twoHalves(int width, int height, std::vector<std::uint8_t> left, std::vector<std::uint8_t> right) {
    // The channel count comes from the size of `left`, so `left` and `right` must be the same
    // length.
    RawImage image{width, height, static_cast<int>(left.size()), {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Integer halving puts an odd middle column on the right: width 5 gives columns 0–1
            // left and 2–4 right.
            const auto& c = x < width / 2 ? left : right;
            image.samples.insert(image.samples.end(), c.begin(), c.end());
        }
    return image;
}

std::string encodeJpeg(const RawImage& image, bool progressive, int quality) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = image.width;
    cinfo.image_height = image.height;
    cinfo.input_components = image.channels;
    // Four channels are taken as CMYK, because JPEG has no alpha. Any other count except 1 is
    // treated as RGB.
    cinfo.in_color_space = image.channels == 1 ? JCS_GRAYSCALE : image.channels == 4 ? JCS_CMYK : JCS_RGB;
    // The defaults depend on in_color_space, so that field must be set before this call. The
    // quality setting then overrides the default tables.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Row offset is scanline × width × channels: row 2 of a 4-pixel RGB image starts at sample
        // 24. libjpeg takes a non-const row but only reads it.
        JSAMPROW row = const_cast<JSAMPROW>(image.samples.data() +
                                            static_cast<std::size_t>(cinfo.next_scanline) * image.width * image.channels);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // jpeg_mem_dest allocated the buffer with malloc, so it is copied out and released with free
    // after the compressor is destroyed.
    std::string out(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return out;
}

namespace {

// Output callback: appends each block libpng emits to the std::string registered as the io
// pointer.
void pngWrite(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}
void pngFlush(png_structp) {}

std::string writePng(int width, int height, int colorType, int bitDepth, bool interlaced,
                     const std::vector<std::vector<std::uint8_t>>& rows,
                     const std::vector<std::array<std::uint8_t, 4>>* palette) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp to this point, and the error is then turned into an
    // exception.
    if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png encoding failed");
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    png_set_IHDR(png, info, width, height, bitDepth, colorType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Every palette entry gets a tRNS alpha, even fully opaque ones.
    if (palette) {
        std::vector<png_color> colors;
        std::vector<png_byte> alphas;
        for (const auto& e : *palette) {
            colors.push_back({e[0], e[1], e[2]});
            alphas.push_back(e[3]);
        }
        png_set_PLTE(png, info, colors.data(), static_cast<int>(colors.size()));
        png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    }
    png_write_info(png, info);
    std::vector<png_bytep> pointers;
    // libpng takes non-const row pointers but only reads them while writing.
    for (const auto& r : rows) pointers.push_back(const_cast<png_bytep>(r.data()));
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

std::string encodePng(const RawImage& image, int bitDepth, bool interlaced) {
    // Indexed by channel count, 1 to 4. Slot 0 is never reached for a valid image.
    static const int kTypes[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                 PNG_COLOR_TYPE_RGB_ALPHA};
    std::vector<std::vector<std::uint8_t>> rows(image.height);
    std::size_t rowSamples = static_cast<std::size_t>(image.width) * image.channels;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* src = image.samples.data() + y * rowSamples;
        for (std::size_t i = 0; i < rowSamples; ++i) {
            // Writing each 8-bit value twice gives value × 257 as a 16-bit sample: 0x80 becomes
            // 0x8080 (32896), so 255 maps to 65535.
            if (bitDepth == 16) {  // big-endian 16-bit samples
                rows[y].push_back(src[i]);
                rows[y].push_back(src[i]);
            } else {
                rows[y].push_back(src[i]);
            }
        }
    }
    return writePng(image.width, image.height, kTypes[image.channels], bitDepth, interlaced, rows, nullptr);
}

std::string encodePalettePng(int width, int height, const std::vector<std::array<std::uint8_t, 4>>& palette,
                             const std::vector<std::uint8_t>& indices) {
    std::vector<std::vector<std::uint8_t>> rows(height);
    for (int y = 0; y < height; ++y)
        rows[y].assign(indices.begin() + y * width, indices.begin() + (y + 1) * width);
    return writePng(width, height, PNG_COLOR_TYPE_PALETTE, 8, false, rows, &palette);
}

std::string encodeWebp(const RawImage& image, bool lossless) {
    std::uint8_t* output = nullptr;
    std::size_t size = 0;
    int stride = image.width * image.channels;
    const std::uint8_t* in = image.samples.data();
    // Four channels use the RGBA encoders. Every other count goes through RGB, with stride width ×
    // channels. Lossy output uses quality 95.
    if (image.channels == 4) {
        size = lossless ? WebPEncodeLosslessRGBA(in, image.width, image.height, stride, &output)
                        : WebPEncodeRGBA(in, image.width, image.height, stride, 95, &output);
    } else {
        size = lossless ? WebPEncodeLosslessRGB(in, image.width, image.height, stride, &output)
                        : WebPEncodeRGB(in, image.width, image.height, stride, 95, &output);
    }
    // The libwebp encode calls return 0 on failure, with no output buffer to free.
    if (size == 0) throw std::runtime_error("webp encoding failed");
    std::string out(reinterpret_cast<char*>(output), size);
    WebPFree(output);
    return out;
}

std::array<int, 4> bgraAt(const DecodedImage& image, int x, int y) {
    // Pixels are 4 bytes each, in rows `stride` bytes apart: with stride 40, (2, 1) starts at byte
    // 48.
    const std::uint8_t* p = image.pixels.data() + static_cast<std::size_t>(y) * image.stride + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

std::string pngWithRows(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType,
                        const std::string& rows) {
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    // PNG signature bytes.
    std::string png = "\x89PNG\r\n\x1A\n";
    auto chunk = [&](const char* type, const std::string& data) {
        std::size_t at = png.size();
        // Length, type and data, followed by a zero placeholder CRC that fixPngChunkCrc then
        // overwrites.
        png += be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(0);
        fixPngChunkCrc(png, at);
    };
    // 13-byte IHDR: width and height, bit depth, colour type, then zero compression, filter and
    // interlace methods.
    chunk("IHDR", be32(width) + be32(height) + static_cast<char>(bitDepth) + static_cast<char>(colorType) +
                      std::string(3, '\0'));
    // compressBound gives the largest possible output. compress2 lowers `size` to the real length,
    // and the string is trimmed to it.
    uLongf size = compressBound(rows.size());
    std::string deflated(size, '\0');
    compress2(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
              rows.size(), Z_BEST_COMPRESSION);
    deflated.resize(size);
    chunk("IDAT", deflated);
    chunk("IEND", "");
    return png;
}

void fixPngChunkCrc(std::string& png, std::size_t offset) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(png[i]); };
    // Reads the chunk's big-endian length field.
    std::uint32_t length = (byte(offset) << 24) | (byte(offset + 1) << 16) | (byte(offset + 2) << 8) | byte(offset + 3);
    // A PNG CRC covers the 4-byte type and the data, but not the length.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + offset + 4), length + 4);
    // The CRC follows the 8 bytes of length and type plus the data: for an empty IEND at offset o
    // it sits at o+8.
    std::size_t at = offset + 8 + length;
    png[at] = static_cast<char>(crc >> 24);
    png[at + 1] = static_cast<char>(crc >> 16);
    png[at + 2] = static_cast<char>(crc >> 8);
    png[at + 3] = static_cast<char>(crc);
}

}  // namespace zv::images::testing
