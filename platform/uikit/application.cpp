/*
 * Holds process-wide singletons for the application, the device and a haptic feedback log, each
 * with a reset for a fresh state. Application forwards launch, activity and remote-notification
 * events to an optional delegate. It also counts registrations and records opened URLs so they can
 * be inspected. Windows are tracked as raw pointers through addWindow and removeWindow. Device
 * compares dotted version strings and stores orientation, counting each write.
 */
#include "platform/uikit/application.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "platform/runloop/runloop.h"
#include "platform/uikit/window.h"

namespace zv::ui {

// --- Application ---

Application& Application::shared() {
    static Application app;
    return app;
}

bool Application::launch(std::shared_ptr<ApplicationDelegate> delegate, const LaunchOptions* options) {
    delegate_ = std::move(delegate);
    bool result = true;
    if (delegate_) {
        // The delegate's return value becomes the result, but the app becomes active whatever it
        // returns.
        result = delegate_->didFinishLaunching(*this, options);
        // A delegate-provided window that is not yet visible is shown as key.
        if (auto& w = delegate_->window; w && !w->isVisible()) w->makeKeyAndVisible();
    }
    becomeActive();
    return result;
}

void Application::becomeActive() {
    state_ = State::active;
    if (delegate_) delegate_->didBecomeActive(*this);
}

void Application::resignActive() {
    // Only an active app resigns. Entering the background from inactive skips willResignActive but
    // still reports didEnterBackground.
    if (state_ != State::active) return;
    state_ = State::inactive;
    if (delegate_) delegate_->willResignActive(*this);
}

void Application::enterBackground() {
    resignActive();
    state_ = State::background;
    if (delegate_) delegate_->didEnterBackground(*this);
}

void Application::registerForRemoteNotifications() {
    ++registrations_;
    // Every call is counted; without a registrar, no token or error arrives.
    if (registrar_) registrar_(*this);
}

void Application::deliverDeviceToken(const std::vector<std::uint8_t>& token) {
    registered_ = true;
    if (delegate_) delegate_->didRegisterForRemoteNotifications(*this, token);
}

void Application::deliverRegistrationError(const std::string& error) {
    if (delegate_) delegate_->didFailToRegisterForRemoteNotifications(*this, error);
}

void Application::deliverRemoteNotification(const std::string& userInfoJson) {
    if (delegate_) delegate_->didReceiveRemoteNotification(*this, userInfoJson);
}

void Application::openURL(const std::string& url, std::function<void(bool)> completion) {
    // The URL is recorded even when no opener is installed; without one, the result is false.
    opened_.push_back(url);
    bool ok = opener_ ? opener_(url) : false;
    // The completion always runs on a later main-queue turn, never inside openURL.
    if (completion) MainQueue::main().async([completion, ok] { completion(ok); });
}

unsigned Application::supportedInterfaceOrientations(Window* window) {
    if (delegate_)
        if (auto mask = delegate_->supportedInterfaceOrientations(*this, window)) return *mask;
    return InterfaceOrientationMask::allButUpsideDown;
}

void Application::reset() {
    delegate_.reset();
    state_ = State::inactive;
    keyWindow_ = nullptr;
    badge_ = 0;
    layoutDirection_ = LayoutDirection::leftToRight;
    registrations_ = 0;
    registered_ = false;
    registrar_ = nullptr;
    opened_.clear();
    opener_ = nullptr;
}

void Application::addWindow(Window* w) { windows_.push_back(w); }

void Application::removeWindow(Window* w) {
    // Removes every copy of the pointer and clears the key window if it was this one.
    windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end());
    if (keyWindow_ == w) keyWindow_ = nullptr;
}

void Application::makeKey(Window* w) { keyWindow_ = w; }

// --- Device ---

Device& Device::current() {
    static Device device;
    return device;
}

namespace {
std::vector<long> versionParts(const std::string& v) {
    std::vector<long> parts;
    std::stringstream ss(v);
    std::string item;
    while (std::getline(ss, item, '.')) {
        try {
            // std::stol reads leading digits, so "3b" gives 3. A part with no leading number, such
            // as "" from "15..1", throws and becomes 0.
            parts.push_back(std::stol(item));
        } catch (...) {
            parts.push_back(0);
        }
    }
    return parts;
}
}  // namespace

bool Device::isSystemVersionAtLeast(const std::string& version) const {
    auto mine = versionParts(systemVersion_);
    auto want = versionParts(version);
    std::size_t n = std::max(mine.size(), want.size());
    // Zero-padding makes "15" equal "15.0". The vector comparison is lexicographic, so "15.0" is
    // not at least "15.0.1" ([15,0,0] < [15,0,1]).
    mine.resize(n, 0);
    want.resize(n, 0);
    return mine >= want;
}

void Device::setOrientation(DeviceOrientation o) {
    orientation_ = o;
    ++orientationWrites_;
}

void Device::setValue(long value, const std::string& key) {
    // Only the "orientation" key with a value from 0 to 6 is accepted; anything else is silently
    // ignored.
    if (key != "orientation" || value < 0 || value > 6) return;
    setOrientation(static_cast<DeviceOrientation>(value));
}

std::optional<long> Device::value(const std::string& key) const {
    if (key == "orientation") return static_cast<long>(orientation_);
    return std::nullopt;
}

void Device::reset() {
    systemVersion_ = "15.0";
    orientation_ = DeviceOrientation::portrait;
    orientationWrites_ = 0;
}

// --- feedback ---

FeedbackLog& FeedbackLog::shared() {
    static FeedbackLog log;
    return log;
}

std::size_t FeedbackLog::impactCount() const {
    return static_cast<std::size_t>(
        std::count_if(events_.begin(), events_.end(), [](auto& e) { return e.kind == "impact"; }));
}

void ImpactFeedbackGenerator::prepare() {
    // Each entry logs the kind, the style as an int, an intensity (0 for prepare) and the main
    // queue's time.
    FeedbackLog::shared().add({"prepare", static_cast<int>(style_), 0, MainQueue::main().now()});
}

void ImpactFeedbackGenerator::impactOccurred(double intensity) {
    FeedbackLog::shared().add({"impact", static_cast<int>(style_), intensity, MainQueue::main().now()});
}

LayoutDirection Application::layoutDirectionForLocale(const std::string& locale) {
    // The language is what comes before the territory, encoding or modifier.
    const std::string language = locale.substr(0, locale.find_first_of("_.@-"));
    static const char* const rightToLeft[] = {"ar", "ckb", "dv", "fa", "he", "iw", "ps", "sd", "ug", "ur", "yi"};
    for (const char* l : rightToLeft)
        if (language == l) return LayoutDirection::rightToLeft;
    return LayoutDirection::leftToRight;
}

std::string Application::processLocale() {
    // The first non-empty variable wins, in this order. If none is set, the result is an empty
    // string.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(name); value && *value) return value;
    return {};
}

}  // namespace zv::ui
