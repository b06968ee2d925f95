/*
 * Helpers shared by the screens: remote images go into image views through a loader target kept in
 * each view's userInfo, and only after the address passes a URL syntax check. Decoded images
 * become view images through a static cache, so views showing the same decoded image reuse one
 * pixel buffer. The rest converts digits for display, adds a left-edge swipe that pops the screen,
 * dismisses the keyboard and locks the interface to portrait through the application delegate.
 */
#include "ui/helpers.h"

#include <cctype>
#include <cmath>
#include <iostream>
#include <map>
#include <utility>

#include "platform/foundation/console.h"
#include "platform/images/image_loader.h"

namespace zv::app {

namespace {

// targetOf and clearImage must both use this key, or clearImage cannot find the target to cancel
// it.
constexpr const char* kImageTargetKey = "zv.app.loadImage.target";
constexpr double kImageFade = 0.4;

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Brackets are not accepted here, so in parsesAsUrl a '[' or ']' passes only at the positions
// findIpLiteral returns.
bool isUrlCharacter(char c) {
    if (std::isalnum(static_cast<unsigned char>(c))) return true;
    switch (c) {
        case '-': case '.': case '_': case '~':                      // unreserved
        case ':': case '/': case '?': case '#': case '@':            // delimiters
        case '!': case '$': case '&': case '\'': case '(': case ')':
        case '*': case '+': case ',': case ';': case '=':
            return true;
        default:
            return false;
    }
}

// The view's loader target, made on first use and owned by the view.
images::ImageTarget& targetOf(const std::shared_ptr<ui::ImageView>& view) {
    // On first use operator[] adds an empty entry; the pointer any_cast gives null for an empty
    // entry or one of another type, and a new target then replaces it.
    auto& slot = view->userInfo()[kImageTargetKey];
    if (auto* held = std::any_cast<std::shared_ptr<images::ImageTarget>>(&slot)) return **held;
    // The setter holds the view weakly: the view owns the target.
    std::weak_ptr<ui::ImageView> weak = view;
    auto target = std::make_shared<images::ImageTarget>([weak](const images::ImagePtr& image, double fade) {
        auto v = weak.lock();
        if (!v) return;
        ui::Image shown = toImage(image);
        // A positive fade cross-dissolves into the new image; zero or less sets it at once.
        if (fade > 0)
            ui::View::transition(v, fade, ui::AnimationOption::transitionCrossDissolve, [&] { v->setImage(shown); });
        else
            v->setImage(shown);
    });
    slot = target;
    return *target;
}

// Where the brackets of an IPv6 host ("http://[::1]:8080/") are, when the
// authority's host is one; npos when there is none. False when the
// authority holds a bracket anywhere else, or a malformed bracketed host.
bool findIpLiteral(const std::string& text, std::size_t& open, std::size_t& close) {
    open = close = std::string::npos;
    std::size_t start = std::string::npos;
    if (text.starts_with("//")) {
        start = 2;
    } else {
        std::size_t colon = text.find(':');
        if (colon != std::string::npos && colon == text.find_first_of(":/?#") &&
            text.compare(colon + 1, 2, "//") == 0)
            start = colon + 3;
    }
    if (start == std::string::npos) return true;
    std::size_t end = text.find_first_of("/?#", start);
    if (end == std::string::npos) end = text.size();
    std::size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
    std::size_t host = at != std::string::npos && at >= start ? at + 1 : start;
    if (host >= end || text[host] != '[') return true;
    std::size_t right = text.find(']', host);
    // A missing ']', one outside the authority, or an empty "[]" is rejected.
    if (right == std::string::npos || right >= end || right == host + 1) return false;
    for (std::size_t i = host + 1; i < right; ++i)
        if (!isHex(text[i]) && text[i] != ':' && text[i] != '.') return false;
    // After the host only a port may follow.
    if (right + 1 < end) {
        if (text[right + 1] != ':') return false;
        for (std::size_t i = right + 2; i < end; ++i)
            if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    open = host;
    close = right;
    return true;
}

}  // namespace

void clearImage(const std::shared_ptr<ui::ImageView>& view) {
    if (!view) return;
    auto& info = view->userInfo();
    if (auto it = info.find(kImageTargetKey); it != info.end())
        if (auto* held = std::any_cast<std::shared_ptr<images::ImageTarget>>(&it->second)) (*held)->cancel();
    view->setImage(ui::Image());
}

bool parsesAsUrl(const std::string& text) {
    if (text.empty()) return false;
    std::size_t open = 0, close = 0;
    if (!findIpLiteral(text, open, close)) return false;
    bool inFragment = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // open and close are npos when there is no bracketed host, so no index matches them then.
        if (i == open || i == close) continue;
        if (c == '%') {
            // Each '%' needs two hex digits after it: "a%41" passes, but "a%4" and "a%zz" fail.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            i += 2;
            continue;
        }
        if (!isUrlCharacter(c)) return false;
        if (c == '#') {
            // Only one '#' is allowed, since only one fragment can follow.
            if (inFragment) return false;
            inFragment = true;
        }
    }
    // A colon before the first '/', '?' or '#' ends a scheme, which must be
    // a letter followed by letters, digits, '+', '-' or '.'.
    std::size_t end = text.find_first_of(":/?#");
    // "mailto:x" passes and "1a:b" fails. In "/a:b" the '/' comes first, so there is no scheme to
    // check.
    if (end != std::string::npos && text[end] == ':') {
        if (end == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
        for (std::size_t i = 1; i < end; ++i) {
            char c = text[i];
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
        }
    }
    return true;
}

ui::Image toImage(const images::ImagePtr& decoded) {
    if (!decoded) return {};
    // Views showing the same decoded image share one copy of its pixels.
    struct Entry {
        std::weak_ptr<const images::DecodedImage> source;
        std::weak_ptr<const ui::PixelBuffer> pixels;
    };
    static std::map<const images::DecodedImage*, Entry> shared;
    static std::size_t insertsSincePrune = 0;
    auto it = shared.find(decoded.get());
    // The raw pointer may belong to a freed image whose address was reused, so an entry counts
    // only if its source still locks to this same image.
    if (it != shared.end() && it->second.source.lock() == decoded)
        if (auto pixels = it->second.pixels.lock()) return ui::Image(pixels);
    auto buffer = std::make_shared<ui::PixelBuffer>();
    buffer->width = decoded->width;
    buffer->height = decoded->height;
    buffer->stride = decoded->stride;
    buffer->pixels = decoded->pixels;
    std::shared_ptr<const ui::PixelBuffer> pixels = buffer;
    // This overwrites any stale entry under the same address.
    shared[decoded.get()] = Entry{decoded, pixels};
    // Every 64 inserts, entries whose source or pixel buffer has died are pruned. Without this the
    // map would keep growing.
    if (++insertsSincePrune >= 64) {
        insertsSincePrune = 0;
        std::erase_if(shared, [](const auto& e) { return e.second.pixels.expired() || e.second.source.expired(); });
    }
    return ui::Image(pixels);
}

void loadImage(const std::shared_ptr<ui::ImageView>& view, const std::optional<std::string>& address) {
    if (!view || !address || !parsesAsUrl(*address)) return;
    // Decoded at the size the view draws it, when the format allows.
    auto pixels = [](double points) {
        // At a scale of 2, a 100-point width asks for 200 pixels. A zero size, or more than 65535
        // pixels, gives 0, which means the full size.
        double px = std::ceil(points * ui::Screen::kScale);
        return px >= 1 && px <= 65535 ? static_cast<int>(px) : 0;  // 0: full size
    };
    ui::Size size = view->bounds().size;
    images::LoadOptions options{.fade = kImageFade, .width = pixels(size.width), .height = pixels(size.height)};
    images::ImageLoader::shared().loadInto(
        targetOf(view), *address, options,
        // The completion keeps the view alive until it has run.
        [view](const images::ImageResult& result) {
            // On failure the error is only printed, and the view keeps whatever image it had.
            if (auto* error = std::get_if<images::ImageError>(&result)) {
                std::cout << consoleText(error->description) << std::endl;
                return;
            }
            view->setImage(toImage(std::get<images::ImagePtr>(result)));
        });
}

// Each of the ten digits is replaced in its own pass, so "2024" comes out as four Arabic-Indic
// digits. The multibyte replacements hold no ASCII digits, so a later pass cannot match them.
std::string arabicDigits(const std::string& text) {
    static const std::pair<char, const char*> kDigits[] = {
        {'1', "١"}, {'2', "٢"}, {'3', "٣"}, {'4', "٤"}, {'5', "٥"},
        {'6', "٦"}, {'7', "٧"}, {'8', "٨"}, {'9', "٩"}, {'0', "٠"},
    };
    std::string out = text;
    for (const auto& [western, arabic] : kDigits) {
        std::string next;
        next.reserve(out.size());
        for (char c : out) {
            if (c == western)
                next += arabic;
            else
                next += c;
        }
        out = std::move(next);
    }
    return out;
}

void screenOut(ui::ViewController& screen, ui::GestureRecognizer* recognizer) {
    // Popping only in the ended state gives one animated pop per swipe, not one for each move of
    // the finger.
    if (!recognizer || recognizer->state() != ui::GestureRecognizer::State::ended) return;
    if (auto nav = screen.navigationController()) nav->popViewController(true);
}

void addSwipeBack(ui::ViewController& screen) {
    auto recognizer = std::make_shared<ui::ScreenEdgePanGestureRecognizer>();
    // The recognizer is owned through the screen's view, so holding the screen strongly here would
    // form a cycle.
    std::weak_ptr<ui::ViewController> weak = screen.self<ui::ViewController>();
    recognizer->addTarget(std::weak_ptr<ui::Object>(weak), [weak](ui::Object* sender) {
        if (auto s = weak.lock()) screenOut(*s, dynamic_cast<ui::GestureRecognizer*>(sender));
    });
    recognizer->setEdges(ui::RectEdge::left);
    screen.view()->addGestureRecognizer(recognizer);
}

void dismissKeyboard(ui::ViewController& screen) { screen.view()->endEditing(true); }

// This is null when the delegate does not implement OrientationLocking. lockPortrait then skips
// the lock but still sets the device orientation.
OrientationLocking* orientationLockOwner() {
    return dynamic_cast<OrientationLocking*>(ui::Application::shared().delegate().get());
}

void lockPortrait() {
    if (auto* owner = orientationLockOwner()) owner->orientationLock = ui::InterfaceOrientationMask::portrait;
    ui::Device::current().setValue(static_cast<long>(ui::DeviceOrientation::portrait), "orientation");
}

}  // namespace zv::app
