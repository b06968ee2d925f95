#include "platform/rtdb/database.h"

#include <iostream>
#include <memory>

#include "platform/http/http_client.h"
#include "platform/runloop/runloop.h"
#include "platform/sdks/call_log.h"

namespace zv::rtdb {
namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '~';
}

// Each name is percent-encoded as one URL path segment.
std::string encodePath(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (c == '/' || isUnreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

void deliverLater(std::function<void(const DataSnapshot&)> callback, std::string key) {
    if (callback)
        dispatchMain([callback = std::move(callback), key = std::move(key)] { callback(DataSnapshot(key, nullptr)); });
}

void completeLater(std::function<void(std::optional<DatabaseError>)> completion, DatabaseError error) {
    if (completion)
        dispatchMain([completion = std::move(completion), error = std::move(error)] { completion(error); });
}

}  // namespace

std::optional<std::string> DataSnapshot::stringValue() const {
    if (!value_.is_string()) return std::nullopt;
    return value_.get<std::string>();
}

bool isValidChildName(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) return false;
        if (c == '.' || c == '#' || c == '$' || c == '[' || c == ']' || c == '/') return false;
    }
    return true;
}

DatabaseReference DatabaseReference::child(const std::string& path) const {
    // A refused reference keeps the path asked for, for the console lines.
    const std::string asked = path_.empty() ? path : path_ + "/" + path;
    if (!isValid()) return DatabaseReference(db_, asked, false);
    std::string joined = path_;
    std::size_t start = 0;
    while (true) {
        std::size_t end = path.find('/', start);
        std::string name = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!isValidChildName(name)) {
            std::cerr << "rtdb: refused child name in \"" << path << "\"\n";
            return DatabaseReference(db_, asked, false);
        }
        joined += joined.empty() ? name : "/" + name;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return DatabaseReference(db_, std::move(joined), true);
}

DatabaseReference DatabaseReference::childByAutoId() const {
    if (!isValid()) return DatabaseReference(db_, path_ + "/<auto>", false);
    return child(db_->makePushId());
}

std::string DatabaseReference::key() const {
    auto slash = path_.rfind('/');
    return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

std::string DatabaseReference::url() const {
    if (!isValid() || db_->url().empty()) return {};
    return db_->url() + "/" + encodePath(path_) + ".json";
}

void DatabaseReference::observeSingleEvent(DataEventType, std::function<void(const DataSnapshot&)> callback) const {
    std::string address = url();
    if (address.empty()) {
        std::cerr << "rtdb: read of \"" << path_ << "\" not sent: "
                  << (isValid() ? "no database address" : "invalid reference") << '\n';
        return deliverLater(std::move(callback), key());
    }
    http::Request request;
    request.url = address;
    request.headers.emplace_back("Accept", "application/json");
    http::Client::shared().send(std::move(request), [callback = std::move(callback), key = key(),
                                                      path = path_](http::Result result) {
        nlohmann::json value;  // null unless a good answer comes
        if (auto* error = std::get_if<http::Error>(&result)) {
            std::cerr << "rtdb: read of \"" << path << "\" failed: " << error->message << '\n';
        } else {
            const auto& response = std::get<http::Response>(result);
            if (response.status < 200 || response.status > 299) {
                std::cerr << "rtdb: read of \"" << path << "\" refused: status " << response.status << '\n';
            } else {
                value = nlohmann::json::parse(response.body, nullptr, false);
                if (value.is_discarded()) {
                    std::cerr << "rtdb: read of \"" << path << "\": answer is not JSON\n";
                    value = nullptr;
                }
            }
        }
        if (callback) callback(DataSnapshot(key, std::move(value)));
    });
}

void DatabaseReference::setValue(const std::string& value,
                                 std::function<void(std::optional<DatabaseError>)> completion) const {
    if (!isValid()) return completeLater(std::move(completion), {DatabaseError::invalidReference, 0, "invalid reference"});
    std::string address = url();
    if (address.empty())
        return completeLater(std::move(completion), {DatabaseError::notConfigured, 0, "no database address"});
    http::Request request;
    request.url = std::move(address);
    request.method = "PUT";
    request.headers.emplace_back("Content-Type", "application/json");
    // Text typed by a user: invalid UTF-8 becomes U+FFFD instead of failing the write.
    request.body = nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    http::Client::shared().send(std::move(request), [completion = std::move(completion),
                                                      path = path_](http::Result result) {
        std::optional<DatabaseError> outcome;
        if (auto* error = std::get_if<http::Error>(&result)) {
            outcome = DatabaseError{DatabaseError::transport, 0, error->message};
        } else {
            const auto& response = std::get<http::Response>(result);
            if (response.status < 200 || response.status > 299)
                outcome = DatabaseError{DatabaseError::refused, response.status,
                                        "status " + std::to_string(response.status)};
        }
        if (outcome) std::cerr << "rtdb: write of \"" << path << "\" failed: " << outcome->message << '\n';
        if (completion) completion(outcome);
    });
}

Database& Database::database() {
    static Database db;
    return db;
}

void Database::setUrl(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    url_ = std::move(url);
}

void Database::configure(std::string url) {
    setUrl(std::move(url));
    sdks::recordCall("rtdb.configure");
}

}  // namespace zv::rtdb
