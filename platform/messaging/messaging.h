#pragma once
// Push-messaging client: the device token hand-over, topic subscriptions and
// this installation's registration token. Topics and token are kept in
// "messaging.json" in the data directory, so both survive a restart.
// Main thread only; completions run on the main queue.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

struct MessagingError {
    std::string message;
};

class MessagingDelegate {
public:
    virtual ~MessagingDelegate() = default;
    // A registration token was made for this installation (once per installation).
    virtual void didReceiveRegistrationToken(const std::string& token) {}
};

class Messaging {
public:
    // The client of the application; it follows the data directory set on it.
    static Messaging& messaging();

    Messaging();
    // Reads the topics and token kept in `dataDir`.
    explicit Messaging(const std::string& dataDir);

    // Switches to the state kept in `dataDir`. Empty: memory only.
    void setDataDirectory(const std::string& dataDir);

    // Must come before subscriptions and token requests.
    void configure();
    bool isConfigured() const { return configured_; }

    // Not owned: whoever sets a delegate sets nullptr before destroying it
    // (the application's delegate lives as long as the process).
    void setDelegate(MessagingDelegate* delegate);
    MessagingDelegate* delegate() const { return delegate_; }

    // The platform's device token (raw bytes).
    void setAPNSToken(std::string_view bytes);
    const std::optional<std::string>& APNSToken() const { return apnsToken_; }

    // Adds or removes a topic (e.g. "/topics/all"). The completion, when
    // given, gets an error when the client is not configured, the topic is
    // empty, or the change could not be written (it is kept in memory then).
    using Completion = std::function<void(std::optional<MessagingError>)>;
    void subscribe(const std::string& topic, Completion completion = {});
    void unsubscribe(const std::string& topic, Completion completion = {});

    // The registration token of this installation, made on the first request.
    // An error (and no token) when the client is not configured.
    using TokenCompletion = std::function<void(std::optional<std::string> token, std::optional<MessagingError>)>;
    void tokenWithCompletion(TokenCompletion completion);

    // Subscribed topics, in subscription order.
    const std::vector<std::string>& topics() const { return topics_; }

    // Tests only: a new process' state, with nothing read from disk.
    void resetForTesting();

private:
    void load();
    std::optional<MessagingError> save();
    void complete(Completion completion, std::optional<MessagingError> error);

    std::string path_;  // empty: memory only
    bool configured_ = false;
    MessagingDelegate* delegate_ = nullptr;
    std::optional<std::string> apnsToken_;
    std::optional<std::string> token_;
    std::vector<std::string> topics_;
};

// A new random registration token: 22 characters, ':', 129 characters, all of
// [A-Za-z0-9_-].
std::string makeRegistrationToken();

}  // namespace zv
