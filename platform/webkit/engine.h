#pragma once
// The seam between the web view and the browser engine. The engine is a
// module of its own, loaded when the first web view loads a page, so that a
// launch never pays for it; it runs its event loop on a thread of its own.
// Pages are made, used and destroyed on that thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zv::web::engine {

// What a page tells its view. Called on the engine thread.
class PageClient {
public:
    virtual ~PageClient() = default;
    // A new picture of the page: rows of `stride` bytes of blue, green, red,
    // alpha. Only valid during the call.
    virtual void frame(const std::uint8_t* pixels, int width, int height, int stride) = 0;
    // The load began (loading), ended (not loading) or failed.
    virtual void loadChanged(bool loading, bool failed, const std::string& title) = 0;
    virtual void audioChanged(bool playing) = 0;
    // Which ways the page's content can still move (after a load or a scroll).
    virtual void scrollChanged(bool left, bool right, bool up, bool down) = 0;
    // A navigation off the page's own host: for the desktop's browser.
    virtual void openExternally(const std::string& url) = 0;
};

// How a load may use what the engine keeps of earlier loads.
enum class CachePolicy {
    // The protocol's own rules.
    standard,
    // Everything from the origin again, even what is kept in memory.
    reloadFromOrigin,
    // Anything kept, however old; the origin otherwise.
    keptElseLoad,
    // Only what is kept; never the network.
    keptOnly,
};

// Sizes in points; the page draws `scale` pixels per point.
struct PageOptions {
    int width = 0;
    int height = 0;
    double scale = 1;
};

class Page {
public:
    virtual ~Page() = default;
    // `url` is an http or https address; the page keeps to its host.
    virtual void load(const std::string& url, double timeoutSeconds, CachePolicy policy) = 0;
    virtual void resize(const PageOptions& options) = 0;
    // Points in the page's own coordinates (points from its top left).
    virtual void click(double x, double y) = 0;
    // Moves the content under (x, y) by (dx, dy) points, as a finger would.
    virtual void scroll(double x, double y, double dx, double dy) = 0;
};

class Engine {
public:
    virtual ~Engine() = default;
    // Thread-safe: runs `task` on the engine thread.
    virtual void post(std::function<void()> task) = 0;
    // Engine thread only.
    virtual std::unique_ptr<Page> createPage(const PageOptions& options, std::shared_ptr<PageClient> client) = 0;
    // How many pages are alive (any thread).
    virtual int livePages() const = 0;
    // Runs the engine's loop on the calling thread; never returns.
    virtual void run() = 0;
};

// The module's one entry point, called on the thread that will run the
// engine. Null, with `error` set, when the engine cannot start.
using CreateEngine = Engine* (*)(std::string* error);
inline constexpr const char* kCreateEngineSymbol = "zv_web_create_engine";

}  // namespace zv::web::engine
