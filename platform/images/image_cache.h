#pragma once
// The two caches behind the image loader: decoded images in memory, bounded
// in bytes and evicted least recently used first; encoded bytes on disk,
// bounded in bytes and evicted oldest file first.
//
// Threads: the memory cache on the main thread only; the disk cache from
// any thread (it locks).
#include <cstdint>
#include <filesystem>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/images/image.h"

namespace zv::images {

// Not thread-safe: the loader uses it on the main thread only.
class MemoryImageCache {
public:
    explicit MemoryImageCache(std::size_t limitBytes);

    // The image for `key`, now the most recently used; null when absent.
    ImagePtr get(const std::string& key);
    // An image larger than the whole limit is not kept.
    void put(const std::string& key, ImagePtr image);
    void setLimit(std::size_t bytes);
    std::size_t limit() const { return limit_; }
    std::size_t bytes() const { return bytes_; }
    void clear();

    static std::size_t costOf(const DecodedImage& image) { return image.pixels.size(); }

private:
    void evictTo(std::size_t bytes);
    using Entry = std::pair<std::string, ImagePtr>;
    std::list<Entry> lru_;  // front = most recently used
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    std::size_t limit_;
    std::size_t bytes_ = 0;
};

// Thread-safe. One file per address, named by a SHA-256 of the address so no
// address text reaches the file system; files are written to a temporary
// name and renamed, so a reader never sees half a file.
class DiskImageCache {
public:
    DiskImageCache(std::filesystem::path directory, std::uint64_t limitBytes);

    // The stored bytes, and the file becomes the newest; nothing when absent.
    std::optional<std::string> read(const std::string& key);
    // False when the bytes could not be stored (or exceed the whole limit).
    bool write(const std::string& key, std::string_view bytes);
    void remove(const std::string& key);
    void setLimit(std::uint64_t bytes);  // 0: nothing is stored and what was is removed
    std::uint64_t limit() const;
    void clear();

    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path pathFor(const std::string& key) const;

    // $XDG_CACHE_HOME/zorivel/images, else ~/.cache/zorivel/images; empty
    // when neither variable gives an absolute directory.
    static std::filesystem::path defaultDirectory();
    // Lower-case hex SHA-256 of `key`.
    static std::string fileNameFor(const std::string& key);

private:
    void trimLocked();
    mutable std::mutex mutex_;
    std::filesystem::path directory_;
    std::uint64_t limit_;
    std::optional<std::uint64_t> total_;  // bytes on disk, counted on first need
};

}  // namespace zv::images
