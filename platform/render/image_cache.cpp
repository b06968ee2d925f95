#include "platform/render/image_cache.h"

#include <cstdint>
#include <cstring>
#include <functional>

namespace zv::render::detail {

cairo_surface_t* surfaceFor(const ui::PixelBuffer& b) {
    if (b.width <= 0 || b.height <= 0) return nullptr;
    if (b.stride < b.width * 4 || b.pixels.size() < static_cast<std::size_t>(b.stride) * b.height) return nullptr;
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, b.width);
    if (b.stride % 4 == 0 && b.stride >= stride) {
        // Cairo only reads a source surface; the bytes stay untouched.
        auto* data = const_cast<unsigned char*>(b.pixels.data());
        return cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, b.width, b.height, b.stride);
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, b.width, b.height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    cairo_surface_flush(s);
    unsigned char* dst = cairo_image_surface_get_data(s);
    int dstStride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < b.height; ++y)
        std::memcpy(dst + static_cast<std::size_t>(y) * dstStride, b.pixels.data() + static_cast<std::size_t>(y) * b.stride,
                    static_cast<std::size_t>(b.width) * 4);
    cairo_surface_mark_dirty(s);
    return s;
}

namespace {

// Every pixel's alpha is 255 (ARGB32 in native byte order).
bool allOpaque(const unsigned char* data, int width, int height, int stride) {
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = data + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            std::uint32_t px;
            std::memcpy(&px, row + static_cast<std::size_t>(x) * 4, 4);
            if ((px >> 24) != 0xFF) return false;
        }
    }
    return true;
}

}  // namespace

std::size_t ImageCache::KeyHash::operator()(const Key& k) const {
    std::size_t h = std::hash<const void*>()(k.buffer);
    h ^= (static_cast<std::size_t>(k.width) * 73856093u) ^ (static_cast<std::size_t>(k.height) * 19349663u);
    return h;
}

ImageCache::~ImageCache() { clear(); }

void ImageCache::erase(std::list<Entry>::iterator it) {
    bytes_ -= it->bytes;
    cairo_surface_destroy(it->surface);
    index_.erase(it->key);
    lru_.erase(it);
}

cairo_surface_t* ImageCache::scaled(const std::shared_ptr<const ui::PixelBuffer>& pixels, int width, int height) {
    if (!pixels || width <= 0 || height <= 0 || pixels->width <= 0 || pixels->height <= 0) return nullptr;
    Key key{pixels.get(), width, height};
    auto it = index_.find(key);
    if (it != index_.end()) {
        // The address may have been reused by a newer image.
        if (it->second->source.lock() == pixels) {
            ++hits_;
            lru_.splice(lru_.begin(), lru_, it->second);
            return it->second->surface;
        }
        erase(it->second);
    }
    ++misses_;
    cairo_surface_t* source = surfaceFor(*pixels);
    if (!source) return nullptr;
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(target) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(source);
        cairo_surface_destroy(target);
        return nullptr;
    }
    cairo_t* cr = cairo_create(target);
    cairo_scale(cr, static_cast<double>(width) / pixels->width, static_cast<double>(height) / pixels->height);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_t* pat = cairo_get_source(cr);
    // GOOD filters down-scales over the whole footprint (no aliasing);
    // PAD keeps the edges from fading into transparency.
    cairo_pattern_set_filter(pat, CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(source);
    cairo_surface_flush(target);

    int stride = cairo_image_surface_get_stride(target);
    std::size_t bytes = static_cast<std::size_t>(stride) * height;
    bool opaque = allOpaque(cairo_image_surface_get_data(target), width, height, stride);
    lru_.push_front({key, pixels, target, bytes, opaque});
    index_[key] = lru_.begin();
    bytes_ += bytes;
    // Keep at least the entry just made, even when it alone is over budget.
    while (bytes_ > budget_ && lru_.size() > 1) erase(std::prev(lru_.end()));
    return target;
}

bool ImageCache::opaque(const std::shared_ptr<const ui::PixelBuffer>& pixels, int width, int height) {
    if (!pixels || width <= 0 || height <= 0) return false;
    const ui::PixelBuffer& b = *pixels;
    if (width == b.width && height == b.height) {
        auto it = natural_.find(&b);
        if (it != natural_.end() && it->second.source.lock() == pixels) return it->second.opaque;
        if (b.stride < b.width * 4 || b.pixels.size() < static_cast<std::size_t>(b.stride) * b.height) return false;
        bool opaque = allOpaque(b.pixels.data(), b.width, b.height, b.stride);
        natural_[&b] = {pixels, opaque};
        return opaque;
    }
    auto it = index_.find(Key{&b, width, height});
    return it != index_.end() && it->second->source.lock() == pixels && it->second->opaque;
}

void ImageCache::sweep() {
    std::erase_if(natural_, [](const auto& n) { return n.second.source.expired(); });
    for (auto it = lru_.begin(); it != lru_.end();) {
        auto next = std::next(it);
        if (it->source.expired()) erase(it);
        it = next;
    }
}

void ImageCache::clear() {
    while (!lru_.empty()) erase(lru_.begin());
    natural_.clear();
}

}  // namespace zv::render::detail
