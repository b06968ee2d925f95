/*
 * Keeps one process-wide registry of callbacks keyed by increasing tokens, and calls the matching
 * ones synchronously when a notification is posted. addObserver stores each callback behind a
 * shared pointer under a fresh token, and the removal methods erase by observer, by observer and
 * name, or by token. post first collects the matching tokens, then looks each one up again before
 * calling it, so changes that callbacks make during a post are honoured.
 */
#include "platform/foundation/notification_center.h"

#include <vector>

#include "platform/runloop/runloop.h"

namespace zv {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

ObservationToken NotificationCenter::addObserver(const void* observer, std::string name,
                                                 NotificationCallback callback, const void* object) {
    ZV_ASSERT_MAIN_THREAD();
    // Tokens only grow, starting at 1, so iterating the token-ordered map visits registrations in
    // the order they were added.
    ObservationToken token = nextToken_++;
    registrations_.emplace(token, Registration{observer, std::move(name), object,
                                               std::make_shared<NotificationCallback>(std::move(callback))});
    return token;
}

void NotificationCenter::removeObserver(const void* observer) {
    std::erase_if(registrations_, [&](const auto& entry) { return entry.second.observer == observer; });
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name) {
    std::erase_if(registrations_, [&](const auto& entry) {
        return entry.second.observer == observer && entry.second.name == name;
    });
}

void NotificationCenter::removeObservation(ObservationToken token) { registrations_.erase(token); }

void NotificationCenter::post(const std::string& name, const void* object, NotificationUserInfo userInfo) {
    post(Notification{name, object, std::move(userInfo)});
}

void NotificationCenter::post(const Notification& notification) {
    ZV_ASSERT_MAIN_THREAD();
    // Decide the receivers first: callbacks may add or remove registrations.
    std::vector<ObservationToken> receivers;
    for (const auto& [token, r] : registrations_) {
        // An empty registered name matches every notification; a null registered object matches
        // any sender, including none.
        if (!r.name.empty() && r.name != notification.name) continue;
        if (r.object && r.object != notification.object) continue;
        receivers.push_back(token);
    }
    for (ObservationToken token : receivers) {
        auto it = registrations_.find(token);
        if (it == registrations_.end()) continue;  // removed by an earlier callback
        std::shared_ptr<NotificationCallback> callback = it->second.callback;  // survives its own removal
        if (*callback) (*callback)(notification);
    }
}

}  // namespace zv
