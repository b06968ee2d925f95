#pragma once
// Images scaled once to the device size they are drawn at, and kept: a
// frame then only copies pixels. Keyed by the pixel buffer (held weakly:
// an entry whose image is gone is dropped) and the target size in device
// pixels; least recently used entries go first when over the byte budget.
//
// Threads: main thread only, like the renderer.
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

#include "platform/uikit/geometry.h"

namespace zv::render::detail {

// A Cairo surface over a pixel buffer's bytes (no copy), or a copy when
// the buffer's row stride is not one Cairo accepts. The caller destroys it;
// the buffer must outlive it.
cairo_surface_t* surfaceFor(const ui::PixelBuffer& buffer);

class ImageCache {
public:
    explicit ImageCache(std::size_t budgetBytes) : budget_(budgetBytes) {}
    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // `pixels` scaled to width x height device pixels; borrowed from the
    // cache (valid until the next call). nullptr for an empty image.
    cairo_surface_t* scaled(const std::shared_ptr<const ui::PixelBuffer>& pixels, int width, int height);

    // True when `pixels` drawn at width x height device pixels covers every
    // pixel it is drawn on whole (no alpha below 255): at its own size from
    // the buffer, at another from the scaled copy once made. False while
    // not known. Counts neither a hit nor a miss.
    bool opaque(const std::shared_ptr<const ui::PixelBuffer>& pixels, int width, int height);

    // Drops entries whose image no longer exists.
    void sweep();
    void clear();

    std::size_t entries() const { return lru_.size(); }
    std::size_t bytes() const { return bytes_; }
    std::size_t hits() const { return hits_; }
    std::size_t misses() const { return misses_; }

private:
    struct Key {
        const ui::PixelBuffer* buffer;
        int width;
        int height;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    struct Entry {
        Key key;
        std::weak_ptr<const ui::PixelBuffer> source;
        cairo_surface_t* surface;
        std::size_t bytes;
        bool opaque;
    };
    struct Natural {
        std::weak_ptr<const ui::PixelBuffer> source;
        bool opaque;
    };
    void erase(std::list<Entry>::iterator it);

    std::size_t budget_;
    std::size_t bytes_ = 0;
    std::size_t hits_ = 0;
    std::size_t misses_ = 0;
    std::list<Entry> lru_;
    std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
    // Images drawn at their own size: only whether they are opaque.
    std::unordered_map<const ui::PixelBuffer*, Natural> natural_;
};

}  // namespace zv::render::detail
