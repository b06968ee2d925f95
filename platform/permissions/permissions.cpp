#include "platform/permissions/permissions.h"

#include <iostream>
#include <map>

#include "platform/runloop/runloop.h"
#include "platform/sdks/call_log.h"
#include "platform/sdks/file_store.h"

namespace zv {
namespace {

constexpr const char* kFileName = "permissions.json";

std::optional<AuthorizationStatus> statusFromString(const std::string& s) {
    if (s == "authorized") return AuthorizationStatus::authorized;
    if (s == "denied") return AuthorizationStatus::denied;
    if (s == "notDetermined") return AuthorizationStatus::notDetermined;
    return std::nullopt;
}

}  // namespace

const char* toString(AuthorizationStatus status) {
    switch (status) {
    case AuthorizationStatus::authorized: return "authorized";
    case AuthorizationStatus::denied: return "denied";
    case AuthorizationStatus::notDetermined: break;
    }
    return "notDetermined";
}

const char* toString(PermissionKind kind) {
    return kind == PermissionKind::notifications ? "notifications" : "tracking";
}

struct PermissionStore::State {
    std::string path;  // empty: memory only
    std::map<PermissionKind, AuthorizationStatus> answers;
    PromptPolicy policy = PromptPolicy::prompt;
    PromptHandler promptHandler;
    std::vector<PermissionRequest> requests;
    // Completions waiting for an open prompt, per kind.
    std::map<PermissionKind, std::vector<std::function<void(AuthorizationStatus)>>> waiting;

    void load() {
        answers.clear();
        if (path.empty()) return;
        auto json = sdks::readJsonObjectFile(path);
        for (PermissionKind kind : {PermissionKind::notifications, PermissionKind::tracking}) {
            auto it = json.find(toString(kind));
            if (it == json.end() || !it->is_string()) continue;
            if (auto s = statusFromString(it->get<std::string>())) answers[kind] = *s;
        }
    }

    void save() {
        if (path.empty()) return;
        nlohmann::json json = nlohmann::json::object();
        for (const auto& [kind, status] : answers) json[toString(kind)] = toString(status);
        std::string error;
        if (!sdks::writeFileAtomically(path, json.dump(2) + "\n", &error))
            std::cerr << "permissions: answer kept in memory only: " << error << '\n';
    }

    AuthorizationStatus status(PermissionKind kind) const {
        auto it = answers.find(kind);
        return it == answers.end() ? AuthorizationStatus::notDetermined : it->second;
    }

    void settle(PermissionKind kind, std::optional<bool> granted) {
        if (granted) {
            answers[kind] = *granted ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
            save();
        }
        AuthorizationStatus result = status(kind);
        auto completions = std::move(waiting[kind]);
        waiting.erase(kind);
        for (auto& c : completions) {
            if (c) dispatchMain([c = std::move(c), result] { c(result); });
        }
    }
};

PermissionStore& PermissionStore::shared() {
    static PermissionStore store;
    return store;
}

PermissionStore::PermissionStore() : state_(std::make_shared<State>()) {}

PermissionStore::PermissionStore(const std::string& dataDir) : PermissionStore() { setDataDirectory(dataDir); }

PermissionStore::~PermissionStore() = default;

void PermissionStore::setDataDirectory(const std::string& dataDir) {
    state_->path = sdks::fileInDirectory(dataDir, kFileName);
    state_->load();
}

AuthorizationStatus PermissionStore::status(PermissionKind kind) const { return state_->status(kind); }

void PermissionStore::setPolicy(PromptPolicy policy) { state_->policy = policy; }
PromptPolicy PermissionStore::policy() const { return state_->policy; }
void PermissionStore::setPromptHandler(PromptHandler handler) { state_->promptHandler = std::move(handler); }

void PermissionStore::request(PermissionKind kind, unsigned options,
                              std::function<void(AuthorizationStatus)> completion) {
    State& s = *state_;
    const AuthorizationStatus current = s.status(kind);
    const bool undetermined = current == AuthorizationStatus::notDetermined;
    s.requests.push_back({kind, options, MainQueue::main().now(), undetermined});

    if (!undetermined) {
        if (completion) dispatchMain([completion = std::move(completion), current] { completion(current); });
        return;
    }
    const bool promptOpen = s.waiting.count(kind) > 0;
    s.waiting[kind].push_back(std::move(completion));
    if (promptOpen) return;  // answered with the open prompt

    switch (s.policy) {
    case PromptPolicy::grant: s.settle(kind, true); return;
    case PromptPolicy::deny: s.settle(kind, false); return;
    case PromptPolicy::prompt: break;
    }
    if (!s.promptHandler) {
        s.settle(kind, std::nullopt);  // nobody to ask: stays undetermined
        return;
    }
    std::weak_ptr<State> weak = state_;
    auto answered = std::make_shared<bool>(false);
    s.promptHandler(kind, options, [weak, kind, answered](bool granted) {
        if (*answered) return;  // one answer per prompt
        *answered = true;
        if (auto state = weak.lock()) state->settle(kind, granted);
    });
}

const std::vector<PermissionRequest>& PermissionStore::requests() const { return state_->requests; }
void PermissionStore::clearRequests() { state_->requests.clear(); }

// Notification centre

UserNotificationCenter& UserNotificationCenter::current() {
    static UserNotificationCenter center(PermissionStore::shared());
    return center;
}

UserNotificationCenter::UserNotificationCenter(PermissionStore& store) : store_(store) {}

void UserNotificationCenter::setDelegate(UserNotificationCenterDelegate* delegate) {
    delegate_ = delegate;
    sdks::recordCall("notifications.setDelegate", delegate ? "set" : "none");
}

void UserNotificationCenter::requestAuthorization(
    unsigned options, std::function<void(bool, std::optional<std::string>)> completion) {
    sdks::recordCall("notifications.requestAuthorization", "options=" + std::to_string(options));
    store_.request(PermissionKind::notifications, options,
                   [completion = std::move(completion)](AuthorizationStatus status) {
                       if (completion) completion(status == AuthorizationStatus::authorized, std::nullopt);
                   });
}

AuthorizationStatus UserNotificationCenter::authorizationStatus() const {
    return store_.status(PermissionKind::notifications);
}

// Tracking

void TrackingManager::requestTrackingAuthorization(std::function<void(AuthorizationStatus)> completion) {
    sdks::recordCall("tracking.requestTrackingAuthorization");
    PermissionStore::shared().request(PermissionKind::tracking, 0, std::move(completion));
}

AuthorizationStatus TrackingManager::trackingAuthorizationStatus() {
    return PermissionStore::shared().status(PermissionKind::tracking);
}

}  // namespace zv
