#include "platform/images/image_loader.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <map>
#include <mutex>
#include <thread>

#include "platform/images/image_cache.h"
#include "platform/runloop/runloop.h"
#include "test_images.h"
#include "tests/support/platform_reset.h"

using namespace zv::images;
using namespace zv::images::testing;
namespace fs = std::filesystem;

namespace {

// Serves fixed bodies under /img/<name>, counts requests per path, and can
// hold a path's answers until the test releases them.
class ImageServer {
public:
    ImageServer() {
        // One request per connection: a kept-alive connection would hold stop().
        server_.set_keep_alive_max_count(1);
        server_.Get(R"(/img/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            ++hits_[req.path];
            ++total_;
            cv_.notify_all();
            cv_.wait(lock, [&] { return stopping_ || !held_.count(req.path); });
            auto it = bodies_.find(req.path);
            if (it == bodies_.end()) {
                res.status = 404;
                res.set_content("missing", "text/plain");
                return;
            }
            res.set_content(it->second, "application/octet-stream");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() before the accept loop runs would be lost and join() would hang.
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ImageServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& name) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/img/" + name;
    }
    void serve(const std::string& name, std::string body) {
        std::lock_guard lock(mutex_);
        bodies_["/img/" + name] = std::move(body);
    }
    void hold(const std::string& name) {
        std::lock_guard lock(mutex_);
        held_.insert("/img/" + name);
    }
    void release(const std::string& name) {
        {
            std::lock_guard lock(mutex_);
            held_.erase("/img/" + name);
        }
        cv_.notify_all();
    }
    int hits(const std::string& name) {
        std::lock_guard lock(mutex_);
        return hits_["/img/" + name];
    }
    int total() {
        std::lock_guard lock(mutex_);
        return total_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::string, std::string> bodies_;
    std::map<std::string, int> hits_;
    std::set<std::string> held_;
    int total_ = 0;
    bool stopping_ = false;
};

using Bgra = std::array<int, 4>;

// Solid-colour PNG, `side` x `side`: 4 * side * side bytes once decoded.
std::string solidPng(int side, std::vector<std::uint8_t> rgba) { return encodePng(twoHalves(side, side, rgba, rgba)); }

class ImageLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        zv::test_support::resetPlatform();
        char pattern[] = "/tmp/zv-images-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        server.serve("red.png", solidPng(8, {255, 0, 0, 255}));
        server.serve("green.png", solidPng(8, {0, 255, 0, 255}));
        server.serve("blue.png", solidPng(8, {0, 0, 255, 255}));
    }
    void TearDown() override {
        zv::test_support::resetPlatform();
        fs::remove_all(dir);
    }

    ImageLoaderConfig config() {
        ImageLoaderConfig c;
        c.diskDirectory = dir / "cache";
        return c;
    }

    // Loads and runs the main queue until the completion has run.
    ImageResult loadNow(ImageLoader& loader, const std::string& url) {
        std::optional<ImageResult> result;
        loader.load(url, [&](const ImageResult& r) { result = r; });
        EXPECT_TRUE(queue.runUntil([&] { return result.has_value(); }));
        return result.value_or(ImageError{ImageError::Code::Stopped, "no answer", 0});
    }

    static ImagePtr imageOf(const ImageResult& r) {
        auto* image = std::get_if<ImagePtr>(&r);
        if (!image) ADD_FAILURE() << "load failed: " << std::get<ImageError>(r).description;
        return image ? *image : nullptr;
    }

    std::vector<std::string> cacheFiles() {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir / "cache", ec)) names.push_back(e.path().filename().string());
        return names;
    }

    zv::MainQueue& queue = zv::MainQueue::main();
    ImageServer server;
    fs::path dir;
};

TEST_F(ImageLoaderTest, LoadsOverHttpAndAnswersFromMemoryWithoutARequest) {
    ImageLoader loader(config());
    ImagePtr first = imageOf(loadNow(loader, server.url("red.png")));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, 8);
    EXPECT_EQ(first->height, 8);
    EXPECT_EQ(bgraAt(*first, 3, 3), (Bgra{0, 0, 255, 255}));
    EXPECT_EQ(server.hits("red.png"), 1);

    // From memory: the same image, no request, and still not inside the call.
    bool called = false;
    ImagePtr second;
    loader.load(server.url("red.png"), [&](const ImageResult& r) {
        called = true;
        second = imageOf(r);
    });
    EXPECT_FALSE(called);
    queue.runUntilIdle();
    EXPECT_TRUE(called);
    EXPECT_EQ(second, first);
    EXPECT_EQ(server.hits("red.png"), 1);
}

TEST_F(ImageLoaderTest, DiskCacheServesANewLoaderWithoutARequest) {
    std::string url = server.url("green.png");
    {
        ImageLoader loader(config());
        ASSERT_TRUE(imageOf(loadNow(loader, url)));
    }
    // One file, named by a hash: no part of the address in the path.
    auto files = cacheFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], DiskImageCache::fileNameFor(url));
    EXPECT_EQ(files[0].size(), 64u);
    EXPECT_EQ(files[0].find_first_not_of("0123456789abcdef"), std::string::npos);

    ImageLoader fresh(config());
    ImagePtr image = imageOf(loadNow(fresh, url));
    ASSERT_TRUE(image);
    EXPECT_EQ(bgraAt(*image, 7, 7), (Bgra{0, 255, 0, 255}));
    EXPECT_EQ(server.hits("green.png"), 1);
}

TEST_F(ImageLoaderTest, DamagedDiskFileIsReplacedFromTheNetwork) {
    std::string url = server.url("blue.png");
    {
        ImageLoader loader(config());
        ASSERT_TRUE(imageOf(loadNow(loader, url)));
    }
    fs::path file = dir / "cache" / DiskImageCache::fileNameFor(url);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "\x89PNG\r\n\x1A\n garbage";

    ImageLoader fresh(config());
    ImagePtr image = imageOf(loadNow(fresh, url));
    ASSERT_TRUE(image);
    EXPECT_EQ(bgraAt(*image, 0, 0), (Bgra{255, 0, 0, 255}));
    EXPECT_EQ(server.hits("blue.png"), 2);
    std::ifstream in(file, std::ios::binary);
    std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored, solidPng(8, {0, 0, 255, 255}));
}

TEST_F(ImageLoaderTest, MemoryBoundEvictsLeastRecentlyUsed) {
    ImageLoaderConfig c = config();
    c.diskLimit = 0;                   // every miss goes to the network
    c.memoryLimit = 2 * 8 * 8 * 4 + 100;  // room for two 8 x 8 images
    ImageLoader loader(c);
    auto red = server.url("red.png"), green = server.url("green.png"), blue = server.url("blue.png");

    loadNow(loader, red);
    loadNow(loader, green);
    loadNow(loader, red);   // from memory; red is now the most recent
    loadNow(loader, blue);  // pushes out green
    EXPECT_LE(loader.memoryBytes(), loader.memoryLimit());
    EXPECT_EQ(server.hits("red.png"), 1);

    loadNow(loader, red);
    EXPECT_EQ(server.hits("red.png"), 1);
    loadNow(loader, green);
    EXPECT_EQ(server.hits("green.png"), 2);
    EXPECT_TRUE(cacheFiles().empty());

    loader.setMemoryLimit(0);
    EXPECT_EQ(loader.memoryBytes(), 0u);
    loadNow(loader, blue);
    EXPECT_EQ(server.hits("blue.png"), 2);
}

TEST_F(ImageLoaderTest, DiskBoundRemovesTheOldestFile) {
    auto red = server.url("red.png"), green = server.url("green.png"), blue = server.url("blue.png");
    std::uint64_t fileSize = solidPng(8, {255, 0, 0, 255}).size();
    ImageLoaderConfig c = config();
    c.diskLimit = 2 * fileSize + fileSize / 2;  // room for two files
    {
        ImageLoader loader(c);
        loadNow(loader, red);
        loadNow(loader, green);
    }
    auto pathOf = [&](const std::string& url) { return dir / "cache" / DiskImageCache::fileNameFor(url); };
    auto now = fs::file_time_type::clock::now();
    fs::last_write_time(pathOf(green), now - std::chrono::hours(2));
    fs::last_write_time(pathOf(red), now - std::chrono::hours(1));

    ImageLoader fresh(c);
    loadNow(fresh, green);  // a disk hit makes green the newest
    EXPECT_EQ(server.hits("green.png"), 1);
    loadNow(fresh, blue);
    EXPECT_FALSE(fs::exists(pathOf(red)));
    EXPECT_TRUE(fs::exists(pathOf(green)));
    EXPECT_TRUE(fs::exists(pathOf(blue)));
}

TEST_F(ImageLoaderTest, FailuresReportTheirCauseAndAreNotCached) {
    std::string png = solidPng(8, {1, 2, 3, 255});
    std::string huge = png;
    huge[16] = huge[17] = '\x00', huge[18] = '\x27', huge[19] = '\x10';  // width 10000
    huge[20] = huge[21] = '\x00', huge[22] = '\x27', huge[23] = '\x10';  // height 10000
    fixPngChunkCrc(huge, 8);
    server.serve("text.png", "<html>not an image</html>");
    server.serve("cut.png", png.substr(0, png.size() / 2));
    server.serve("huge.png", huge);
    // A poster of more bytes than the loader takes fails before decoding.
    server.serve("bulky.png", png + std::string(100 << 10, '\0'));

    // A port with nothing listening: bound, never listened on.
    int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
    std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/img/x.png";

    struct Case {
        std::string name, url;
        ImageError::Code code;
        long status;
    };
    std::vector<Case> cases = {
        {"missing.png", server.url("missing.png"), ImageError::Code::HttpStatus, 404},
        {"text.png", server.url("text.png"), ImageError::Code::UnknownFormat, 0},
        {"cut.png", server.url("cut.png"), ImageError::Code::Corrupt, 0},
        {"huge.png", server.url("huge.png"), ImageError::Code::TooLarge, 0},
        {"bulky.png", server.url("bulky.png"), ImageError::Code::TooLarge, 0},
        {"refused", refused, ImageError::Code::Network, 0},
    };
    ImageLoaderConfig c = config();
    c.maxPixels = 10000 * 10000 - 1;
    c.maxBytes = 64 << 10;
    ImageLoader loader(c);
    for (const auto& k : cases) {
        for (int attempt = 1; attempt <= 2; ++attempt) {
            ImageResult r = loadNow(loader, k.url);
            ASSERT_TRUE(std::holds_alternative<ImageError>(r)) << k.name;
            const auto& e = std::get<ImageError>(r);
            EXPECT_EQ(e.code, k.code) << k.name << ": " << e.description;
            EXPECT_EQ(e.status, k.status) << k.name;
            EXPECT_FALSE(e.description.empty());
            EXPECT_EQ(e.description.find("/img/"), std::string::npos) << e.description;
            if (k.name != "refused") {
                EXPECT_EQ(server.hits(k.name), attempt) << k.name << " was cached";
            }
        }
    }
    ::close(sock);
    EXPECT_TRUE(cacheFiles().empty());
}

TEST_F(ImageLoaderTest, OnlyHttpAddressesAreFetched) {
    ImageLoader loader(config());
    std::string hostAndPath = server.url("red.png").substr(std::string("http:").size());
    std::vector<std::string> addresses = {"ftp:" + hostAndPath, "file:///etc/passwd",
                                          "data:image/png;base64,iVBORw0KGgo=", "javascript:alert(1)",
                                          "127.0.0.1/img/red.png", "", "http:/img/red.png", "https://"};
    for (const std::string& url : addresses) {
        bool called = false;
        std::optional<ImageError> error;
        loader.load(url, [&](const ImageResult& r) {
            called = true;
            if (auto* e = std::get_if<ImageError>(&r)) error = *e;
        });
        EXPECT_FALSE(called) << url;  // on the main queue, not inside the call
        queue.runUntilIdle();
        ASSERT_TRUE(error.has_value()) << url;
        EXPECT_EQ(error->code, ImageError::Code::UnsupportedAddress) << url;
    }
    EXPECT_EQ(server.total(), 0);
}

TEST(ImageAddresses, HttpAndHttpsWithAHostOnly) {
    struct Case {
        const char* url;
        bool ok;
    };
    for (auto [url, ok] : {Case{"http://example.test/a.png", true}, Case{"https://example.test", true},
                           Case{"HTTPS://Example.test/a.jpg", true}, Case{"http://[::1]:8080/a", true},
                           Case{"ftp://example.test/a.png", false}, Case{"httpx://example.test/", false},
                           Case{"http:example.test/a.png", false}, Case{"http:///a.png", false},
                           Case{"http://", false}, Case{"file:///tmp/a.png", false}, Case{"", false},
                           Case{"example.test/a.png", false}}) {
        EXPECT_EQ(isHttpAddress(url), ok) << url;
    }
}

TEST_F(ImageLoaderTest, ConcurrentLoadsOfOneAddressShareOneDownload) {
    ImageLoader loader(config());
    std::string url = server.url("red.png");
    std::vector<ImagePtr> images;
    int set = 0;
    ImageTarget t1([&](const ImagePtr&, double) { ++set; });
    ImageTarget t2([&](const ImagePtr&, double) { ++set; });
    auto collect = [&](const ImageResult& r) { images.push_back(imageOf(r)); };
    for (int i = 0; i < 3; ++i) loader.load(url, collect);
    loader.loadInto(t1, url, {}, collect);
    loader.loadInto(t2, url, {}, collect);
    ASSERT_TRUE(queue.runUntil([&] { return images.size() == 5; }));
    for (const auto& image : images) {
        ASSERT_TRUE(image);
        EXPECT_EQ(image, images[0]);
    }
    EXPECT_EQ(set, 2);
    EXPECT_EQ(server.hits("red.png"), 1);
}

// A poster drawn small is decoded small; sizes of one address share its
// download, and each size is kept in memory on its own.
TEST_F(ImageLoaderTest, EachDrawnSizeIsDecodedFromOneDownload) {
    server.serve("poster.jpg", encodeJpeg(twoHalves(400, 600, {230, 30, 40}, {20, 40, 220})));
    server.hold("poster.jpg");
    ImageLoaderConfig c = config();
    c.diskLimit = 0;  // every load goes straight to the network
    ImageLoader loader(c);
    std::string url = server.url("poster.jpg");
    std::vector<std::pair<std::string, ImagePtr>> got;
    auto collect = [&](std::string what) { return [&got, what](const ImageResult& r) { got.emplace_back(what, imageOf(r)); }; };
    loader.load(url, LoadOptions{.width = 100, .height = 150}, collect("small"));
    loader.load(url, collect("full"));
    loader.load(url, LoadOptions{.width = 100, .height = 150}, collect("small again"));
    ASSERT_TRUE(queue.runUntil([&] { return server.hits("poster.jpg") == 1; }));
    server.release("poster.jpg");
    ASSERT_TRUE(queue.runUntil([&] { return got.size() == 3; }));
    std::map<std::string, ImagePtr> byName(got.begin(), got.end());
    ASSERT_TRUE(byName["small"] && byName["full"]);
    EXPECT_EQ(byName["small"]->width, 100);
    EXPECT_EQ(byName["small"]->height, 150);
    EXPECT_EQ(byName["full"]->width, 400);
    EXPECT_EQ(byName["small again"], byName["small"]);
    EXPECT_EQ(server.hits("poster.jpg"), 1);

    ImageTarget target([](const ImagePtr&, double) {});
    std::optional<ImageResult> fromMemory;
    loader.loadInto(target, url, LoadOptions{.width = 100, .height = 150}, [&](const ImageResult& r) { fromMemory = r; });
    ASSERT_TRUE(queue.runUntil([&] { return fromMemory.has_value(); }));
    EXPECT_EQ(imageOf(*fromMemory), byName["small"]);
    EXPECT_EQ(server.hits("poster.jpg"), 1);
}

// An image bigger than the whole memory cache would be decoded again every
// time it is shown: it is refused before decoding.
TEST_F(ImageLoaderTest, AnImageTheMemoryCacheCannotKeepIsRefused) {
    server.serve("big.png", solidPng(40, {1, 2, 3, 255}));
    server.serve("small.png", solidPng(20, {1, 2, 3, 255}));
    ImageLoaderConfig c = config();
    c.memoryLimit = 20 * 20 * 4 + 100;
    ImageLoader loader(c);
    ImageResult big = loadNow(loader, server.url("big.png"));
    ASSERT_TRUE(std::holds_alternative<ImageError>(big));
    EXPECT_EQ(std::get<ImageError>(big).code, ImageError::Code::TooLarge);
    EXPECT_TRUE(imageOf(loadNow(loader, server.url("small.png"))));
    EXPECT_GT(loader.memoryBytes(), 0u);
}

TEST_F(ImageLoaderTest, LateImageNeverLandsInARetargetedView) {
    ImageLoader loader(config());
    std::vector<std::pair<ImagePtr, double>> shown;
    ImageTarget target([&](const ImagePtr& image, double fade) { shown.emplace_back(image, fade); });
    std::optional<ImageResult> resultA, resultB;

    server.hold("red.png");
    loader.loadInto(target, server.url("red.png"), {}, [&](const ImageResult& r) { resultA = r; });
    ASSERT_TRUE(queue.runUntil([&] { return server.hits("red.png") == 1; }));  // A is at the server
    loader.loadInto(target, server.url("green.png"), {}, [&](const ImageResult& r) { resultB = r; });
    ASSERT_TRUE(queue.runUntil([&] { return resultB.has_value(); }));
    server.release("red.png");
    ASSERT_TRUE(queue.runUntil([&] { return resultA.has_value(); }));

    ASSERT_TRUE(std::holds_alternative<ImageError>(*resultA));
    EXPECT_EQ(std::get<ImageError>(*resultA).code, ImageError::Code::Superseded);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, imageOf(*resultB));
    EXPECT_EQ(bgraAt(*shown[0].first, 0, 0), (Bgra{0, 255, 0, 255}));
    EXPECT_DOUBLE_EQ(shown[0].second, 0.4);
    EXPECT_EQ(target.address(), server.url("green.png"));

    // Red did arrive and is cached: a later request for it shows at once, without a fade.
    std::optional<ImageResult> again;
    loader.loadInto(target, server.url("red.png"), {0.25}, [&](const ImageResult& r) { again = r; });
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(bgraAt(*shown[1].first, 0, 0), (Bgra{0, 0, 255, 255}));
    EXPECT_DOUBLE_EQ(shown[1].second, 0.0);
    EXPECT_FALSE(again.has_value());
    queue.runUntilIdle();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(imageOf(*again), shown[1].first);
    EXPECT_EQ(server.hits("red.png"), 1);
}

TEST_F(ImageLoaderTest, CancelledOrDestroyedTargetGetsNothing) {
    ImageLoader loader(config());
    int shown = 0;
    auto cancelled = std::make_unique<ImageTarget>([&](const ImagePtr&, double) { ++shown; });
    auto destroyed = std::make_unique<ImageTarget>([&](const ImagePtr&, double) { ++shown; });
    std::vector<ImageError::Code> codes;
    auto record = [&](const ImageResult& r) {
        codes.push_back(std::holds_alternative<ImageError>(r) ? std::get<ImageError>(r).code : ImageError::Code::Stopped);
    };
    server.hold("blue.png");
    loader.loadInto(*cancelled, server.url("blue.png"), {}, record);
    loader.loadInto(*destroyed, server.url("blue.png"), {}, record);
    cancelled->cancel();
    EXPECT_TRUE(cancelled->address().empty());
    destroyed.reset();
    server.release("blue.png");
    ASSERT_TRUE(queue.runUntil([&] { return codes.size() == 2; }));
    EXPECT_EQ(codes, (std::vector{ImageError::Code::Superseded, ImageError::Code::Superseded}));
    EXPECT_EQ(shown, 0);
}

TEST_F(ImageLoaderTest, DestroyedLoaderCompletesWhatWasWaiting) {
    auto loader = std::make_unique<ImageLoader>(config());
    std::optional<ImageResult> result;
    server.hold("red.png");
    loader->load(server.url("red.png"), [&](const ImageResult& r) { result = r; });
    ASSERT_TRUE(queue.runUntil([&] { return server.hits("red.png") == 1; }));
    loader.reset();
    ASSERT_TRUE(queue.runUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(std::holds_alternative<ImageError>(*result));
    EXPECT_EQ(std::get<ImageError>(*result).code, ImageError::Code::Stopped);
    server.release("red.png");
}

}  // namespace
