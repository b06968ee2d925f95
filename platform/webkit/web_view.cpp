#include "platform/webkit/web_view.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <thread>
#include <vector>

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
    if (!host.empty() && host[0] == '[') {
        auto close = host.find(']');
        return close == std::string::npos ? std::string{} : host.substr(0, close + 1);
    }
    if (auto port = host.find(':'); port != std::string::npos) host = host.substr(0, port);
    return host;
}

bool openWithDesktop(const std::string& url) {
    // argv, not a shell line: the address cannot become a command.
    std::string program = "xdg-open";
    std::vector<char*> argv = {program.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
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

void setOpener(Opener o) { opener() = std::move(o); }

bool openInBrowser(const std::string& url) {
    if (!isWebAddress(url)) return false;
    if (opener()) return opener()(url);
    return openWithDesktop(url);
}

WKWebView::WKWebView() { build(); }
WKWebView::WKWebView(const ui::Rect& frame) : ui::View(frame) { build(); }

void WKWebView::build() {
    setClipsToBounds(true);

    tile_ = std::make_shared<ui::View>();
    tile_->setBackgroundColor(ui::Color::hex(0x17171E));
    tile_->setCornerRadius(12);
    tile_->setClipsToBounds(true);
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
    setNeedsLayout();
}

void WKWebView::layoutSubviews() {
    ui::View::layoutSubviews();
    const ui::Rect b = bounds();
    tile_->setFrame(b);
    button_->setFrame(b);
    const double d = 68;
    const bool withHost = !host_->text().empty();
    const double top = (b.height() - d - (withHost ? 28 : 0)) / 2;
    disc_->setFrame({(b.width() - d) / 2, top, d, d});
    play_->setFrame({22, 20, 28, 28});
    host_->setFrame({12, top + d + 10, std::max(0.0, b.width() - 24), 18});
    host_->setHidden(!withHost);
}

void WKWebView::load(const URLRequest& request) {
    request_ = request;
    host_->setText(hostOf(request.url));
    button_->setEnabled(true);
    setNeedsLayout();
}

std::optional<std::string> WKWebView::url() const {
    if (!request_) return std::nullopt;
    return request_->url;
}

void WKWebView::tileTapped() {
    if (request_) openInBrowser(request_->url);
}

}  // namespace zv::web
