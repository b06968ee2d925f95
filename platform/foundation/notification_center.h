#pragma once
// Process-wide notification centre: observers register for a name (and
// optionally one sender) and are called synchronously, in registration order,
// when a notification of that name is posted. Main thread only.
//
// Threads: main thread only (above); debug builds assert it when posting
// and observing.
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace zv {

using NotificationUserInfo = std::map<std::string, std::any>;

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender, may be none
    NotificationUserInfo userInfo;
};

using NotificationCallback = std::function<void(const Notification&)>;
using ObservationToken = std::uint64_t;

class NotificationCenter {
public:
    static NotificationCenter& defaultCenter();

    // Calls `callback` for every notification named `name` (every name when
    // `name` is empty) posted by `object` (any sender when it is none).
    // `observer` identifies the registration for removeObserver and may be
    // none. Returns a token for removeObservation.
    ObservationToken addObserver(const void* observer, std::string name, NotificationCallback callback,
                                 const void* object = nullptr);

    // Every registration of `observer`.
    void removeObserver(const void* observer);
    // The registrations of `observer` for `name`.
    void removeObserver(const void* observer, const std::string& name);
    void removeObservation(ObservationToken token);

    // Observers removed by an earlier callback of the same post are not
    // called; observers added during a post see the next one.
    void post(const std::string& name, const void* object = nullptr, NotificationUserInfo userInfo = {});
    void post(const Notification& notification);

    std::size_t observationCount() const { return registrations_.size(); }

    // Tests only: drops every registration.
    void removeAllObserversForTesting() { registrations_.clear(); }

private:
    struct Registration {
        const void* observer;
        std::string name;
        const void* object;
        std::shared_ptr<NotificationCallback> callback;
    };
    std::map<ObservationToken, Registration> registrations_;  // token order = registration order
    ObservationToken nextToken_ = 1;
};

}  // namespace zv
