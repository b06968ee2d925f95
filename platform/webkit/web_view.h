#pragma once
// The web view of the trailer (namespace zv::web). It shows the page it is
// given with the browser engine (see engine.h), which starts when the first
// web view loads: the page's pictures are the view's own pixels, taps click
// in the page and drags scroll it when it can move that way. A link off the
// page's host goes to the desktop's browser through a replaceable opener.
// Where the engine is missing, the view shows a tile instead (a play symbol
// over the address' host) and a tap on it hands the address to the browser.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/uikit.h"

namespace zv::web {

// NSURLRequestCachePolicy values.
enum class URLRequestCachePolicy {
    useProtocolCachePolicy = 0,
    reloadIgnoringLocalCacheData = 1,
    returnCacheDataElseLoad = 2,
    returnCacheDataDontLoad = 3,
};

struct URLRequest {
    std::string url;
    URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::useProtocolCachePolicy;
    double timeoutInterval = 60.0;
    bool operator==(const URLRequest&) const = default;
};

// True for an absolute http or https address (scheme compared without case).
bool isWebAddress(const std::string& url);
// The host of an absolute address ("a.example" of "https://u@a.example:8/x"),
// empty when it has none.
std::string hostOf(const std::string& url);

// Hands an address to the desktop. Returns whether it was handed over.
using Opener = std::function<bool(const std::string& url)>;
// Runs `xdg-open` with the address as its own argument (no shell involved).
bool openWithDesktop(const std::string& url);
// Replaces the opener (an empty function puts the default back).
void setOpener(Opener opener);
// Opens `url` through the opener, only when it is an http or https address.
bool openInBrowser(const std::string& url);

class WKWebView : public ui::View {
public:
    ZV_CLASS(WKWebView)
    WKWebView();
    explicit WKWebView(const ui::Rect& frame);
    ~WKWebView() override;

    // Loads an http or https address in the engine; anything else is kept
    // as the last request but not loaded.
    void load(const URLRequest& request);
    // The last request given to `load`.
    const std::optional<URLRequest>& lastRequest() const { return request_; }
    std::optional<std::string> url() const;

    // The page, as last told by the engine.
    bool isLoading() const { return loading_; }
    // The page's title once it loaded and showed (empty before).
    const std::string& title() const { return title_; }
    bool loadFailed() const { return failed_; }
    bool isPlayingAudio() const { return playingAudio_; }
    // Whether a picture of the page is there to draw.
    bool hasPicture() const;
    // How many pictures of the page arrived so far (the page is still while
    // it does not change).
    std::uint64_t pictureCount() const;
    // Which ways the page's content can still move, as the engine last told.
    struct PageScroll {
        bool left = false, right = false, up = false, down = false;
    };
    PageScroll pageScroll() const;
    // False while the engine is known to be missing: the tile shows then.
    bool usesEngine() const { return !engineMissing_; }

    // The tile's parts (tests read them; the tap goes to `tileButton`).
    std::shared_ptr<ui::Button> tileButton() const { return button_; }
    std::shared_ptr<ui::ImageView> playSymbol() const { return play_; }
    std::shared_ptr<ui::Label> hostLabel() const { return host_; }

    void layoutSubviews() override;
    // The page's title once it shows, so that the page can be found by it.
    std::string displayText() const override { return shown_ ? title_ : std::string(); }
    bool drawsOwnPixels() const override { return !engineMissing_; }
    bool drawPixels(int width, int height, std::uint8_t* pixels, int stride) override;

    struct Page;

protected:
    void boundsSizeChanged(ui::Size oldSize) override;

private:
    void build();
    void tileTapped();
    void showTile(bool show);
    void startPage();
    void resizePage(int width, int height, double scale);
    void pageTapped(ui::Object* sender);
    void pagePanned(ui::Object* sender);
    friend struct Page;

    std::optional<URLRequest> request_;
    std::shared_ptr<Page> page_;
    bool engineMissing_ = false;
    bool loading_ = false;
    bool failed_ = false;
    bool shown_ = false;
    bool playingAudio_ = false;
    std::string title_;
    double scale_ = ui::Screen::kScale;
    ui::Point lastPan_;
    std::shared_ptr<ui::TapGestureRecognizer> tap_;
    std::shared_ptr<ui::PanGestureRecognizer> pan_;
    std::shared_ptr<ui::View> tile_;
    std::shared_ptr<ui::View> disc_;
    std::shared_ptr<ui::ImageView> play_;
    std::shared_ptr<ui::Label> host_;
    std::shared_ptr<ui::Button> button_;
};

}  // namespace zv::web
