#pragma once
// The application object, its delegate, the device, the screen and haptic
// feedback. Platform services the desktop has no equivalent for (remote
// notifications, opening addresses) go through hooks that other layers
// install; what the application asked for is recorded so tests can read it.
//
// Threads: main thread only, like the rest of the view layer.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/controller.h"

namespace zv::ui {

class Application;
class Window;

// Launch options: key -> text value (empty when the platform gives none).
using LaunchOptions = std::map<std::string, std::string>;

class ApplicationDelegate : public Object {
public:
    ZV_CLASS(ApplicationDelegate)
    // The main window (the storyboard sets it at launch).
    std::shared_ptr<Window> window;

    virtual bool didFinishLaunching(Application&, const LaunchOptions*) { return true; }
    virtual void didBecomeActive(Application&) {}
    virtual void willResignActive(Application&) {}
    virtual void didEnterBackground(Application&) {}
    virtual void willEnterForeground(Application&) {}
    virtual void didRegisterForRemoteNotifications(Application&, const std::vector<std::uint8_t>& deviceToken) {}
    virtual void didFailToRegisterForRemoteNotifications(Application&, const std::string& error) {}
    // The notification's user info as JSON text.
    virtual void didReceiveRemoteNotification(Application&, const std::string& userInfoJson) {}
    // nullopt: the application's default (every orientation but upside down).
    virtual std::optional<unsigned> supportedInterfaceOrientations(Application&, Window*) { return std::nullopt; }
};

class Application {
public:
    enum class State { active = 0, inactive = 1, background = 2 };

    static Application& shared();

    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<ApplicationDelegate> d) { delegate_ = std::move(d); }

    // UIApplicationMain's work after the storyboard: sets the delegate,
    // calls didFinishLaunching, shows the delegate's window if it has one,
    // becomes active. Returns didFinishLaunching's answer.
    bool launch(std::shared_ptr<ApplicationDelegate> delegate, const LaunchOptions* options = nullptr);
    void becomeActive();
    void resignActive();
    void enterBackground();
    State applicationState() const { return state_; }

    // Windows register themselves; the key window is the last made key.
    std::vector<Window*> windows() const { return windows_; }
    Window* keyWindow() const { return keyWindow_; }

    long applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(long n) { badge_ = n; }

    LayoutDirection userInterfaceLayoutDirection() const { return layoutDirection_; }
    void setUserInterfaceLayoutDirection(LayoutDirection d) { layoutDirection_ = d; }
    // Right to left for a locale ("ar_EG.UTF-8", "he") whose language is
    // written so; left to right otherwise ("C", "", "en_US.UTF-8").
    static LayoutDirection layoutDirectionForLocale(const std::string& locale);
    // The user's locale as the process was given it: the first non-empty
    // of LC_ALL, LC_MESSAGES and LANG.
    static std::string processLocale();

    // Remote notifications: `registerForRemoteNotifications` counts the
    // request and calls the registrar hook (the push layer), which later
    // calls deliverDeviceToken or deliverRegistrationError.
    void registerForRemoteNotifications();
    int remoteNotificationRegistrations() const { return registrations_; }
    bool isRegisteredForRemoteNotifications() const { return registered_; }
    using RemoteNotificationRegistrar = std::function<void(Application&)>;
    void setRemoteNotificationRegistrar(RemoteNotificationRegistrar r) { registrar_ = std::move(r); }
    void deliverDeviceToken(const std::vector<std::uint8_t>& token);
    void deliverRegistrationError(const std::string& error);
    void deliverRemoteNotification(const std::string& userInfoJson);

    // Opening an address: recorded, then handed to the hook (if any),
    // whose answer goes to the completion (false without a hook).
    void openURL(const std::string& url, std::function<void(bool)> completion = {});
    const std::vector<std::string>& openedURLs() const { return opened_; }
    using URLOpener = std::function<bool(const std::string&)>;
    void setURLOpener(URLOpener o) { opener_ = std::move(o); }

    // Asks the delegate; the default mask otherwise.
    unsigned supportedInterfaceOrientations(Window* window);

    // Back to a fresh state (between tests): no delegate, no windows
    // registered as key, badge 0, no hooks, nothing recorded.
    void reset();

private:
    friend class Window;
    Application() = default;
    void addWindow(Window* w);
    void removeWindow(Window* w);
    void makeKey(Window* w);

    std::shared_ptr<ApplicationDelegate> delegate_;
    State state_ = State::inactive;
    // Windows remove themselves here when they are destroyed.
    std::vector<Window*> windows_;
    Window* keyWindow_ = nullptr;
    long badge_ = 0;
    LayoutDirection layoutDirection_ = LayoutDirection::leftToRight;
    int registrations_ = 0;
    bool registered_ = false;
    RemoteNotificationRegistrar registrar_;
    std::vector<std::string> opened_;
    URLOpener opener_;
};

// UIDeviceOrientation values.
enum class DeviceOrientation {
    unknown = 0,
    portrait = 1,
    portraitUpsideDown = 2,
    landscapeLeft = 3,
    landscapeRight = 4,
    faceUp = 5,
    faceDown = 6
};

class Device {
public:
    static Device& current();

    // "14.2" style; tests set it to run the version branches.
    const std::string& systemVersion() const { return systemVersion_; }
    void setSystemVersion(std::string v) { systemVersion_ = std::move(v); }
    // Compares numerically, part by part ("14.2" >= "14.0", "9.3" < "12").
    bool isSystemVersionAtLeast(const std::string& version) const;

    DeviceOrientation orientation() const { return orientation_; }
    void setOrientation(DeviceOrientation o);
    // Key-value access for "orientation" (the number of the orientation).
    // Unknown keys or values are ignored / give nullopt.
    void setValue(long value, const std::string& key);
    std::optional<long> value(const std::string& key) const;
    // How many times the orientation was set (by value or directly).
    int orientationWrites() const { return orientationWrites_; }

    void reset();

private:
    Device() = default;
    std::string systemVersion_ = "15.0";
    DeviceOrientation orientation_ = DeviceOrientation::portrait;
    int orientationWrites_ = 0;
};

struct Screen {
    static constexpr Size kSize{390, 844};
    static constexpr double kScale = 2;
    static constexpr EdgeInsets kSafeArea{47, 0, 34, 0};
    static Rect bounds() { return {0, 0, kSize.width, kSize.height}; }
};

// Haptics: every feedback the application asks for, in order.
struct FeedbackEvent {
    std::string kind;  // "prepare" or "impact"
    int style = 0;     // ImpactFeedbackGenerator::Style value
    double intensity = 1;
    double time = 0;   // main queue clock
};

class FeedbackLog {
public:
    static FeedbackLog& shared();
    const std::vector<FeedbackEvent>& events() const { return events_; }
    std::size_t impactCount() const;
    void add(FeedbackEvent e) { events_.push_back(std::move(e)); }
    void clear() { events_.clear(); }

private:
    std::vector<FeedbackEvent> events_;
};

class ImpactFeedbackGenerator : public Object {
public:
    ZV_CLASS(ImpactFeedbackGenerator)
    enum class Style { light = 0, medium = 1, heavy = 2, soft = 3, rigid = 4 };
    explicit ImpactFeedbackGenerator(Style style = Style::medium) : style_(style) {}
    Style style() const { return style_; }
    void prepare();
    void impactOccurred(double intensity = 1);

private:
    Style style_;
};

}  // namespace zv::ui
