#pragma once
// The web view of the trailer (namespace zv::web). This build draws no web
// content: the view keeps the last request it was given and shows it as a
// tile (a play symbol over the address' host); a tap on the tile hands the
// address to the desktop's browser through a replaceable opener.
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

    void load(const URLRequest& request);
    // The last request given to `load`.
    const std::optional<URLRequest>& lastRequest() const { return request_; }
    std::optional<std::string> url() const;

    // The tile's parts (tests read them; the tap goes to `tileButton`).
    std::shared_ptr<ui::Button> tileButton() const { return button_; }
    std::shared_ptr<ui::ImageView> playSymbol() const { return play_; }
    std::shared_ptr<ui::Label> hostLabel() const { return host_; }

    void layoutSubviews() override;

private:
    void build();
    void tileTapped();

    std::optional<URLRequest> request_;
    std::shared_ptr<ui::View> tile_;
    std::shared_ptr<ui::View> disc_;
    std::shared_ptr<ui::ImageView> play_;
    std::shared_ptr<ui::Label> host_;
    std::shared_ptr<ui::Button> button_;
};

}  // namespace zv::web
