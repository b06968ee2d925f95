#include "platform/messaging/messaging.h"

#include <algorithm>
#include <iostream>
#include <random>

#include "platform/runloop/runloop.h"
#include "platform/sdks/call_log.h"
#include "platform/sdks/file_store.h"

namespace zv {
namespace {

constexpr const char* kFileName = "messaging.json";

MessagingError notConfigured() { return {"the messaging client is not configured"}; }

}  // namespace

std::string makeRegistrationToken() {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::random_device device;  // the kernel's generator
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
    auto run = [&](std::size_t n) {
        std::string s;
        s.reserve(n);
        for (std::size_t i = 0; i < n; ++i) s.push_back(kAlphabet[pick(device)]);
        return s;
    };
    return run(22) + ":" + run(129);
}

Messaging& Messaging::messaging() {
    static Messaging client;
    return client;
}

Messaging::Messaging() = default;

Messaging::Messaging(const std::string& dataDir) { setDataDirectory(dataDir); }

void Messaging::setDataDirectory(const std::string& dataDir) {
    path_ = sdks::fileInDirectory(dataDir, kFileName);
    load();
}

void Messaging::load() {
    token_.reset();
    topics_.clear();
    if (path_.empty()) return;
    auto json = sdks::readJsonObjectFile(path_);
    if (auto it = json.find("token"); it != json.end() && it->is_string() && !it->get<std::string>().empty())
        token_ = it->get<std::string>();
    if (auto it = json.find("topics"); it != json.end() && it->is_array()) {
        for (const auto& t : *it) {
            if (!t.is_string()) continue;
            auto topic = t.get<std::string>();
            if (!topic.empty() && std::find(topics_.begin(), topics_.end(), topic) == topics_.end())
                topics_.push_back(std::move(topic));
        }
    }
}

std::optional<MessagingError> Messaging::save() {
    if (path_.empty()) return std::nullopt;
    nlohmann::json json = nlohmann::json::object();
    if (token_) json["token"] = *token_;
    json["topics"] = topics_;
    std::string error;
    // Topics come from the application and are UTF-8; replace rather than throw if not.
    std::string text = json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (sdks::writeFileAtomically(path_, text, &error)) return std::nullopt;
    std::cerr << "messaging: " << error << '\n';
    return MessagingError{error};
}

void Messaging::complete(Completion completion, std::optional<MessagingError> error) {
    if (completion) dispatchMain([completion = std::move(completion), error = std::move(error)] { completion(error); });
}

void Messaging::configure() {
    configured_ = true;
    sdks::recordCall("messaging.configure");
    if (path_.empty()) std::cerr << "messaging: no data directory; topics and token are not kept\n";
}

void Messaging::setDelegate(MessagingDelegate* delegate) {
    delegate_ = delegate;
    sdks::recordCall("messaging.setDelegate", delegate ? "set" : "none");
}

void Messaging::setAPNSToken(std::string_view bytes) {
    apnsToken_ = std::string(bytes);
    sdks::recordCall("messaging.setAPNSToken", "bytes=" + std::to_string(bytes.size()));
}

void Messaging::subscribe(const std::string& topic, Completion completion) {
    sdks::recordCall("messaging.subscribe", topic);
    if (!configured_) return complete(std::move(completion), notConfigured());
    if (topic.empty()) return complete(std::move(completion), MessagingError{"empty topic"});
    if (std::find(topics_.begin(), topics_.end(), topic) != topics_.end())
        return complete(std::move(completion), std::nullopt);
    topics_.push_back(topic);
    complete(std::move(completion), save());
}

void Messaging::unsubscribe(const std::string& topic, Completion completion) {
    sdks::recordCall("messaging.unsubscribe", topic);
    if (!configured_) return complete(std::move(completion), notConfigured());
    if (topic.empty()) return complete(std::move(completion), MessagingError{"empty topic"});
    auto it = std::find(topics_.begin(), topics_.end(), topic);
    if (it == topics_.end()) return complete(std::move(completion), std::nullopt);
    topics_.erase(it);
    complete(std::move(completion), save());
}

void Messaging::tokenWithCompletion(TokenCompletion completion) {
    sdks::recordCall("messaging.token");
    if (!configured_) {
        if (completion) dispatchMain([completion = std::move(completion)] { completion(std::nullopt, notConfigured()); });
        return;
    }
    if (!token_) {
        token_ = makeRegistrationToken();
        save();  // a failed write is on the console; the token serves this process
        if (delegate_) delegate_->didReceiveRegistrationToken(*token_);
    }
    if (completion) dispatchMain([completion = std::move(completion), token = *token_] { completion(token, std::nullopt); });
}

void Messaging::resetForTesting() {
    path_.clear();
    configured_ = false;
    delegate_ = nullptr;
    apnsToken_.reset();
    token_.reset();
    topics_.clear();
}

}  // namespace zv
