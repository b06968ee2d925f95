#include "platform/images/image_decoder.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

// libjpeg's headers need FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <webp/decode.h>

namespace zv::images {

// The pixel layouts below (BGRA bytes) are ARGB32 words only on little-endian hosts.
static_assert(std::endian::native == std::endian::little, "pixel layout assumes a little-endian host");

namespace {

constexpr int kBytesPerPixel = 4;
// A progressive JPEG may carry any number of scans; each one re-walks the
// whole image, so a small hostile file could keep a decode thread busy for minutes.
constexpr int kMaxJpegScans = 1000;
// Ancillary PNG chunks (text, profiles) never matter here; keep them small.
constexpr png_alloc_size_t kMaxPngChunkBytes = 8u << 20;
constexpr png_uint_32 kMaxPngCachedChunks = 128;
// libjpeg's own buffers (a progressive image keeps every coefficient, two
// bytes each for up to four components) per pixel the caller allows.
constexpr std::uint64_t kJpegWorkBytesPerPixel = 12;
// Deflate never packs more than 1032 bytes into one.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

DecodeError corrupt(std::string message) { return {DecodeError::Code::Corrupt, std::move(message)}; }

std::optional<DecodeError> checkSize(std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels) {
    if (width == 0 || height == 0) return corrupt("the image has no pixels");
    if (width * height > maxPixels) {
        return DecodeError{DecodeError::Code::TooLarge,
                           "the image is too large (" + std::to_string(width) + " x " +
                               std::to_string(height) + " pixels)"};
    }
    return std::nullopt;
}

// Allocates the output; false when memory is short (reported, not thrown).
bool allocate(DecodedImage& out, std::uint32_t width, std::uint32_t height) {
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.stride = static_cast<int>(width) * kBytesPerPixel;
    try {
        out.pixels.assign(static_cast<std::size_t>(out.stride) * height, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void premultiply(DecodedImage& image) {
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* p = image.pixels.data() + static_cast<std::size_t>(y) * image.stride;
        for (int x = 0; x < image.width; ++x, p += 4) {
            unsigned a = p[3];
            if (a == 255) continue;
            p[0] = static_cast<std::uint8_t>((p[0] * a + 127) / 255);
            p[1] = static_cast<std::uint8_t>((p[1] * a + 127) / 255);
            p[2] = static_cast<std::uint8_t>((p[2] * a + 127) / 255);
        }
    }
}

// ---- JPEG ----

struct JpegErrorManager {
    jpeg_error_mgr mgr;  // first: libjpeg hands back a pointer to it
    std::jmp_buf jump;
    bool damaged;
    char message[JMSG_LENGTH_MAX];
};

// Everything the decode touches after setjmp lives here, outside the frame
// that calls setjmp, so its values are well defined after a longjmp.
struct JpegState {
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    jpeg_progress_mgr progress;
    std::vector<std::uint8_t> cmykRow;
    std::optional<DecodeError> failure;
};

[[noreturn]] void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void jpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace output
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    // libjpeg warns of damaged or missing data and carries on, padding with
    // grey; such a picture must not pass for a whole one. Only warnings about
    // metadata that does not change the pixels are let through.
    switch (cinfo->err->msg_code) {
        case JWRN_JFIF_MAJOR:
        case JWRN_ADOBE_XFORM:
        case JWRN_BOGUS_ICC:
            break;
        default:
            if (!err->damaged) (*cinfo->err->format_message)(cinfo, err->message);
            err->damaged = true;
    }
    cinfo->err->num_warnings++;
}

void jpegOutputMessage(j_common_ptr) {}  // never print

void jpegProgress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxJpegScans) {
        auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
        std::snprintf(err->message, sizeof err->message, "too many progressive scans");
        std::longjmp(err->jump, 1);
    }
}

void cmykToBgra(const std::uint8_t* in, std::uint8_t* out, unsigned width, bool inverted) {
    for (unsigned x = 0; x < width; ++x, in += 4, out += 4) {
        unsigned c = in[0], m = in[1], y = in[2], k = in[3];
        if (!inverted) {  // Adobe writers store CMYK inverted; others do not
            c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        }
        out[0] = static_cast<std::uint8_t>((y * k + 127) / 255);
        out[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        out[2] = static_cast<std::uint8_t>((c * k + 127) / 255);
        out[3] = 255;
    }
}

// A progressive picture shows at low quality from its first scans on; one
// whose later scans never came (cut at a scan boundary) is incomplete.
bool everyCoefficientSent(j_decompress_ptr cinfo) {
    if (!cinfo->progressive_mode) return true;
    if (!cinfo->coef_bits) return false;
    for (int c = 0; c < cinfo->num_components; ++c)
        for (int k = 0; k < DCTSIZE2; ++k)
            if (cinfo->coef_bits[c][k] != 0) return false;
    return true;
}

// Huffman coding spends at least one bit on every block of a scan, so data
// far shorter than the declared size promises cannot hold the picture.
bool tooShortForItsSize(j_decompress_ptr cinfo, std::size_t bytes) {
    if (cinfo->arith_code) return false;  // arithmetic coding has no such floor
    std::uint64_t fewestBlocks = UINT64_MAX;
    for (int c = 0; c < cinfo->num_components; ++c) {
        const jpeg_component_info& comp = cinfo->comp_info[c];
        fewestBlocks = std::min<std::uint64_t>(fewestBlocks, std::uint64_t(comp.width_in_blocks) * comp.height_in_blocks);
    }
    return fewestBlocks != UINT64_MAX && bytes < fewestBlocks / 8;
}

// libjpeg-turbo scales by n/8 while decoding: the smallest n whose output
// still covers the box.
void chooseJpegScale(j_decompress_ptr cinfo, int fitWidth, int fitHeight) {
    if (fitWidth <= 0 || fitHeight <= 0) return;
    unsigned n = 1;
    for (; n < 8; ++n) {
        std::uint64_t w = (std::uint64_t(cinfo->image_width) * n + 7) / 8;
        std::uint64_t h = (std::uint64_t(cinfo->image_height) * n + 7) / 8;
        if (w >= std::uint64_t(fitWidth) && h >= std::uint64_t(fitHeight)) break;
    }
    cinfo->scale_num = n;
    cinfo->scale_denom = 8;
}

bool decodeJpegInto(JpegState& s, std::string_view bytes, const DecodeOptions& options, DecodedImage& out) {
    j_decompress_ptr cinfo = &s.cinfo;
    if (setjmp(s.err.jump)) {
        // libjpeg asks for a backing store once its working memory would pass the bound.
        int code = s.err.mgr.msg_code;
        if (!s.failure && (code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY))
            s.failure = DecodeError{DecodeError::Code::TooLarge, "JPEG: decoding needs more memory than the image limit allows"};
        if (!s.failure) s.failure = corrupt(std::string("JPEG: ") + s.err.message);
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    jpeg_create_decompress(cinfo);
    cinfo->progress = &s.progress;
    std::uint64_t workBytes = options.maxPixels > (LONG_MAX >> 5) ? LONG_MAX
                                                                  : options.maxPixels * kJpegWorkBytesPerPixel + (4u << 20);
    cinfo->mem->max_memory_to_use = static_cast<long>(workBytes);
    jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) {
        s.failure = corrupt("JPEG: no image in the data");
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    chooseJpegScale(cinfo, options.fitWidth, options.fitHeight);
    jpeg_calc_output_dimensions(cinfo);
    if (auto e = checkSize(cinfo->output_width, cinfo->output_height, options.maxPixels)) {
        s.failure = std::move(e);
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    if (tooShortForItsSize(cinfo, bytes.size())) {
        s.failure = corrupt("JPEG: the data is too short for the declared size");
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    jpeg_start_decompress(cinfo);
    if (s.err.damaged || !everyCoefficientSent(cinfo)) {
        s.failure = corrupt(s.err.damaged ? std::string("JPEG: ") + s.err.message : "JPEG: the data ends early");
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    bool allocated = allocate(out, cinfo->output_width, cinfo->output_height);
    if (allocated && cmyk) {
        try {
            s.cmykRow.resize(static_cast<std::size_t>(cinfo->output_width) * 4);
        } catch (const std::bad_alloc&) {
            allocated = false;
        }
    }
    if (!allocated) {
        s.failure = corrupt("JPEG: out of memory");
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    while (cinfo->output_scanline < cinfo->output_height) {
        std::uint8_t* row = out.pixels.data() + static_cast<std::size_t>(cinfo->output_scanline) * out.stride;
        JSAMPROW target = cmyk ? s.cmykRow.data() : row;
        if (jpeg_read_scanlines(cinfo, &target, 1) != 1 || s.err.damaged) break;
        if (cmyk) cmykToBgra(s.cmykRow.data(), row, cinfo->output_width, cinfo->saw_Adobe_marker);
    }
    bool complete = cinfo->output_scanline == cinfo->output_height && !s.err.damaged;
    // Whatever follows the last row (markers, a missing end marker) does not
    // change the picture, so the decode stops here.
    jpeg_destroy_decompress(cinfo);
    if (!complete) {
        s.failure = corrupt(s.err.damaged ? std::string("JPEG: ") + s.err.message : "JPEG: the data ends early");
        return false;
    }
    return true;
}

DecodeResult decodeJpeg(std::string_view bytes, const DecodeOptions& options) {
    JpegState s{};
    s.cinfo.err = jpeg_std_error(&s.err.mgr);
    s.err.mgr.error_exit = jpegErrorExit;
    s.err.mgr.emit_message = jpegEmitMessage;
    s.err.mgr.output_message = jpegOutputMessage;
    s.progress.progress_monitor = jpegProgress;
    DecodedImage out;
    if (!decodeJpegInto(s, bytes, options, out)) return *s.failure;
    return out;
}

// ---- PNG ----

struct PngState {
    std::string_view bytes;
    std::size_t pos = 0;
    char message[160] = {};
    std::optional<DecodeError> failure;
    bool hasAlpha = false;
    std::vector<png_bytep> rows;
};

[[noreturn]] void pngError(png_structp png, png_const_charp message) {
    auto* s = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(s->message, sizeof s->message, "%s", message ? message : "error");
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}  // never print

void pngRead(png_structp png, png_bytep data, png_size_t length) {
    auto* s = static_cast<PngState*>(png_get_io_ptr(png));
    if (s->bytes.size() - s->pos < length) png_error(png, "the data ends early");
    std::memcpy(data, s->bytes.data() + s->pos, length);
    s->pos += length;
}

// Bytes of image data (IDAT) in the file, as far as the data goes.
std::uint64_t pngImageDataBytes(std::string_view b) {
    std::uint64_t total = 0;
    for (std::size_t pos = 8; b.size() - pos >= 8;) {
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i) length = length << 8 | static_cast<std::uint8_t>(b[pos + i]);
        std::string_view type = b.substr(pos + 4, 4);
        std::size_t available = b.size() - pos - 8;
        if (type == "IDAT") total += std::min<std::uint64_t>(length, available);
        if (available < std::uint64_t(length) + 4) break;
        pos += 12 + length;
    }
    return total;
}

int pngChannels(int colorType) {
    switch (colorType) {
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1;  // grey, palette
    }
}

bool decodePngInto(PngState& s, png_structp png, png_infop info, std::uint64_t maxPixels, DecodedImage& out) {
    if (setjmp(png_jmpbuf(png))) {
        if (!s.failure) s.failure = corrupt(std::string("PNG: ") + s.message);
        return false;
    }
    png_set_read_fn(png, &s, pngRead);
    png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
    png_set_chunk_cache_max(png, kMaxPngCachedChunks);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    if (auto e = checkSize(width, height, maxPixels)) {
        s.failure = std::move(e);
        return false;
    }
    // Rows, filter bytes left out (interlaced rows have more of them).
    std::uint64_t rawBytes = (std::uint64_t(width) * pngChannels(colorType) * depth + 7) / 8 * height;
    if (pngImageDataBytes(s.bytes) < rawBytes / kMaxDeflateRatio) {
        s.failure = corrupt("PNG: the data is too short for the declared size");
        return false;
    }

    // Everything becomes 8-bit B, G, R, A.
    s.hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
        s.hasAlpha = true;
    }
    if (depth == 16) png_set_strip_16(png);
    if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    if (!s.hasAlpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * kBytesPerPixel) {
        s.failure = corrupt("PNG: unexpected pixel layout");
        return false;
    }

    if (!allocate(out, width, height)) {
        s.failure = corrupt("PNG: out of memory");
        return false;
    }
    try {
        s.rows.resize(height);
    } catch (const std::bad_alloc&) {
        s.failure = corrupt("PNG: out of memory");
        return false;
    }
    for (png_uint_32 y = 0; y < height; ++y) s.rows[y] = out.pixels.data() + static_cast<std::size_t>(y) * out.stride;
    png_read_image(png, s.rows.data());
    // The end chunk is not needed: the picture is complete once every row is in.
    return true;
}

DecodeResult decodePng(std::string_view bytes, std::uint64_t maxPixels) {
    PngState s;
    s.bytes = bytes;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, pngError, pngWarning);
    if (!png) return corrupt("PNG: out of memory");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return corrupt("PNG: out of memory");
    }
    DecodedImage out;
    bool ok = decodePngInto(s, png, info, maxPixels, out);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) return *s.failure;
    if (s.hasAlpha) premultiply(out);
    return out;
}

// ---- WebP ----

DecodeResult decodeWebp(std::string_view bytes, std::uint64_t maxPixels) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return corrupt("WebP: decoder version mismatch");
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    VP8StatusCode status = WebPGetFeatures(data, bytes.size(), &config.input);
    if (status == VP8_STATUS_NOT_ENOUGH_DATA) return corrupt("WebP: the data ends early");
    if (status != VP8_STATUS_OK) return corrupt("WebP: damaged header");
    if (config.input.has_animation) return corrupt("WebP: animated images are not supported");
    if (auto e = checkSize(config.input.width, config.input.height, maxPixels)) return *e;

    DecodedImage out;
    if (!allocate(out, config.input.width, config.input.height)) return corrupt("WebP: out of memory");
    config.output.colorspace = MODE_bgrA;  // premultiplied B, G, R, A
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out.pixels.data();
    config.output.u.RGBA.stride = out.stride;
    config.output.u.RGBA.size = out.pixels.size();
    status = WebPDecode(data, bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status == VP8_STATUS_NOT_ENOUGH_DATA) return corrupt("WebP: the data ends early");
    if (status != VP8_STATUS_OK) return corrupt("WebP: damaged data (status " + std::to_string(status) + ")");
    return out;
}

}  // namespace

ImageFormat sniffFormat(std::string_view b) {
    auto starts = [&](std::size_t at, std::string_view magic) { return b.size() >= at + magic.size() && b.substr(at, magic.size()) == magic; };
    if (starts(0, "\xFF\xD8\xFF")) return ImageFormat::Jpeg;
    if (starts(0, "\x89PNG\r\n\x1A\n")) return ImageFormat::Png;
    if (starts(0, "RIFF") && starts(8, "WEBP")) return ImageFormat::Webp;
    return ImageFormat::Unknown;
}

DecodeResult decodeImage(std::string_view bytes, const DecodeOptions& options) {
    switch (sniffFormat(bytes)) {
        case ImageFormat::Jpeg: return decodeJpeg(bytes, options);
        case ImageFormat::Png: return decodePng(bytes, options.maxPixels);
        case ImageFormat::Webp: return decodeWebp(bytes, options.maxPixels);
        case ImageFormat::Unknown: break;
    }
    return DecodeError{DecodeError::Code::UnknownFormat, "the data is not a JPEG, PNG or WebP image"};
}

}  // namespace zv::images
