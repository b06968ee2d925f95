#pragma once
// Notification and tracking authorisation. An answer, once given, is kept in
// "permissions.json" in the data directory, so the prompt is only asked for
// while the answer is undetermined. Who answers is set by a policy: tests and
// the headless driver grant or deny; the window installs a prompt handler.
// Main thread only; completions run on the main queue.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zv {

enum class AuthorizationStatus { notDetermined, denied, authorized };
enum class PermissionKind { notifications, tracking };

// How an undetermined request is answered.
enum class PromptPolicy {
    prompt,  // ask the prompt handler; without one the answer stays undetermined
    grant,
    deny,
};

// Notification authorisation options (a mask).
inline constexpr unsigned kAuthorizationOptionBadge = 1;
inline constexpr unsigned kAuthorizationOptionSound = 2;
inline constexpr unsigned kAuthorizationOptionAlert = 4;

const char* toString(AuthorizationStatus status);
const char* toString(PermissionKind kind);

// One request as the application made it.
struct PermissionRequest {
    PermissionKind kind;
    unsigned options;   // 0 for tracking
    double time;        // main queue clock
    bool prompted;      // the answer was undetermined, so the policy was asked
};

class PermissionStore {
public:
    // The answers of the application (data directory set by the application).
    static PermissionStore& shared();

    PermissionStore();
    // Reads the answers kept in `dataDir` (none kept: all undetermined).
    explicit PermissionStore(const std::string& dataDir);
    ~PermissionStore();
    PermissionStore(const PermissionStore&) = delete;
    PermissionStore& operator=(const PermissionStore&) = delete;

    // Switches to the answers kept in `dataDir`. Empty: answers are kept in memory only.
    void setDataDirectory(const std::string& dataDir);

    AuthorizationStatus status(PermissionKind kind) const;

    void setPolicy(PromptPolicy policy);
    PromptPolicy policy() const;

    // Called for an undetermined request under PromptPolicy::prompt; the
    // handler calls `answer` once, now or later, with the user's choice.
    // Requests of the same kind made while a prompt is open share its answer.
    using PromptHandler =
        std::function<void(PermissionKind kind, unsigned options, std::function<void(bool granted)> answer)>;
    void setPromptHandler(PromptHandler handler);

    // Answers with the kept status, or asks the policy when undetermined.
    // Every request is recorded. The completion runs on the main queue.
    void request(PermissionKind kind, unsigned options, std::function<void(AuthorizationStatus)> completion);

    const std::vector<PermissionRequest>& requests() const;
    void clearRequests();

private:
    struct State;
    std::shared_ptr<State> state_;
};

class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
};

class UserNotificationCenter {
public:
    static UserNotificationCenter& current();
    explicit UserNotificationCenter(PermissionStore& store);

    // Not owned: whoever sets a delegate sets nullptr before destroying it
    // (the application's delegate lives as long as the process).
    void setDelegate(UserNotificationCenterDelegate* delegate);
    UserNotificationCenterDelegate* delegate() const { return delegate_; }

    // `completion(granted, error)` on the main queue; the error is always none here.
    void requestAuthorization(unsigned options,
                              std::function<void(bool granted, std::optional<std::string> error)> completion);
    AuthorizationStatus authorizationStatus() const;

private:
    PermissionStore& store_;
    UserNotificationCenterDelegate* delegate_ = nullptr;
};

class TrackingManager {
public:
    // Uses PermissionStore::shared(); `completion(status)` on the main queue.
    static void requestTrackingAuthorization(std::function<void(AuthorizationStatus)> completion);
    static AuthorizationStatus trackingAuthorizationStatus();
};

}  // namespace zv
