/*
 * Connects a UI view to a browser engine page that runs on the engine host's thread. The view owns
 * a shared Page, which is also the engine's PageClient. Engine callbacks store pictures in its
 * FrameBuffer and scroll flags in atomics, and post other news to the main queue, which applies it
 * only while Page::view is set. The view sends every engine request (create, load, resize, click,
 * scroll, free) through EngineHost::post. A failed create turns the view into a tile whose button
 * hands the address to the desktop browser, through the replaceable opener defined here.
 */
#include "platform/webkit/web_view.h"

#include <atomic>
#include <cmath>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <thread>
#include <vector>

#include "platform/runloop/runloop.h"
#include "platform/webkit/engine_host.h"
#include "platform/webkit/frame_buffer.h"

extern char** environ;

namespace zv::web {

namespace {

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The part after "scheme://" up to the path, or nothing.
std::optional<std::string> authorityOf(const std::string& url) {
    auto colon = url.find("://");
    // A position of 0 means an empty scheme; the scheme must then start with a letter and hold
    // only letters, digits, '+', '-' or '.'.
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        bool ok = i == 0 ? std::isalpha(c) : (std::isalnum(c) || c == '+' || c == '-' || c == '.');
        if (!ok) return std::nullopt;
    }
    std::size_t start = colon + 3;
    std::size_t end = url.find_first_of("/?#", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A function-local static, so it is built on first use; while it is empty, openInBrowser uses
// openWithDesktop.
Opener& opener() {
    static Opener current;
    return current;
}

}  // namespace

bool isWebAddress(const std::string& url) {
    auto colon = url.find("://");
    if (colon == std::string::npos) return false;
    std::string scheme = lower(url.substr(0, colon));
    if (scheme != "http" && scheme != "https") return false;
    // Control characters and blanks never belong in an address handed on.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false;
    return !hostOf(url).empty();
}

std::string hostOf(const std::string& url) {
    auto authority = authorityOf(url);
    if (!authority) return {};
    std::string host = *authority;
    if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
    // An IPv6 literal keeps its brackets and loses any port after ']'; an unclosed bracket gives
    // no host.
    if (!host.empty() && host[0] == '[') {
        auto close = host.find(']');
        return close == std::string::npos ? std::string{} : host.substr(0, close + 1);
    }
    // The port is cut at the first ':', so a.example:8 yields a.example.
    if (auto port = host.find(':'); port != std::string::npos) host = host.substr(0, port);
    return host;
}

bool openWithDesktop(const std::string& url) {
    // argv, not a shell line: the address cannot become a command.
    std::string program = "xdg-open";
    std::vector<char*> argv = {program.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    // posix_spawnp returns the error number itself rather than setting errno.
    if (rc != 0) {
        std::cout << "xdg-open could not be started (error " << rc << ")" << std::endl;
        return false;
    }
    // Reaped off the main thread so that no zombie is left behind.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

// An empty function makes openInBrowser fall back to openWithDesktop.
void setOpener(Opener o) { opener() = std::move(o); }

bool openInBrowser(const std::string& url) {
    // Non-web addresses are refused before any opener sees them, so a replaced opener only ever
    // gets http or https addresses.
    if (!isWebAddress(url)) return false;
    if (opener()) return opener()(url);
    return openWithDesktop(url);
}

// What the view and the engine share: the engine thread writes pictures and
// news into it, the main thread reads them. `view` is cleared when the view
// dies; `engine` lives and dies on the engine thread.
struct WKWebView::Page : engine::PageClient, std::enable_shared_from_this<WKWebView::Page> {
    FrameBuffer frames;
    WKWebView* view = nullptr;
    std::unique_ptr<engine::Page> engine;
    // Set while a wake-up for a new picture is queued on the main thread.
    std::atomic<bool> framePosted{false};
    std::atomic<bool> canLeft{false}, canRight{false}, canUp{false}, canDown{false};
    // The view's size in pixels as last sent to the engine; resizePage compares new sizes against
    // it.
    int pixelWidth = 0;
    int pixelHeight = 0;

    template <class F>
    void onMain(F f) {
        // The task holds a shared_ptr, so the Page lives until the task runs. view is checked on
        // the main thread, where the destructor clears it, so news for a dead view is dropped.
        MainQueue::main().async([self = shared_from_this(), f = std::move(f)] {
            if (self->view) f(*self->view);
        });
    }

    void frame(const std::uint8_t* pixels, int width, int height, int stride) override {
        // A dropped picture wakes nothing; a null picture still counts as taken and clears the
        // buffer.
        if (!frames.take(pixels, width, height, stride)) return;
        // One wake-up for any number of pictures the main thread has not seen.
        if (framePosted.exchange(true)) return;
        MainQueue::main().async([self = shared_from_this()] {
            // Cleared before the buffer is read, so a picture taken after this point posts a new
            // wake-up.
            self->framePosted = false;
            // A picture marks the page shown only once loading has ended; loadChanged recomputes
            // the same value, so whichever news arrives last decides.
            if (self->view) self->view->shown_ = !self->view->loading_ && self->view->hasPicture();
        });
    }
    void loadChanged(bool loading, bool failed, const std::string& title) override {
        onMain([loading, failed, title](WKWebView& v) {
            v.loading_ = loading;
            v.failed_ = failed;
            v.title_ = title;
            v.shown_ = !loading && v.hasPicture();
        });
    }
    void audioChanged(bool playing) override {
        onMain([playing](WKWebView& v) { v.playingAudio_ = playing; });
    }
    void scrollChanged(bool left, bool right, bool up, bool down) override {
        // Written from the engine thread straight into atomics; PagePan and pageScroll read them
        // on the main thread without any posting.
        canLeft = left;
        canRight = right;
        canUp = up;
        canDown = down;
    }
    void openExternally(const std::string& url) override {
        // Nothing opens if the view died first; openInBrowser checks the address again.
        onMain([url](WKWebView&) { openInBrowser(url); });
    }
};

namespace {

// A drag scrolls the page only where the page can move that way; otherwise
// it is left to the scroll views around it.
class PagePan : public ui::PanGestureRecognizer {
public:
    explicit PagePan(std::weak_ptr<WKWebView::Page> page) : page_(std::move(page)) {}

protected:
    Decision shouldBegin(ui::Point start, ui::Point current) const override {
        const double dx = current.x - start.x, dy = current.y - start.y;
        // Below kThreshold the decision waits, so a short touch never starts a pan.
        if (std::hypot(dx, dy) < kThreshold) return Decision::wait;
        auto page = page_.lock();
        // A freed page fails the gesture, which leaves the drag to the outer scroll views.
        if (!page) return Decision::fail;
        // The larger axis decides. Dragging up (dy < 0) needs canDown, and dragging left needs
        // canRight. Example: dx 3 and dy -20 checks canDown.
        bool can = std::abs(dy) >= std::abs(dx) ? (dy < 0 ? page->canDown.load() : page->canUp.load())
                                                : (dx < 0 ? page->canRight.load() : page->canLeft.load());
        return can ? Decision::begin : Decision::fail;
    }

private:
    std::weak_ptr<WKWebView::Page> page_;
};

engine::CachePolicy enginePolicy(URLRequestCachePolicy policy) {
    // useProtocolCachePolicy, and any value outside the enum, falls through to the standard
    // policy.
    switch (policy) {
        case URLRequestCachePolicy::reloadIgnoringLocalCacheData: return engine::CachePolicy::reloadFromOrigin;
        case URLRequestCachePolicy::returnCacheDataElseLoad: return engine::CachePolicy::keptElseLoad;
        case URLRequestCachePolicy::returnCacheDataDontLoad: return engine::CachePolicy::keptOnly;
        case URLRequestCachePolicy::useProtocolCachePolicy: break;
    }
    return engine::CachePolicy::standard;
}

// The 1e-6 keeps rounding noise from adding a pixel: 100 points at scale 1.5 gives 150, while
// 100.5 points gives ceil(150.75) = 151.
int pixelsFor(double points, double scale) { return static_cast<int>(std::ceil(points * scale - 1e-6)); }

}  // namespace

WKWebView::WKWebView() { build(); }
WKWebView::WKWebView(const ui::Rect& frame) : ui::View(frame) { build(); }

WKWebView::~WKWebView() {
    if (!page_) return;
    // Clearing view first makes every queued main-thread task skip this view; the Page itself
    // lives on in those tasks and in the freeing task.
    page_->view = nullptr;
    // Freed on the engine's thread; nothing here waits for it.
    EngineHost::shared().post([page = page_](engine::Engine&) { page->engine.reset(); }, {});
}

void WKWebView::build() {
    setClipsToBounds(true);

    tile_ = std::make_shared<ui::View>();
    tile_->setBackgroundColor(ui::Color::hex(0x17171E));
    tile_->setCornerRadius(12);
    tile_->setClipsToBounds(true);
    // The tile's parts ignore touches, so taps fall to button_, which is added above the tile.
    tile_->setUserInteractionEnabled(false);
    addSubview(tile_);

    disc_ = std::make_shared<ui::View>();
    disc_->setBackgroundColor(ui::Color::white(1, 0.14));
    disc_->setCornerRadius(34);
    disc_->setUserInteractionEnabled(false);
    tile_->addSubview(disc_);

    play_ = std::make_shared<ui::ImageView>(ui::Image::systemNamed("play.fill"));
    play_->setTintColor(ui::Color::white());
    play_->setContentMode(ui::ContentMode::scaleAspectFit);
    play_->setUserInteractionEnabled(false);
    disc_->addSubview(play_);

    host_ = std::make_shared<ui::Label>();
    host_->setFont(ui::Font::system(13, ui::FontWeight::medium));
    host_->setTextColor(ui::Color::white(1, 0.65));
    host_->setTextAlignment(ui::TextAlignment::center);
    host_->setUserInteractionEnabled(false);
    tile_->addSubview(host_);

    button_ = std::make_shared<ui::Button>(ui::ButtonType::custom);
    button_->setBackgroundColor(ui::Color::clear());
    // Stays disabled until load gives it an address to open.
    button_->setEnabled(false);
    button_->setAccessibilityLabel("trailer");
    // The web view is found through the button's superview, so a button that
    // outlives it (held by a running touch) calls nothing.
    button_->addAction(
        [](ui::Object* sender) {
            auto* button = dynamic_cast<ui::View*>(sender);
            if (auto* web = button ? dynamic_cast<WKWebView*>(button->superviewRaw()) : nullptr) web->tileTapped();
        },
        ui::ControlEvent::touchUpInside);
    addSubview(button_);
    // The tile waits until the engine is known to be missing.
    showTile(false);
    setNeedsLayout();
}

void WKWebView::showTile(bool show) {
    // The button hides with the tile, so it catches taps only while the tile shows.
    tile_->setHidden(!show);
    button_->setHidden(!show);
}

void WKWebView::layoutSubviews() {
    ui::View::layoutSubviews();
    const ui::Rect b = bounds();
    tile_->setFrame(b);
    button_->setFrame(b);
    const double d = 68;
    const bool withHost = !host_->text().empty();
    // The disc and the 28-point host strip are centred as one group; without host text, only the
    // disc is centred. Example: a height of 200 with a host gives top (200-68-28)/2 = 52, with the
    // label at 130.
    const double top = (b.height() - d - (withHost ? 28 : 0)) / 2;
    disc_->setFrame({(b.width() - d) / 2, top, d, d});
    play_->setFrame({22, 20, 28, 28});
    host_->setFrame({12, top + d + 10, std::max(0.0, b.width() - 24), 18});
    host_->setHidden(!withHost);
}

void WKWebView::load(const URLRequest& request) {
    request_ = request;
    // The request and the host label change even for addresses that are not loaded, so the tile
    // can still open them.
    host_->setText(hostOf(request.url));
    button_->setEnabled(true);
    setNeedsLayout();
    // After a failed create, or for a non-web address, nothing reaches the engine and the earlier
    // load state stays.
    if (engineMissing_ || !isWebAddress(request.url)) return;
    // Only the first web load makes a Page; later loads reuse it.
    startPage();
    loading_ = true;
    failed_ = false;
    shown_ = false;
    title_.clear();
    EngineHost::shared().post(
        [page = page_, url = request.url, timeout = request.timeoutInterval,
         policy = enginePolicy(request.cachePolicy)](engine::Engine&) {
            // page->engine is null while creation has produced no page, and the load is then
            // skipped.
            if (page->engine) page->engine->load(url, timeout, policy);
        },
        {});
}

void WKWebView::startPage() {
    if (page_) return;
    page_ = std::make_shared<Page>();
    page_->view = this;

    tap_ = std::make_shared<ui::TapGestureRecognizer>();
    tap_->addAction([this](ui::Object* sender) { pageTapped(sender); });
    addGestureRecognizer(tap_);
    // PagePan holds only a weak_ptr, so the gesture never keeps the Page alive.
    pan_ = std::make_shared<PagePan>(page_);
    pan_->addAction([this](ui::Object* sender) { pagePanned(sender); });
    addGestureRecognizer(pan_);

    const ui::Size size = bounds().size;
    // The engine gets the size in points rounded up, plus the scale. The pixel limit comes from
    // the same size, so the first picture fits.
    engine::PageOptions options{static_cast<int>(std::ceil(size.width)), static_cast<int>(std::ceil(size.height)),
                                scale_};
    page_->pixelWidth = pixelsFor(size.width, scale_);
    page_->pixelHeight = pixelsFor(size.height, scale_);
    page_->frames.setLimit(page_->pixelWidth, page_->pixelHeight);
    EngineHost::shared().post(
        [page = page_, options](engine::Engine& e) { page->engine = e.createPage(options, page); },
        [page = page_] {
            // This second task is the failure path. It does nothing once the view has died;
            // otherwise it marks the engine missing, stops both page gestures and shows the tile.
            if (!page->view) return;
            WKWebView& v = *page->view;
            v.engineMissing_ = true;
            v.loading_ = false;
            v.tap_->setEnabled(false);
            v.pan_->setEnabled(false);
            v.showTile(true);
            std::cout << "web view: " << EngineHost::shared().error() << "; showing a tile" << std::endl;
        });
}

void WKWebView::resizePage(int width, int height, double scale) {
    if (!page_) return;
    // Posts nothing when the pixel size and scale are unchanged, so drawPixels can call this on
    // every draw.
    if (width == page_->pixelWidth && height == page_->pixelHeight && scale == scale_) return;
    scale_ = scale;
    page_->pixelWidth = width;
    page_->pixelHeight = height;
    // The limit changes at once, so pictures at the old size that exceed the new limit are dropped
    // until the engine draws at the new size.
    page_->frames.setLimit(width, height);
    const ui::Size size = bounds().size;
    engine::PageOptions options{static_cast<int>(std::ceil(size.width)), static_cast<int>(std::ceil(size.height)),
                                scale};
    EngineHost::shared().post(
        [page = page_, options](engine::Engine&) {
            if (page->engine) page->engine->resize(options);
        },
        {});
}

void WKWebView::boundsSizeChanged(ui::Size) {
    const ui::Size size = bounds().size;
    // Only the size changes here; the scale stays as drawPixels last set it.
    resizePage(pixelsFor(size.width, scale_), pixelsFor(size.height, scale_), scale_);
}

bool WKWebView::hasPicture() const { return page_ && !page_->frames.empty(); }
WKWebView::PageScroll WKWebView::pageScroll() const {
    if (!page_) return {};
    return {page_->canLeft.load(), page_->canRight.load(), page_->canUp.load(), page_->canDown.load()};
}
// Zero without a Page; otherwise the buffer's generation, which clears also advance.
std::uint64_t WKWebView::pictureCount() const { return page_ ? page_->frames.generation() : 0; }

bool WKWebView::drawPixels(int width, int height, std::uint8_t* pixels, int stride) {
    if (!page_) return false;
    // The renderer's scale is known only here: the page follows it.
    const double w = bounds().width();
    // Example: a 600-point-wide view drawn into 1200 pixels sets scale 2 and a limit of 1200 by
    // height. Zero-width bounds skip the resize.
    if (w > 0) resizePage(width, height, width / w);
    // Without a stored picture, draw returns false and leaves the target untouched.
    return page_->frames.draw(width, height, pixels, stride);
}

void WKWebView::pageTapped(ui::Object*) {
    if (!page_) return;
    const ui::Point p = tap_->locationIn(this);
    const ui::Point o = bounds().origin;
    EngineHost::shared().post(
        [page = page_, x = p.x - o.x, y = p.y - o.y](engine::Engine&) {
            if (page->engine) page->engine->click(x, y);
        },
        {});
}

void WKWebView::pagePanned(ui::Object*) {
    if (!page_) return;
    const auto state = pan_->state();
    // The translation is cumulative from the start of the gesture; lastPan_ turns it into
    // per-event deltas. Example: translations of 5 and then 12 send 5 and then 7.
    if (state == ui::GestureRecognizer::State::began) lastPan_ = {0, 0};
    // Ended, cancelled and other states send nothing to the engine.
    if (state != ui::GestureRecognizer::State::began && state != ui::GestureRecognizer::State::changed) return;
    const ui::Point t = pan_->translationIn(this);
    const ui::Point p = pan_->locationIn(this);
    const double dx = t.x - lastPan_.x, dy = t.y - lastPan_.y;
    lastPan_ = t;
    // The page only takes a drag it can follow, so it moved: it can go back
    // at once, before the engine's next word on where it can go.
    if (dx > 0) page_->canRight = true;
    if (dx < 0) page_->canLeft = true;
    if (dy > 0) page_->canDown = true;
    if (dy < 0) page_->canUp = true;
    EngineHost::shared().post(
        [page = page_, p, dx, dy](engine::Engine&) {
            if (page->engine) page->engine->scroll(p.x, p.y, dx, dy);
        },
        {});
}

std::optional<std::string> WKWebView::url() const {
    if (!request_) return std::nullopt;
    return request_->url;
}

void WKWebView::tileTapped() {
    // Nothing opens without a request; a non-web address is refused by openInBrowser.
    if (request_) openInBrowser(request_->url);
}

}  // namespace zv::web
