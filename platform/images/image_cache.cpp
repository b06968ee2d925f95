#include "platform/images/image_cache.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <tuple>
#include <vector>

namespace zv::images {

namespace fs = std::filesystem;

// ---- memory ----

MemoryImageCache::MemoryImageCache(std::size_t limitBytes) : limit_(limitBytes) {}

ImagePtr MemoryImageCache::get(const std::string& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    lru_.splice(lru_.begin(), lru_, it->second);
    return it->second->second;
}

void MemoryImageCache::put(const std::string& key, ImagePtr image) {
    if (auto it = index_.find(key); it != index_.end()) {
        bytes_ -= costOf(*it->second->second);
        lru_.erase(it->second);
        index_.erase(it);
    }
    if (!image) return;
    std::size_t cost = costOf(*image);
    if (cost > limit_) return;
    evictTo(limit_ - cost);
    lru_.emplace_front(key, std::move(image));
    index_[key] = lru_.begin();
    bytes_ += cost;
}

void MemoryImageCache::setLimit(std::size_t bytes) {
    limit_ = bytes;
    evictTo(limit_);
}

void MemoryImageCache::clear() {
    lru_.clear();
    index_.clear();
    bytes_ = 0;
}

void MemoryImageCache::evictTo(std::size_t bytes) {
    while (bytes_ > bytes && !lru_.empty()) {
        bytes_ -= costOf(*lru_.back().second);
        index_.erase(lru_.back().first);
        lru_.pop_back();
    }
}

// ---- disk ----

namespace {

constexpr std::string_view kTempPrefix = ".tmp-";

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

DiskImageCache::DiskImageCache(fs::path directory, std::uint64_t limitBytes)
    : directory_(std::move(directory)), limit_(limitBytes) {}

fs::path DiskImageCache::defaultDirectory() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "zorivel" / "images";
    const char* home = std::getenv("HOME");
    if (home && fs::path(home).is_absolute()) return fs::path(home) / ".cache" / "zorivel" / "images";
    return {};
}

std::string DiskImageCache::fileNameFor(const std::string& key) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(key.data(), key.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name;
    for (unsigned i = 0; i < length; ++i) {
        name += kHex[digest[i] >> 4];
        name += kHex[digest[i] & 15];
    }
    return name;
}

fs::path DiskImageCache::pathFor(const std::string& key) const { return directory_ / fileNameFor(key); }

std::optional<std::string> DiskImageCache::read(const std::string& key) {
    fs::path path = pathFor(key);
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    std::error_code ec;
    fs::last_write_time(path, fs::file_time_type::clock::now(), ec);  // now the newest
    return bytes;
}

bool DiskImageCache::write(const std::string& key, std::string_view bytes) {
    std::lock_guard lock(mutex_);
    if (directory_.empty() || bytes.size() > limit_) return false;
    std::error_code ec;
    fs::create_directories(directory_, ec);
    std::string temp = (directory_ / (std::string(kTempPrefix) + "XXXXXX")).string();
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes);
    ok = (::close(fd) == 0) && ok;
    fs::path target = pathFor(key);
    std::uint64_t replaced = 0;
    if (ok) {
        auto oldSize = fs::file_size(target, ec);
        if (!ec) replaced = oldSize;
        ok = ::rename(temp.c_str(), target.c_str()) == 0;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    if (total_) *total_ = *total_ - std::min(*total_, replaced) + bytes.size();
    if (!total_ || *total_ > limit_) trimLocked();
    return true;
}

void DiskImageCache::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    fs::path path = pathFor(key);
    auto size = fs::file_size(path, ec);
    if (!ec && fs::remove(path, ec) && total_) *total_ -= std::min(*total_, static_cast<std::uint64_t>(size));
}

void DiskImageCache::setLimit(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    limit_ = bytes;
    trimLocked();
}

std::uint64_t DiskImageCache::limit() const {
    std::lock_guard lock(mutex_);
    return limit_;
}

void DiskImageCache::clear() {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(directory_, ec)) {
        std::error_code ignored;
        if (entry.is_regular_file(ignored)) fs::remove(entry.path(), ignored);
    }
    total_ = 0;
}

// Counts what is on disk (other loaders may share the directory) and removes
// the oldest files until the total fits.
void DiskImageCache::trimLocked() {
    struct File {
        fs::file_time_type mtime;
        std::string name;
        std::uint64_t size;
    };
    std::vector<File> files;
    std::uint64_t total = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(directory_, ec)) {
        std::error_code e;
        std::string name = entry.path().filename().string();
        if (name.starts_with(kTempPrefix) || !entry.is_regular_file(e)) continue;
        auto size = entry.file_size(e);
        if (e) continue;
        auto mtime = entry.last_write_time(e);
        if (e) continue;
        files.push_back({mtime, std::move(name), size});
        total += size;
    }
    std::sort(files.begin(), files.end(),
              [](const File& a, const File& b) { return std::tie(a.mtime, a.name) < std::tie(b.mtime, b.name); });
    for (const File& f : files) {
        if (total <= limit_) break;
        std::error_code e;
        if (fs::remove(directory_ / f.name, e)) total -= f.size;
    }
    total_ = total;
}

}  // namespace zv::images
