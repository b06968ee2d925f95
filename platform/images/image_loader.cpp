/*
 * Loads images from http and https addresses for code on the main thread. A request checks the
 * memory cache first, then the disk cache on a worker, then downloads; it decodes the body on a
 * worker once for each size wanted, then reports back through the main queue. Callers wanting the
 * same memory-cache key share one load, and loads of the same address share one download. Worker
 * tasks and download callbacks hold only weak references, so results that come after the loader is
 * gone are dropped. ImageTarget links a load to a view by a generation number, so a later address
 * or a cancel supersedes an earlier load.
 */
#include "platform/images/image_loader.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <iostream>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/http/http_client.h"
#include "platform/images/image_cache.h"
#include "platform/images/image_decoder.h"
#include "platform/runloop/runloop.h"

namespace zv::images {

namespace {

// Decoding and disk work, off the main thread. Tasks still queued when the
// pool is destroyed are dropped; a running one is waited for.
class WorkerPool {
public:
    // Each thread runs run() until the destructor sets stopping_; the lambda captures this, so the
    // pool must not be moved or copied.
    explicit WorkerPool(unsigned count) {
        for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { run(); });
    }
    // Setting the flag under the lock, then waking every thread, makes each idle thread return at
    // once. A running task ends before its thread sees the flag, because the flag is only checked
    // between tasks. Tasks still queued are destroyed with the deque and never run.
    ~WorkerPool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        for (auto& t : threads_) t.join();
    }
    void post(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        cv_.notify_one();
    }

private:
    // The stopping check comes before taking a task, so no queued task starts once the pool is
    // stopping. The task runs outside the lock, so post() and the other thread are not held up. An
    // exception escaping task() would leave the thread function and call std::terminate.
    void run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
                if (stopping_) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

// These two threads serve both disk reads and decodes.
constexpr unsigned kDecodeThreads = 2;

// Decoder codes other than UnknownFormat and TooLarge become Corrupt; the status is 0 because no
// HTTP answer is involved.
ImageError fromDecodeError(const DecodeError& e) {
    using C = DecodeError::Code;
    ImageError::Code code = e.code == C::UnknownFormat ? ImageError::Code::UnknownFormat
                            : e.code == C::TooLarge    ? ImageError::Code::TooLarge
                                                       : ImageError::Code::Corrupt;
    return {code, "The image could not be decoded: " + e.message, 0};
}

// Decodes on the calling (worker) thread.
ImageResult decodeToResult(std::string_view bytes, const DecodeOptions& options) {
    DecodeResult decoded = decodeImage(bytes, options);
    if (auto* error = std::get_if<DecodeError>(&decoded)) return fromDecodeError(*error);
    return ImagePtr(std::make_shared<DecodedImage>(std::move(std::get<DecodedImage>(decoded))));
}

}  // namespace

bool isHttpAddress(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos) return false;
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https") return false;
    std::string_view rest = std::string_view(url).substr(colon + 1);
    if (!rest.starts_with("//") || rest.size() == 2) return false;
    char first = rest[2];
    return first != '/' && first != '?' && first != '#';
}

// ---- ImageTarget ----

ImageTarget::ImageTarget(Setter setter) : state_(std::make_shared<State>()) { state_->setter = std::move(setter); }

const std::string& ImageTarget::address() const { return state_->address; }

// Raising the generation makes any load in flight fail the check in loadInto's callback. That load
// then reports Superseded and never calls the setter.
void ImageTarget::cancel() {
    ++state_->generation;
    state_->address.clear();
}

// ---- ImageLoader ----

struct ImageLoader::Impl : std::enable_shared_from_this<Impl> {
    // Without a configured client the shared one is used. A disk cache exists only when a
    // directory resolves; when none does, disk stays null and start() goes straight to fetch().
    explicit Impl(ImageLoaderConfig c)
        : config(std::move(c)),
          memory(config.memoryLimit),
          client(config.client ? config.client : &http::Client::shared()),
          pool(kDecodeThreads) {
        auto dir = config.diskDirectory.empty() ? DiskImageCache::defaultDirectory() : config.diskDirectory;
        if (!dir.empty()) disk = std::make_shared<DiskImageCache>(dir, config.diskLimit);
    }

    // One image wanted: an address at one size, and its memory-cache key.
    struct Wanted {
        std::string key;
        std::string url;
        DecodeOptions decode;
    };
    Wanted wanted(const std::string& url, const LoadOptions& options) const;
    void start(const Wanted& w);
    void fetch(const Wanted& w);
    void finish(const std::string& key, const ImageResult& result);

    ImageLoaderConfig config;
    MemoryImageCache memory;
    std::shared_ptr<DiskImageCache> disk;  // shared with worker tasks
    http::Client* client;
    // Completions waiting for each image (memory-cache key) being loaded.
    std::unordered_map<std::string, std::vector<ImageCompletion>> waiting;
    // Images waiting for each address being downloaded: one download each.
    std::unordered_map<std::string, std::vector<Wanted>> downloading;
    // Last member: destroyed first, so no worker runs while the rest goes away.
    WorkerPool pool;
};

// Worker tasks hold only a weak reference to the loader and never lock it:
// the loader must be destroyed on the main thread, not on a worker.
ImageLoader::Impl::Wanted ImageLoader::Impl::wanted(const std::string& url, const LoadOptions& options) const {
    // The key and the address start out equal. The pixel cap is clamped to memory.limit() / 4,
    // since costOf counts four bytes per pixel. For example, a 16,000,000-byte limit caps decoding
    // at 4,000,000 pixels, below the default of 8,000,000.
    Wanted w{url, url, DecodeOptions{.maxPixels = config.maxPixels}};
    // An image the memory cache cannot keep would be decoded every time it is shown.
    if (memory.limit() > 0) w.decode.maxPixels = std::min<std::uint64_t>(w.decode.maxPixels, memory.limit() / 4);
    if (options.width > 0 && options.height > 0) {
        w.decode.fitWidth = options.width;
        w.decode.fitHeight = options.height;
        // Addresses start with their scheme, so a key that starts with a
        // digit is never another address's.
        w.key = std::to_string(options.width) + "x" + std::to_string(options.height) + " " + url;
    }
    return w;
}

// Without a disk cache, or with its limit at 0, the download starts at once on the main thread.
// Otherwise a worker reads and decodes the file. The disk pointer is captured by value, so the
// cache outlives the loader for that task.
void ImageLoader::Impl::start(const Wanted& w) {
    std::weak_ptr<Impl> weak = weak_from_this();
    if (!disk || disk->limit() == 0) {
        fetch(w);
        return;
    }
    pool.post([weak, w, disk = disk] {
        std::optional<ImageResult> found;
        // A disk cache that fails in any way is only a miss: the image is
        // fetched again rather than the worker (and the process) ending.
        try {
            if (auto bytes = disk->read(w.url)) {
                ImageResult decoded = decodeToResult(*bytes, w.decode);
                // A damaged file is dropped and the image fetched again.
                if (std::holds_alternative<ImagePtr>(decoded)) found = std::move(decoded);
                else disk->remove(w.url);
            }
        } catch (const std::exception& e) {
            // An exception may come from read, decode or remove; clearing found turns every such
            // failure into a miss.
            found.reset();
            std::cerr << "image cache: " << e.what() << std::endl;
        }
        // The weak reference is locked only here, on the main thread, and either finish or fetch
        // then runs there.
        MainQueue::main().async([weak, w, found = std::move(found)] {
            auto self = weak.lock();
            if (!self) return;
            if (found) self->finish(w.key, *found);
            else self->fetch(w);
        });
    });
}

// Runs on the main thread. Only the first Wanted for an address sends a request; later ones, such
// as other sizes, join its list and are served by that download.
void ImageLoader::Impl::fetch(const Wanted& w) {
    auto& sizes = downloading[w.url];
    sizes.push_back(w);
    if (sizes.size() > 1) return;
    http::Request request;
    request.url = w.url;
    request.timeout = config.timeout;
    request.maxBodyBytes = config.maxBytes;
    std::weak_ptr<Impl> weak = weak_from_this();
    // The list is looked up and erased when the answer comes, so a fetch of the same address after
    // that point starts a new download.
    client->send(std::move(request), [weak, url = w.url](http::Result result) {
        auto self = weak.lock();
        if (!self) return;
        std::vector<Wanted> all;
        if (auto it = self->downloading.find(url); it != self->downloading.end()) {
            all = std::move(it->second);
            self->downloading.erase(it);
        }
        // A transport error fails every size waiting on this address alike. kTooLarge becomes
        // TooLarge and every other error becomes Network.
        if (auto* error = std::get_if<http::Error>(&result)) {
            bool tooLarge = error->code == http::Error::kTooLarge;
            for (const Wanted& w : all)
                self->finish(w.key, tooLarge ? ImageError{ImageError::Code::TooLarge,
                                                          "The image is too large: " + error->message, 0}
                                             : ImageError{ImageError::Code::Network,
                                                          "The image could not be downloaded: " + error->message, 0});
            return;
        }
        auto& response = std::get<http::Response>(result);
        // Any status outside 200–299 fails every waiting size; the status travels in the error.
        if (response.status < 200 || response.status > 299) {
            for (const Wanted& w : all)
                self->finish(w.key, ImageError{ImageError::Code::HttpStatus,
                                               "The image server answered with status " +
                                                   std::to_string(response.status),
                                               response.status});
            return;
        }
        // Every decode task shares one body, one per size wanted. The once_flag lets at most one
        // successful decode write the bytes to disk.
        auto body = std::make_shared<const std::string>(std::move(response.body));
        auto stored = std::make_shared<std::once_flag>();
        for (Wanted& w : all) {
            self->pool.post([weak, w = std::move(w), body, stored, disk = self->disk] {
                ImageResult decoded = ImageError{ImageError::Code::Corrupt, "The image could not be decoded", 0};
                try {
                    decoded = decodeToResult(*body, w.decode);
                } catch (const std::exception& e) {
                    decoded = ImageError{ImageError::Code::Corrupt,
                                         std::string("The image could not be decoded: ") + e.what(), 0};
                }
                // Only bytes that make an image are kept, and they are on disk
                // before anyone hears of the image. A cache that cannot keep them
                // costs a download next time, nothing more.
                try {
                    // The bool from write() is ignored; failing to store only costs a later
                    // download.
                    if (disk && std::holds_alternative<ImagePtr>(decoded))
                        std::call_once(*stored, [&] { disk->write(w.url, *body); });
                } catch (const std::exception& e) {
                    std::cerr << "image cache: " << e.what() << std::endl;
                }
                MainQueue::main().async([weak, key = w.key, decoded = std::move(decoded)] {
                    if (auto self = weak.lock()) self->finish(key, decoded);
                });
            });
        }
    });
}

// Errors are never cached. The completions are moved out and the entry erased before any
// completion runs, so a completion that loads the same key again starts a new load instead of
// joining this list.
void ImageLoader::Impl::finish(const std::string& key, const ImageResult& result) {
    ZV_ASSERT_MAIN_THREAD();
    // A success enters the memory cache before any completion runs, so a completion that loads the
    // same key gets a hit.
    if (auto* image = std::get_if<ImagePtr>(&result)) memory.put(key, *image);
    auto it = waiting.find(key);
    if (it == waiting.end()) return;
    std::vector<ImageCompletion> completions = std::move(it->second);
    waiting.erase(it);
    for (auto& completion : completions) {
        if (completion) completion(result);
    }
}

ImageLoader& ImageLoader::shared() {
    // Never destroyed: worker threads and downloads may outlive static destruction.
    static ImageLoader* loader = new ImageLoader();
    return *loader;
}

ImageLoader::ImageLoader(ImageLoaderConfig config) : impl_(std::make_shared<Impl>(std::move(config))) {}

// Pending callers hear Stopped later on the main queue, never within this destructor. After this
// body the Impl is released; destroying its pool joins the workers.
ImageLoader::~ImageLoader() {
    ImageError stopped{ImageError::Code::Stopped, "The image loader stopped before the image came", 0};
    for (auto& [url, completions] : impl_->waiting) {
        for (auto& completion : completions) {
            if (completion) MainQueue::main().async([completion = std::move(completion), stopped] { completion(stopped); });
        }
    }
    impl_->waiting.clear();
}

// This counts distinct keys in flight, not callers; three callers of one key count as 1.
std::size_t ImageLoader::pendingCount() const { return impl_->waiting.size(); }

void ImageLoader::load(const std::string& url, ImageCompletion completion) {
    load(url, LoadOptions{}, std::move(completion));
}

void ImageLoader::load(const std::string& url, const LoadOptions& options, ImageCompletion completion) {
    ZV_ASSERT_MAIN_THREAD();
    // Even this failure is reported through the main queue, so a completion never runs before
    // load() returns.
    if (!isHttpAddress(url)) {
        ImageError error{ImageError::Code::UnsupportedAddress, "Only http and https image addresses are loaded", 0};
        MainQueue::main().async([completion = std::move(completion), error] {
            if (completion) completion(error);
        });
        return;
    }
    Impl::Wanted w = impl_->wanted(url, options);
    if (ImagePtr image = impl_->memory.get(w.key)) {
        MainQueue::main().async([completion = std::move(completion), image] {
            if (completion) completion(image);
        });
        return;
    }
    auto& completions = impl_->waiting[w.key];
    completions.push_back(std::move(completion));
    // Only the first caller for a key starts the load; the rest wait for finish().
    if (completions.size() == 1) impl_->start(w);
}

// Each call raises the target's generation, even for an address that load() will refuse.
void ImageLoader::loadInto(ImageTarget& target, const std::string& url, LoadOptions options,
                           ImageCompletion completion) {
    ZV_ASSERT_MAIN_THREAD();
    auto state = target.state_;
    std::uint64_t generation = ++state->generation;
    state->address = url;
    if (isHttpAddress(url)) {
        if (ImagePtr image = impl_->memory.get(impl_->wanted(url, options).key)) {
            // On a memory hit the view is set at once with no fade, while the completion still
            // runs later on the main queue.
            if (state->setter) state->setter(image, 0.0);
            MainQueue::main().async([completion = std::move(completion), image] {
                if (completion) completion(image);
            });
            return;
        }
    }
    std::weak_ptr<ImageTarget::State> weakState = state;
    load(url, options, [weakState, generation, fade = options.fade, completion = std::move(completion)](const ImageResult& result) {
        auto current = weakState.lock();
        // A target that is gone, or that was given a newer address or cancelled, gets Superseded;
        // its setter is not called.
        if (!current || current->generation != generation) {
            ImageError superseded{ImageError::Code::Superseded,
                                  current ? "The image view was given another image address"
                                          : "The image view went away before the image came",
                                  0};
            if (completion) completion(superseded);
            return;
        }
        // Only a success reaches the setter, so an error leaves the view's current image in place.
        if (auto* image = std::get_if<ImagePtr>(&result); image && current->setter) current->setter(*image, fade);
        if (completion) completion(result);
    });
}

// Later loads also decode to a different pixel cap, since wanted() reads this limit.
void ImageLoader::setMemoryLimit(std::size_t bytes) { impl_->memory.setLimit(bytes); }
std::size_t ImageLoader::memoryLimit() const { return impl_->memory.limit(); }
std::size_t ImageLoader::memoryBytes() const { return impl_->memory.bytes(); }

// Does nothing without a disk cache. A limit of 0 also makes start() skip disk reads.
void ImageLoader::setDiskLimit(std::uint64_t bytes) {
    if (impl_->disk) impl_->disk->setLimit(bytes);
}

void ImageLoader::clearMemoryCache() { impl_->memory.clear(); }

void ImageLoader::clearDiskCache() {
    if (impl_->disk) impl_->disk->clear();
}

const std::filesystem::path& ImageLoader::diskDirectory() const {
    // A static empty path keeps the returned reference valid when there is no disk cache.
    static const std::filesystem::path none;
    return impl_->disk ? impl_->disk->directory() : none;
}

}  // namespace zv::images
