#pragma once
// Loads remote images: memory cache, then disk cache, then one download per
// address however many ask for it at once; decoding runs on worker threads.
// Every method is for the main thread, and every completion runs on the main
// queue, never inside the call that asked for it.
//
// Threads: main thread only (above); debug builds assert it where results come
// back.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "platform/images/image.h"

namespace zv::http {
class Client;
}

namespace zv::images {

struct ImageError {
    enum class Code {
        UnsupportedAddress,  // not an http or https address; nothing was sent
        Network,             // the download failed
        HttpStatus,          // the server answered, but not with 2xx
        UnknownFormat,       // the bytes are not a JPEG, PNG or WebP image
        TooLarge,            // more pixels or bytes than the loader accepts
        Corrupt,             // damaged or incomplete image data
        Superseded,          // loadInto: the target was given another address, or is gone
        Stopped,             // the loader was destroyed before the answer came
    };
    Code code = Code::Network;
    std::string description;  // one line, for people; may name the host, never the path or query
    long status = 0;          // the HTTP status for HttpStatus
};

using ImageResult = std::variant<ImagePtr, ImageError>;
using ImageCompletion = std::function<void(const ImageResult&)>;

// Something that shows one image at a time (an image view). It remembers the
// address it was last given, so an image that arrives for an earlier address
// is never set. Destroying the target drops any load still under way for it.
class ImageTarget {
public:
    // Called on the main thread with each image to show and the fade, in
    // seconds, to show it with (0 for an image the memory cache had).
    using Setter = std::function<void(const ImagePtr& image, double fade)>;

    explicit ImageTarget(Setter setter);
    ImageTarget(const ImageTarget&) = delete;
    ImageTarget& operator=(const ImageTarget&) = delete;

    // The address last given to `loadInto`; empty when none, or after `cancel`.
    const std::string& address() const;
    // The load under way (if any) will set nothing; its completion reports Superseded.
    void cancel();

private:
    friend class ImageLoader;
    struct State {
        std::uint64_t generation = 0;
        std::string address;
        Setter setter;
    };
    std::shared_ptr<State> state_;
};

struct LoadOptions {
    double fade = 0.4;  // seconds of cross-fade for an image that was not in memory
    // Pixels the image is drawn at; 0 x 0 for its full size. A JPEG is
    // decoded at the smallest scale that still covers this box; each size
    // is a separate entry of the memory cache.
    int width = 0;
    int height = 0;
};

struct ImageLoaderConfig {
    std::size_t memoryLimit = 128u << 20;   // bytes of decoded pixels
    std::uint64_t diskLimit = 256u << 20;   // bytes of encoded files; 0: no disk cache
    std::filesystem::path diskDirectory;    // empty: DiskImageCache::defaultDirectory()
    // Larger decoded images are refused before decoding, and so is one whose
    // pixels would not fit in the memory cache (it would be decoded again
    // every time it is shown).
    std::uint64_t maxPixels = 8'000'000;
    double timeout = 15.0;                  // seconds to connect, then of silence, per download
    std::size_t maxBytes = 32u << 20;       // longer downloads fail (TooLarge) before decoding
    http::Client* client = nullptr;         // null: http::Client::shared()
};

class ImageLoader {
public:
    // The application's loader, with the default configuration.
    static ImageLoader& shared();

    explicit ImageLoader(ImageLoaderConfig config = {});
    // Loads still under way complete with Stopped.
    ~ImageLoader();
    ImageLoader(const ImageLoader&) = delete;
    ImageLoader& operator=(const ImageLoader&) = delete;

    // The image at `url` (an http or https address), or why there is none.
    void load(const std::string& url, ImageCompletion completion);
    // The same at the size `options` gives (its fade is not used).
    void load(const std::string& url, const LoadOptions& options, ImageCompletion completion);

    // Loads `url` for `target` and, unless the target has been given another
    // address (or cancelled, or destroyed) meanwhile, sets the image on it
    // before calling `completion`; otherwise nothing is set and the completion
    // reports Superseded. An image already in memory is set at once, inside
    // this call, with no fade (a reused cell shows it in the same frame); the
    // completion still comes later on the main queue.
    void loadInto(ImageTarget& target, const std::string& url, LoadOptions options, ImageCompletion completion);

    void setMemoryLimit(std::size_t bytes);
    std::size_t memoryLimit() const;
    std::size_t memoryBytes() const;  // decoded pixels held now
    void setDiskLimit(std::uint64_t bytes);
    void clearMemoryCache();
    void clearDiskCache();
    const std::filesystem::path& diskDirectory() const;  // empty when there is no disk cache
    // Addresses being fetched or decoded now (main thread).
    std::size_t pendingCount() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// True for an http or https address with a host; the loader sends nothing else.
bool isHttpAddress(const std::string& url);

}  // namespace zv::images
